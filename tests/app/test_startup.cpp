// Start-up and shutdown of the whole program on good and bad registers.
//
// Each case runs the real start-up (RunProgram with TForm1) in a child process started from
// this test program, in a directory of its own. The child answers every real modal box by
// pressing its OK button, writes a transcript line for each box and for the first showing of
// the main window, then closes the window; the parent checks the transcript and the exit code.
#include "app/Application.h"
#include "data/ADO.h"
#include "main/Main.h"
#include "support/RegisterFixture.h"
#include "vcl/FormReader.h"
#include "vcl/Forms.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <unistd.h>

using namespace tv;
using tv::test::MakeRegister;

namespace {

// --- The child: the program with an automatic user ---
// A form class whose description is not in the program.
class TMissingForm : public TForm {
public:
    explicit TMissingForm(TComponent* owner) : TForm(owner) {}
    // The description is looked up by class name, and the program holds none under this one, so
    // the read raises EResNotFound. missingFormDescriptionIsFatal relies on that.
    void Create() { ReadComponentRes(this, QStringLiteral("TMissingForm"), *this); }
};
TMissingForm* MissingForm = nullptr;

// Arguments are "child", the directory and an optional mode. The code is that of RunProgram,
// except 99 when the directory cannot be entered.
int RunChild(int argc, char** argv) {
    // Entered before RunProgram because the register is named without a path, as plain
    // merovane.mdb, and so is looked for in the current directory.
    if (chdir(argv[2]) != 0) return 99;
    // StartIn passes no mode when it starts the child as another user and an empty one by default;
    // both leave this false.
    const bool missingForm = argc >= 4 && qstrcmp(argv[3], "missing-form") == 0;
    return RunProgram(argc, argv, [missingForm](TApplication& app) {
        // Owned by the application object, so the timer cannot outlive the reference its handler
        // captures.
        auto* watcher = new QTimer(&app);
        watcher->setInterval(20);
        // A modal box runs an event loop of its own, and this timer goes on firing inside it. That
        // is how a box is answered while the start-up code is still waiting in it.
        QObject::connect(watcher, &QTimer::timeout, [&app] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                QString text = box->text();
                // The parent splits the transcript at line ends, so a box text of two lines has to
                // become one: CR LF is written as the four characters \r\n.
                text.replace("\r", "\\r").replace("\n", "\\n");
                printf("box|%s|%s|%s\n", qPrintable(box->windowTitle()), qPrintable(text),
                       box->textFormat() == Qt::PlainText ? "plain" : "formatted");
                // Output to a pipe is held in a buffer; flushing keeps the lines already written
                // if the child later ends abnormally.
                fflush(stdout);
                box->button(QMessageBox::Ok)->click();
                return;
            }
            // There is no main form until one has been created. Once closed it is no longer
            // visible, so later ticks do not write a second window line.
            if (app.MainForm() && app.MainForm()->Widget()->isVisible()) {
                // -1 marks a data set that is not open, which a count of 0 would confuse with an
                // open but empty one.
                const int models = Form1->ADODataSet1->Active() ? Form1->ADODataSet1->RecordCount() : -1;
                printf("window|%s|models=%d|items=%s\n", qPrintable(app.MainForm()->Widget()->windowTitle()), models,
                       Form1->ADODataSet2->Active() ? "open" : "closed");
                fflush(stdout);
                app.MainForm()->Widget()->close();
            }
        });
        // Started before any form is created, since creating Form1 can already show boxes; with
        // nobody to answer them the child would hang until the parent's time limit.
        watcher->start();
        // Created ahead of Form1, so its failure comes before any main window and the transcript
        // holds the error box alone.
        if (missingForm) app.CreateForm(MissingForm);
        app.CreateForm(Form1);
    });
}

// An exit code of -1 means the child did not finish in time or did not start, -2 that it crashed;
// neither can pass for a code the program returned.
struct ChildResult {
    int exitCode = -1;
    QStringList lines;
};

