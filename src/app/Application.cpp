#include "app/Application.h"

#include "app/AllocatorPolicy.h"
#include "app/LinkedEngines.h"
#include "app/Reports.h"
#include "data/ADO.h"
#include "data/engine/Engine.h"
#include "vcl/Controls.h"
#include "vcl/EventErrors.h"
#include "vcl/Forms.h"

#include <QMessageBox>
#include <QWidget>

namespace tv {

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), title_(TitleFromFileName(QCoreApplication::applicationFilePath())) {
    setApplicationName(title_);
    setApplicationDisplayName(QString());
    setQuitOnLastWindowClosed(true);
    RegisterLinkedEngines();
}

TApplication::~TApplication() {
    // The handlers set in Initialize capture this object, so they must be gone before it is.
    SetLoadErrorHandler({});
    SetEventErrorHandler({});
}

void TApplication::Initialize() {
    enginesStarted_ = InitializeEngines();
    // The data components report their own loading failures, and the controls' event
    // handlers what their code raises, through the error report.
    const auto report = [this](std::exception_ptr e) {
        // HandleException needs a current exception, and the rethrow turns the stored pointer back
        // into one.
        try {
            std::rethrow_exception(e);
        } catch (...) {
            HandleException(nullptr);
        }
    };
    SetLoadErrorHandler(report);
    SetEventErrorHandler(report);
}

void TApplication::Run() {
    if (!mainForm_) return;
    QWidget* w = mainForm_->Widget();
    // The task bar entry shows the application title; the caption stays the form's.
    w->setWindowIconText(title_);
    // The designed place and size hold where the screen has room; else the window is moved
    // (and shrunk) into it.
    mainForm_->FitOnScreen();
    w->show();
    exec();
}

void TApplication::Terminate() { quit(); }

void TApplication::Shutdown() {
    if (TForm* form = mainForm_) {
        // Cleared before the delete, so neither a second Shutdown nor code running during teardown
        // reaches a dying form through MainForm.
        mainForm_ = nullptr;
        form->Widget()->hide();
        // The form destroys its controls first, then its other components, the last created first.
        delete form;
    }
    if (enginesStarted_) {
        FinalizeEngines();
        enginesStarted_ = false;
    }
}

// A grabbing widget would keep the mouse from the error box. It first gets the chance to end its
// drag itself; the grab is taken away only if it still holds it.
void TApplication::CancelMouseCapture() {
    if (QWidget* g = QWidget::mouseGrabber()) {
        QEvent cancel(kCancelModeEvent);
        QCoreApplication::sendEvent(g, &cancel);
        if (QWidget::mouseGrabber() == g) g->releaseMouse();
    }
}

void TApplication::HandleException(TObject* /*sender*/) {
    CancelMouseCapture();
    try {
        throw;
    } catch (const EAbort&) {
        // Silent by design.
    } catch (const Exception& e) {
        ShowException(e);
    } catch (const std::exception& e) {
        ShowMessageText(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowMessageText(QStringLiteral("Unknown exception"));
    }
}

void TApplication::ShowException(const Exception& e) { ShowMessageText(e.Message()); }

void TApplication::ShowMessageText(const QString& message) {
    MessageBox(ErrorReportText(message), title_, QMessageBox::Critical);
}

int TApplication::MessageBox(const QString& text, const QString& caption, int icon) {
    // exec runs a nested event loop, so other events, and further error reports, can arrive while
    // the box is open.
    QMessageBox box(QMessageBox::Icon(icon), caption, text, QMessageBox::Ok);
    // Messages and paths are shown as written, never as formatted text.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec();
}

// Nested sends pass through here too, so an exception stops at the innermost event and the sender
// carries on as if that event had been handled.
bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(nullptr);
        return true;
    }
}

void ShowFatalReport() {
    QString text;
    try {
        throw;
    } catch (const Exception& e) {
        // Only this branch has a raise address; the others pass null and so report the program's
        // own name with offset 0.
        const ModuleAddress where = LocateAddress(e.RaiseAddress());
        text = FatalReportText(QString::fromLatin1(e.ClassName()), where.module, where.offset, e.Message());
    } catch (const std::exception& e) {
        const ModuleAddress where = LocateAddress(nullptr);
        text = FatalReportText(QStringLiteral("Exception"), where.module, 0, QString::fromUtf8(e.what()));
    } catch (...) {
        const ModuleAddress where = LocateAddress(nullptr);
        text = FatalReportText(QStringLiteral("Exception"), where.module, 0, QString());
    }
    if (QCoreApplication::instance()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), text, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    } else {
        fputs(text.toLocal8Bit().constData(), stderr);
    }
}

int RunProgram(int argc, char** argv, const std::function<void(TApplication&)>& createForms) {
    // Comes before Qt starts, so that its allocations already follow the fixed threshold.
    FixLargeBlockThreshold();
    // Qt gets the program name only, so no command-line option can change it.
    int qtArgc = 1;
    // QApplication keeps referring to the count and the array, so both are declared before app and
    // outlive it.
    char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("talvorent"), nullptr};
    TApplication app(qtArgc, qtArgv);
    Application = &app;
    int code = 0;
    try {
        app.Initialize();
        createForms(app);
        app.Run();
    } catch (...) {
        ShowFatalReport();
        code = 1;
    }
    // Runs after a failed start-up as well, since the engines may already be started. A failure
    // here gets a report of its own.
    try {
        app.Shutdown();
    } catch (...) {
        ShowFatalReport();
        code = 1;
    }
    Application = nullptr;
    return code;
}

}  // namespace tv
