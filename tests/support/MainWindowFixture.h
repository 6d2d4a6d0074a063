// The main window built from its description in a directory of its own, for tests of the
// handlers through the real controls, and a recorder that answers the program's modal boxes.
#pragma once

#include "support/RegisterFixture.h"

#include <QDir>
#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace tv {
class TForm1;
class TApplication;
class TControl;
}  // namespace tv

namespace tv::test {

// Records every message box shown while it lives (caption and text) and presses its default
// button (OK), so the code that opened it goes on.
class BoxRecorder : public QObject {
public:
    BoxRecorder();
    QStringList captions;
    QStringList texts;
    // Whether each box showed its text as plain text (never as formatted text).
    QList<bool> plain;
    // The button pressed on each box (OK unless a test says otherwise).
    int answer = 0x00000400;  // QMessageBox::Ok
    void Clear() {
        captions.clear();
        texts.clear();
        plain.clear();
    }

private:
    QTimer timer_;
};

// The main window in a directory of its own, as the program started there. A window that
// does not become active fails the test that built it (except over an existing directory,
// where Active() says so); the fixture is still completed, so the test's own checks run.
class MainWindow {
public:
    // Builds the window in a new directory holding a register of `rows`, or no register at
    // all when `withRegister` is false. The window is shown and the model grid has the focus.
    explicit MainWindow(const std::vector<RowSpec>& rows, bool withRegister = true);
    // The same over a register that `writeRegister` writes at the path it is given.
    explicit MainWindow(const std::function<void(const QString& path)>& writeRegister);
    // Over the register already in `dir`, as another copy of the program started there (in a
    // process with no test running, so nothing fails: see Active()). The folder is not removed.
    explicit MainWindow(const QString& dir);
    ~MainWindow();

    TForm1* form = nullptr;
    BoxRecorder boxes;
    QString RegisterPath() const { return QDir(dir_).filePath(QStringLiteral("merovane.mdb")); }
    QString Dir() const { return dir_; }
    // Whether the window became active when it was last built.
    bool Active() const { return active_; }

    // Closes the window (the program's end: what is pending is dealt with as at a close).
    void Close();
    // Builds the window again in its directory after Close; whether it became active.
    bool Reopen();
    // Makes the window active again, as the desktop does when a message box closes; fails the
    // test when it does not become active.
    void Reactivate();

    // A left click on the data cell of model-grid row `row` (-1: the blank row).
    void ClickModel(int row);
    // A press at a data cell of model row `pressRow`, released at `releaseAt` (viewport).
    QPoint ModelCellCenter(int row) const;
    // Types `text` into the search box (replacing its text) and clicks the search button.
    void Search(const QString& text);
    // The values of one column of the item list, in its order; empty when it is closed.
    QStringList Items(const char* field = "id") const;
    bool ItemsOpen() const;
    QString CurrentModel() const;

private:
    void Show();

    std::unique_ptr<QTemporaryDir> tmp_;  // a directory of its own, unless it was given one
    QString dir_;
    QString oldCwd_;
    bool active_ = false;
};

// A writeRegister for MainWindow: a copy of the register file `file` (a fixture), which its
// owner may write and anyone read.
std::function<void(const QString& path)> CopyOfRegister(const QString& file);

// Builds the main window from the register in the current directory, shows it and waits until
// it is active with the model grid focused; a window that never becomes active fails the test.
TForm1* ShowMainWindow();
// The same, saying in `active` whether the window became active instead of failing a test.
TForm1* ShowMainWindow(bool& active);

// Whether the keyboard focus is in the control: on its widget or on one inside it.
bool HasFocus(const TControl* c);

// Types `text` into `widget` key by key, any characters (QTest::keyClicks takes only ASCII).
void TypeText(QWidget* widget, const QString& text);

// Runs a Qt Test object under the program's own application object (so failures reach the
// real error report).
int RunUnderApplication(int argc, char** argv, QObject* test);

}  // namespace tv::test
