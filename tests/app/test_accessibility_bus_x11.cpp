// The real program as a screen reader meets it: under Xvfb (a 1366x768 screen) and in a
// private D-Bus session with its own accessibility bus, tests/app/atspi_tree.py reads the
// program's tree through AT-SPI (python3-pyatspi): both tables with their titles, row counts
// and current cell, the window's place on the screen, the memo's state, and the item table
// filling after a model is listed with the keyboard alone (xdotool); and, on a larger screen,
// that at font resolutions 96 to 192 the tables and the memo lie inside the scaled window.
#include "support/RegisterFixture.h"
#include "support/XvfbServer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using tv::test::MakeRegister;
using tv::test::XvfbServer;

class TestAccessibilityBusX11 : public QObject {
    Q_OBJECT
    std::unique_ptr<XvfbServer> xvfb;
    QString display;

private slots:
    void initTestCase() {
        for (const char* tool : {"Xvfb", "xdotool", "dbus-run-session", "dbus-send"})
            QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(), tool);
        QVERIFY2(QFile::exists("/usr/libexec/at-spi-bus-launcher"), "at-spi2-core is not installed");
        QVERIFY2(QFile::exists("/usr/lib/python3/dist-packages/pyatspi/__init__.py"), "python3-pyatspi is not installed");
        xvfb = std::make_unique<XvfbServer>("1366x768");
        display = xvfb->Display();
        QVERIFY2(!display.isEmpty(), "Xvfb did not start");
    }
    void cleanupTestCase() { xvfb.reset(); }

    void treeOverTheBus() { QVERIFY(RunReader(display, {})); }

    // The program at font resolutions 96, 120, 144 and 192 with Qt's own scaling off (a
    // desktop's large-text setting), on a screen large enough for the scaled window.
    void layoutAtFontResolutions() {
        XvfbServer large("2400x1400");
        QVERIFY2(!large.Display().isEmpty(), "Xvfb did not start");
        QVERIFY(RunReader(large.Display(), {{"FONT_DPIS", "96 120 144 192"}}));
    }

private:
    // Runs the tree reader in a private session bus on `x`, with `extra` in its environment;
    // true when every check passed.
    bool RunReader(const QString& x, const QList<QPair<QString, QString>>& extra) {
        QTemporaryDir dir;
        QTemporaryDir runtime;  // the session's own runtime directory (sockets), mode 0700
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        MakeRegister(dir.path(),
                     {{"Ан-2", "СССР-07845", "1G185-14", "СССР-07845, RA-07845", "эксплуатируется", "Авиахимработы"},
                      {"Ил-62", "СССР-86512", "4648414", "СССР-86512", "списан", "Аэрофлот"},
                      {"Ту-134", "СССР-65000", "0350920", "СССР-65000, RA-65000", "музей", "Первый"},
                      {"Ил-62", "СССР-86555", "4242543", "СССР-86555", "списан", "Аэрофлот"}});
        QProcess reader;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x);
        for (const auto& [name, value] : extra) env.insert(name, value);
        env.insert("TALVORENT", TALVORENT_BINARY_DIR "/talvorent");
        env.insert("REGISTER_DIR", dir.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("AT_SPI_BUS_ADDRESS");
        env.remove("QT_QPA_PLATFORM");
        reader.setProcessEnvironment(env);
        reader.setProcessChannelMode(QProcess::MergedChannels);
        reader.start("dbus-run-session", {"--", "/usr/bin/python3", TALVORENT_SOURCE_DIR "/tests/app/atspi_tree.py"});
        if (!reader.waitForStarted()) return false;
        const bool finished = reader.waitForFinished(180000);
        if (!finished) reader.kill();
        const QString output = QString::fromUtf8(reader.readAll());
        qInfo().noquote() << output;
        return finished && reader.exitCode() == 0 && output.contains("\nOK");
    }
};

QTEST_GUILESS_MAIN(TestAccessibilityBusX11)
#include "test_accessibility_bus_x11.moc"
