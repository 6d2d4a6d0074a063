// The real talvorent program in a real X window under Xvfb: it starts on a register, a click
// on a model lists its airframes, a search lists the matching ones, closing the window ends
// the program with exit code 0, and a cell still being typed into is written by the close. Which airframes the item grid lists is read through the
// X clipboard: each row's registration is copied from the cell's editor. The test writes a
// screenshot of the window.
#include "support/RegisterFixture.h"
#include "support/XvfbServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <memory>

using tv::test::MakeRegister;
using tv::test::XvfbServer;

namespace {

// A connection to an X display, closed however the test ends.
struct CloseDisplay {
    void operator()(Display* dpy) const { XCloseDisplay(dpy); }
};
using DisplayConnection = std::unique_ptr<Display, CloseDisplay>;

QString Run(const QString& program, const QStringList& args, const QString& display, int timeoutMs = 20000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The window's client area as an image.
QImage Grab(Display* dpy, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return {};
    XImage* xi = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!xi) return {};
    QImage img(a.width, a.height, QImage::Format_RGB32);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) img.setPixel(x, y, XGetPixel(xi, x, y) | 0xFF000000u);
    XDestroyImage(xi);
    return img;
}

// Asks the window to close as a window manager would.
void SendClose(Display* dpy, Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}

// The text of the CLIPBOARD selection, or an empty text when nobody owns it.
QString ReadClipboard(Display* dpy) {
    const Window me = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(dpy, "TALVORENT_TEST_CLIP", False);
    XConvertSelection(dpy, XInternAtom(dpy, "CLIPBOARD", False), XInternAtom(dpy, "UTF8_STRING", False), property, me,
                      CurrentTime);
    XFlush(dpy);
    XEvent ev{};
    QElapsedTimer waited;
    waited.start();
    bool answered = false;
    while (!(answered = XCheckTypedWindowEvent(dpy, me, SelectionNotify, &ev)) && waited.elapsed() < 2000) QTest::qWait(10);
    QString text;
    if (answered && ev.xselection.property != None) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(dpy, me, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after, &data);
        if (data) text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        XFree(data);
    }
    XDestroyWindow(dpy, me);
    return text;
}

// The registrations the item grid lists, top to bottom: from the first row down, the
// clipboard is emptied and each row's `reg` cell is opened (Enter selects its text) and
// copied; Down past the last row appends a blank row, whose empty cell copies nothing, and
// Esc drops it again.
QStringList ListedRegs(Display* dpy, const QString& id) {
    const QString display = QString::fromLatin1(DisplayString(dpy));
    // A click on the first row's indicator cell, then Home and Right: the `reg` cell of the
    // first row is current, its editor closed.
    Run("xdotool", {"mousemove", "--window", id, "269", "28", "click", "1"}, display);
    Run("xdotool", {"key", "--delay", "30", "Home", "Right"}, display);
    QStringList regs;
    for (int row = 0; row < 20; ++row) {
        XSetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False), None, CurrentTime);
        XFlush(dpy);
        Run("xdotool", {"key", "--delay", "30", "Return", "ctrl+c"}, display);
        QString copied;
        QElapsedTimer waited;
        waited.start();
        while ((copied = ReadClipboard(dpy)).isEmpty() && waited.elapsed() < 2000) QTest::qWait(20);
        if (copied.isEmpty()) break;
        regs << copied;
        Run("xdotool", {"key", "--delay", "30", "Escape", "Down"}, display);
    }
    Run("xdotool", {"key", "Escape"}, display);
    return regs;
}

}  // namespace

class TestProgramX11 : public QObject {
    Q_OBJECT
    std::unique_ptr<XvfbServer> xvfb;
    QString display;

