// Where the controls' event handlers send what their code raises.
//
// No exception may unwind through Qt's event dispatch: each event handler of our widgets runs
// its code through Guarded, which catches what it raises and hands it to the application's
// error report (the handler the application object installs). Without a handler (a control
// used outside the program) the exception goes on to the caller of the event.
#pragma once

#include <exception>
#include <functional>

class QWidget;

namespace tv {

using TEventErrorHandler = std::function<void(std::exception_ptr)>;

// Installs the error report; an empty handler removes it.
void SetEventErrorHandler(TEventErrorHandler handler);

// Must be called inside a catch block: hands the exception being handled to the error report,
// or rethrows it when none is installed.
void ReportEventError();

// Must be called inside a catch block, when a view that was losing the focus could not put
// its text into the row: the focus goes back to `keeper` and the error is reported once the
// focus change in progress is over; until then FocusKept() is true, so that the control that
// was getting the focus does nothing with the press that moved it. Without an installed
// report the focus goes back later and the exception goes on at once.
void KeepFocusAfterRefusal(QWidget* keeper);
bool FocusKept();

// Runs `f`, reporting what it raises.
template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (...) {
        ReportEventError();
    }
}

}  // namespace tv