// The mode is used only when the child runs as the current user; with asNobody it is dropped.
ChildResult StartIn(const QString& dir, bool asNobody = false, const QString& mode = {}) {
    QProcess p;
    const QString self = QCoreApplication::applicationFilePath();
    if (asNobody) {
        p.setProgram("setpriv");
        // Supplementary groups are cleared too, as a group kept from root could still give access
        // to the register.
        p.setArguments({"--reuid=65534", "--regid=65534", "--clear-groups", self, "child", dir});
    } else {
        p.setProgram(self);
        p.setArguments({"child", dir, mode});
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform lets the child show windows and boxes without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start();
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Waits for the killed process to end before its QProcess is destroyed.
        p.waitForFinished();
        return {};
    }
    ChildResult r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    // The last line ends in a line feed, which would otherwise add an empty entry and upset the
    // line counts in the tests.
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return r;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // QVERIFY returns from the function without a value, so this helper has to be void.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // The two rows have different producers, hence models=2. Comparing the whole list also proves
    // that no box was shown.
    void goodRegister() {
        QTemporaryDir dir;
        MakeRegister(dir.path(),
                     {{"Ан-2", "СССР-1", "1", "СССР-1", "a", "x"}, {"Ту-134", "СССР-2", "2", "СССР-2", "b", "y"}});
        const ChildResult r = StartIn(dir.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.lines, QStringList{"window|Talvorent|models=2|items=closed"});
    }

    // Every register that cannot be opened gives two reports naming the file, then the window.
    void badRegister_data() {
        QTest::addColumn<QString>("kind");
        // Has no branch in badRegister: the directory simply stays empty.
        QTest::newRow("missing") << "missing";
        QTest::newRow("empty") << "empty";
        QTest::newRow("random") << "random";
        QTest::newRow("text") << "text";
        QTest::newRow("truncated sqlite") << "truncated";
        QTest::newRow("directory") << "directory";
    }
    void badRegister() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString file = dir.filePath("merovane.mdb");
        if (kind == "empty") WriteFile(file, {});
        if (kind == "random") {
            QByteArray b(8192, 0);
            // A fixed formula rather than real random numbers, so each run writes the same bytes:
            // 13, 151, 38 and so on, all below 251.
            for (int i = 0; i < b.size(); ++i) b[i] = char((i * 7919 + 13) % 251);
            WriteFile(file, b);
        }
        if (kind == "text") WriteFile(file, "producer;reg\nАн-2;СССР-1\n");
        if (kind == "truncated") {
            MakeRegister(dir.path(), {{"Ан-2", "СССР-1", "1", "СССР-1", "a", "x"}});
            QFile f(file);
            // 1500 bytes keep SQLite's 100-byte header at the front, so the file still looks like
            // a database where it begins.
            QVERIFY(f.resize(1500));
        }
        if (kind == "directory") QVERIFY(QDir(dir.path()).mkdir("merovane.mdb"));
        const ChildResult r = StartIn(dir.path());
        // A register that cannot be opened is reported but does not stop the program, so closing
        // the window still ends it with 0.
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.lines.size(), 3);
        for (int i = 0; i < 2; ++i) {
            // Fields are the kind, the title, the text and the format. value() gives an empty
            // string for a field that is absent, so a malformed line fails a comparison instead of
            // indexing out of range.
            const QStringList parts = r.lines[i].split('|');
            QCOMPARE(parts.value(0), QString("box"));
            QCOMPARE(parts.value(1), QString("test_startup"));
            QVERIFY2(parts.value(2).contains("merovane.mdb"), qPrintable(r.lines[i]));
            QCOMPARE(parts.value(3), QString("plain"));
        }
        QCOMPARE(r.lines[0], r.lines[1]);
        QCOMPARE(r.lines[2], QString("window|Talvorent|models=-1|items=closed"));
    }

    void unreadableRegister() {
        // Root reads files whatever their permissions, so the child must run as someone else, and
        // only root can switch users.
        if (geteuid() != 0) QSKIP("needs root to start the child as another user");
        QTemporaryDir dir;
        MakeRegister(dir.path(), {{"Ан-2", "СССР-1", "1", "СССР-1", "a", "x"}});
        // A temporary directory is open to its owner only. Others get read and search rights here
        // so that the child can enter it and fail on the register itself.
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ReadOther | QFileDevice::ExeOther);
        QFile::setPermissions(dir.filePath("merovane.mdb"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const ChildResult r = StartIn(dir.path(), true);
        // 99 comes from the failed chdir, for instance when a directory further up is closed to
        // that user; the register was then never tried.
        if (r.exitCode == 99) QSKIP("the other user cannot reach the test directory");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.lines.size(), 3);
        QVERIFY2(r.lines[0].contains("merovane.mdb"), qPrintable(r.lines[0]));
    }

    void missingFormDescriptionIsFatal() {
        QTemporaryDir dir;
        MakeRegister(dir.path(), {{"Ан-2", "СССР-1", "1", "СССР-1", "a", "x"}});
        const ChildResult r = StartIn(dir.path(), false, "missing-form");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.lines.size(), 1);
        const QStringList parts = r.lines[0].split('|');
        QCOMPARE(parts.value(1), QString("Application Error"));
        QCOMPARE(parts.value(3), QString("plain"));
        // The module name and address differ between builds, so only their shape is checked. The
        // doubled backslashes match the \r\n that the child wrote as visible characters.
        const QRegularExpression text(
            "^Exception EResNotFound in module [^ ]+ at [0-9A-F]{8}\\.\\\\r\\\\n"
            "Resource TMissingForm not found\\.\\\\r\\\\n$");
        QVERIFY2(text.match(parts.value(2)).hasMatch(), qPrintable(parts.value(2)));
    }

    // The file is a valid database that lacks the table, so one report is expected here, not the
    // two of badRegister.
    void registerWithoutItems() {
        QTemporaryDir dir;
        QProcess::execute("sqlite3", {dir.filePath("merovane.mdb"), "create table other(x)"});
        const ChildResult r = StartIn(dir.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.lines.size(), 2);
        QVERIFY2(r.lines[0].startsWith("box|test_startup|"), qPrintable(r.lines[0]));
        QVERIFY2(r.lines[0].contains("items"), qPrintable(r.lines[0]));
        QCOMPARE(r.lines[1], QString("window|Talvorent|models=-1|items=closed"));
    }
};

int main(int argc, char** argv) {
    // Decided before any application object exists, because RunProgram sets up its own and Qt
    // allows one per process.
    if (argc >= 3 && qstrcmp(argv[1], "child") == 0) return RunChild(argc, argv);
    // StartIn needs this object to find the path of the test program.
    QCoreApplication app(argc, argv);
    TestStartup t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_startup.moc"
