// Every tool's command line as a Unix user expects it: --help on standard output with exit 0,
// --version with the project's version, a wrong command line on standard error with exit 2,
// a file that cannot be read with exit 1 and the system's reason, and jet-export naming the
// tables there are when asked for another.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run RunTool(const QString& tool, const QStringList& args) {
    QTemporaryDir dir;  // a make-register that ran by mistake writes nothing anywhere else
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(TALVORENT_BINARY_DIR "/tools/") + tool, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

const QStringList kTools{"jet-check", "jet-export", "jet-to-sqlite", "make-register"};

}  // namespace

class TestToolCommandLines : public QObject {
    Q_OBJECT
private slots:
    void helpAndVersion_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out");
        for (const QString& t : kTools) {
            const QByteArray name = t.toUtf8();
            QTest::addRow("%s --help", name.constData()) << t << QStringList{"--help"} << "usage: " + t + " ";
            QTest::addRow("%s -h among others", name.constData())
                << t << QStringList{"x", "-h", "--bogus"} << "usage: " + t + " ";
            QTest::addRow("%s --version", name.constData())
                << t << QStringList{"--version"} << t + " " + QStringLiteral(TALVORENT_VERSION) + "\n";
        }
    }
    void helpAndVersion() {
        QFETCH(QString, tool);
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        const Run r = RunTool(tool, args);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QByteArray());
        QVERIFY2(r.out.startsWith(out.toUtf8()), r.out.constData());
        if (args.contains("--help")) QVERIFY2(r.out.count('\n') >= 3, r.out.constData());  // says what the tool does
        else if (args.contains("--version")) QCOMPARE(r.out, out.toUtf8());
    }

    // A wrong command line: the reason and the usage on standard error, nothing on standard
    // output, exit 2. "--" ends the options, so "--help" after it is a file name.
    void wrongUsage_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("jet-check nothing") << "jet-check" << QStringList{} << "FILE is needed";
        QTest::newRow("jet-check two files") << "jet-check" << QStringList{"a", "b"} << "too many arguments";
        QTest::newRow("jet-check option") << "jet-check" << QStringList{"--all", "a"} << "unknown option '--all'";
        QTest::newRow("jet-check help after --") << "jet-check" << QStringList{"--", "--help", "b"} << "too many arguments";
        QTest::newRow("jet-export one") << "jet-export" << QStringList{"a.mdb"} << "FILE and TABLE are needed";
        QTest::newRow("jet-export option") << "jet-export" << QStringList{"-x", "a", "b"} << "unknown option '-x'";
        QTest::newRow("jet-to-sqlite one") << "jet-to-sqlite" << QStringList{"a.mdb"} << "FILE.mdb and OUT are needed";
        QTest::newRow("make-register value")
            << "make-register" << QStringList{"--rows", "many"} << "--rows wants a whole number";
        QTest::newRow("make-register operand") << "make-register" << QStringList{"out.mdb"} << "unknown argument";
    }
    void wrongUsage() {
        QFETCH(QString, tool);
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const Run r = RunTool(tool, args);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith((tool + ": " + reason).toUtf8()), r.err.constData());
        QVERIFY2(r.err.contains(("\nusage: " + tool + " ").toUtf8()), r.err.constData());
    }

    // A file that cannot be read: exit 1, the reason on standard error, nothing on standard output.
    void unreadableFile_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        const QString missing = QStringLiteral("/nonexistent/register.mdb");
        QTest::newRow("jet-check missing") << "jet-check" << QStringList{missing} << "No such file or directory";
        QTest::newRow("jet-check folder") << "jet-check" << QStringList{QDir::tempPath()} << "Is a directory";
        QTest::newRow("jet-export missing") << "jet-export" << QStringList{missing, "items"} << "No such file or directory";
        QTest::newRow("jet-to-sqlite missing")
            << "jet-to-sqlite" << QStringList{missing, "out.sqlite"} << "No such file or directory";
        QTest::newRow("make-register folder")
            << "make-register" << QStringList{"--out", "/nonexistent/r.sqlite"} << "/nonexistent/r.sqlite";
    }
    void unreadableFile() {
        QFETCH(QString, tool);
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const Run r = RunTool(tool, args);
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith((tool + ": ").toUtf8()) && r.err.contains(reason.toUtf8()), r.err.constData());
        QCOMPARE(r.err.count('\n'), 1);
    }

    void exportNamesTheTables() {
        const Run r = RunTool("jet-export", {QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-small.mdb"), "planes"});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.contains("has no table 'planes'; the tables there are: items\n"), r.err.constData());
    }

    // Output that cannot be written is a failure, not a success.
    void fullOutputFails() {
        QProcess p;
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QStringLiteral(TALVORENT_BINARY_DIR "/tools/jet-export"),
                {QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-small.mdb"), "items"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(p.readAllStandardError().contains("cannot write the output"), "no reason given");
    }
};

QTEST_APPLESS_MAIN(TestToolCommandLines)
#include "test_tool_command_lines.moc"
