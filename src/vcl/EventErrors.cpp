/*
 * Keeps one error report for all callers and a flag that spans a refused focus change, whose
 * refocusing and reporting wait in the keeper's event queue.
 */
#include "vcl/EventErrors.h"

#include <QPointer>
#include <QWidget>

namespace tv {

namespace {
TEventErrorHandler& Handler() {
    static TEventErrorHandler handler;
    return handler;
}

bool gFocusKept = false;
}  // namespace

void SetEventErrorHandler(TEventErrorHandler handler) { Handler() = std::move(handler); }

void ReportEventError() {
    if (!Handler()) throw;
    // A copy: the report may open a box whose loop runs further handlers.
    const TEventErrorHandler handler = Handler();
    handler(std::current_exception());
}

void KeepFocusAfterRefusal(QWidget* keeper) {
    const QPointer<QWidget> target(keeper);
    if (!Handler()) {
        keeper->setFocus(Qt::OtherFocusReason);
        // The focus change still under way can undo the direct setFocus, so it is repeated from
        // the event loop.
        QMetaObject::invokeMethod(
            keeper,
            [target] {
                if (target) target->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
        throw;
    }
    gFocusKept = true;
    // Captured now, because the catch block has ended by the time the queued call runs.
    const std::exception_ptr error = std::current_exception();
    QMetaObject::invokeMethod(
        keeper,
        [target, error] {
            // Cleared first, so handlers run by setFocus or the report see FocusKept() false.
            gFocusKept = false;
            if (target) target->setFocus(Qt::OtherFocusReason);
            if (const TEventErrorHandler handler = Handler()) handler(error);
        },
        Qt::QueuedConnection);
}

bool FocusKept() { return gFocusKept; }

}  // namespace tv