    // Starts the program in `dir` on this display, finds its main window (`id` as xdotool names
    // it, `w`) and opens a connection to the display.
    void StartProgram(QProcess& program, const QString& dir, QString& id, DisplayConnection& connection, Window& w) {
        program.setWorkingDirectory(dir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(env);
        program.start(TALVORENT_BINARY_DIR "/talvorent", {});
        QVERIFY(program.waitForStarted());
        id = Run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Talvorent$"}, display);
        QVERIFY2(!id.isEmpty(), "the main window did not appear");
        connection.reset(XOpenDisplay(display.toLatin1().constData()));
        QVERIFY(connection);
        w = Window(id.split('\n').first().toULong());
    }

private slots:
    void initTestCase() {
        QVERIFY2(!QStandardPaths::findExecutable("Xvfb").isEmpty(), "Xvfb is not installed");
        QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is not installed");
        xvfb = std::make_unique<XvfbServer>("1280x1024");
        display = xvfb->Display();
        QVERIFY2(!display.isEmpty(), "Xvfb did not start");
    }
    void cleanupTestCase() { xvfb.reset(); }

    void browseSearchAndClose() {
        QTemporaryDir dir;
        MakeRegister(dir.path(),
                     {{"Ан-2", "СССР-07845", "1G185-14", "СССР-07845, RA-07845", "эксплуатируется", "Авиахимработы"},
                      {"Ил-62", "СССР-86512", "4648414", "СССР-86512", "списан", "Аэрофлот"},
                      {"Ту-134", "СССР-65000", "0350920", "СССР-65000, RA-65000", "музей", "Первый"},
                      {"Ил-62", "СССР-86555", "4242543", "СССР-86555", "списан", "Аэрофлот"}});
        QProcess program;
        QString id;
        DisplayConnection connection;
        Window w = 0;
        StartProgram(program, dir.path(), id, connection, w);
        if (QTest::currentTestFailed()) return;
        Display* dpy = connection.get();
        XWindowAttributes a;
        QTRY_VERIFY_WITH_TIMEOUT(XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable, 10000);
        QCOMPARE(a.width, 1064);
        QCOMPARE(a.height, 613);
        // There is no window manager here: give the window the input focus as one would.
        Run("xdotool", {"windowfocus", "--sync", id}, display);
        QTest::qWait(500);
        const QRect itemGrid(262, 20, 800, 100);  // the first rows of the item grid
        const QImage before = Grab(dpy, w).copy(itemGrid);

        // A click on the second model (Ил-62): the item grid fills.
        Run("xdotool", {"mousemove", "--window", id, "60", "90", "click", "1"}, display);
        QTRY_VERIFY_WITH_TIMEOUT(Grab(dpy, w).copy(itemGrid) != before, 10000);
        QCOMPARE(ListedRegs(dpy, id), (QStringList{"СССР-86512", "СССР-86555"}));
        const QImage browsed = Grab(dpy, w).copy(itemGrid);

        // Typing a mark and clicking the button lists the matching airframes instead.
        Run("xdotool", {"mousemove", "--window", id, "60", "25", "click", "1"}, display);
        Run("xdotool", {"type", "--delay", "20", "RA-"}, display);
        Run("xdotool", {"mousemove", "--window", id, "215", "26", "click", "1"}, display);
        QTRY_VERIFY_WITH_TIMEOUT(Grab(dpy, w).copy(itemGrid) != browsed, 10000);
        QCOMPARE(ListedRegs(dpy, id), (QStringList{"СССР-07845", "СССР-65000"}));
        QTest::qWait(300);
        const QImage shot = Grab(dpy, w);
        QDir().mkpath(TALVORENT_BINARY_DIR "/screenshots");
        QVERIFY(shot.save(TALVORENT_BINARY_DIR "/screenshots/talvorent-x11.png"));

        SendClose(dpy, w);
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // A cell typed into and left open, then the window closed by the window manager's request:
    // the row is written before the program ends.
    void closeWritesTheTypedRow() {
        QTemporaryDir dir;
        const QString reg = MakeRegister(dir.path(), {{"Ан-2", "СССР-07845", "1G185-14", "СССР-07845", "музей", ""},
                                                      {"Ил-62", "СССР-86512", "4648414", "СССР-86512", "списан", ""}});
        QProcess program;
        QString id;
        DisplayConnection connection;
        Window w = 0;
        StartProgram(program, dir.path(), id, connection, w);
        if (QTest::currentTestFailed()) return;
        Display* dpy = connection.get();
        Run("xdotool", {"windowfocus", "--sync", id}, display);
        QTest::qWait(500);
        const QRect itemGrid(262, 20, 800, 100);
        const QImage before = Grab(dpy, w).copy(itemGrid);
        Run("xdotool", {"mousemove", "--window", id, "60", "90", "click", "1"}, display);  // Ил-62
        QTRY_VERIFY_WITH_TIMEOUT(Grab(dpy, w).copy(itemGrid) != before, 10000);
        QCOMPARE(ListedRegs(dpy, id), QStringList{"СССР-86512"});
        Run("xdotool", {"mousemove", "--window", id, "269", "28", "click", "1"}, display);
        Run("xdotool", {"key", "--delay", "30", "Home", "Right"}, display);
        Run("xdotool", {"type", "--delay", "20", "RA-86512"}, display);
        QTest::qWait(300);
        SendClose(dpy, w);
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(tv::test::QueryValue(reg, "SELECT reg FROM items WHERE id = 2").toString(), QString("RA-86512"));
    }
};

QTEST_GUILESS_MAIN(TestProgramX11)
#include "test_program_x11.moc"
