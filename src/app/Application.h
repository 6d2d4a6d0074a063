// TApplication: the application object. Owns the message loop, reports every failure that
// leaves an event's processing, builds the main form and takes everything down at the end.
//
// Phases: start-up (Initialize) → building (CreateForm) → running (Run) → shutdown. A failure
// that escapes building or shutdown is fatal: the caller shows the fatal error report and the
// process exits with 1 (see RunProgram).
#pragma once

#include "core/Component.h"
#include "core/Exception.h"

#include <QApplication>
#include <exception>
#include <functional>

namespace tv {

class TForm;

class TApplication : public QApplication {
    Q_OBJECT
public:
    // argv must hold only the program name: the program reads no command line.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // The title derived from the program file's name; captions every error report.
    const QString& Title() const { return title_; }

    // Starts the data engines (the counterpart of the platform's thread initialisation);
    // a failure is not reported, only remembered so that nothing is released at the end.
    void Initialize();
    // Allocates the form, stores it in `ref`, builds it from its description. The first form
    // so created becomes the main form (created, not shown). A failure destroys the partly
    // built form, resets `ref` and goes on to the caller.
    template <class T>
    void CreateForm(T*& ref) {
        ref = new T(nullptr);
        try {
            ref->Create();
        } catch (...) {
            delete ref;
            ref = nullptr;
            throw;
        }
        if (!mainForm_) mainForm_ = ref;
    }
    TForm* MainForm() const { return mainForm_; }
    // Shows the main form and runs the loop until it is closed.
    void Run();
    // Asks the loop to end.
    void Terminate();
    // Destroys the main form (controls first, then the other components, the last created
    // first) and releases the engines. Failures go on to the caller.
    void Shutdown();

    // The error report for the exception being handled (call inside a catch block).
    void HandleException(TObject* sender);
    // The box of the error report for one exception.
    void ShowException(const Exception& e);
    void ShowMessageText(const QString& message);
    // A box owned by the application, modal to all its windows.
    int MessageBox(const QString& text, const QString& caption, int icon);

    // Every event goes through here; an exception leaving its processing is reported and the
    // loop goes on.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    void CancelMouseCapture();

    QString title_;
    TForm* mainForm_ = nullptr;
    bool enginesStarted_ = false;
};

// The one application object, set while RunProgram runs.
extern TApplication* Application;

// The fatal error report for the exception being handled (call inside a catch block).
void ShowFatalReport();

// The program's entry: Initialize, CreateForm(TForm1), Run, Shutdown. Returns the exit code:
// 0 after a normal close, 1 after the fatal error report.
int RunProgram(int argc, char** argv, const std::function<void(TApplication&)>& createForms);

}  // namespace tv
