// The register generator: the same seed gives the same rows, the awkward values are always
// there, the shares are skewed like a real fleet, and it refuses to clobber or to guess.
#include "support/RegisterFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

// TALVORENT_BINARY_DIR has to be a string literal defined by the build, because it is joined to
// the rest of the path at compile time.
const QString tool = QStringLiteral(TALVORENT_BINARY_DIR "/tools/make-register");

// An exit code of -1 with both streams empty means that the tool did not start, crashed or ran
// past the time limit. Any such run differs from a clean refusal, which is why the refusal tests
// look at err as well as at the code.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

Run runTool(const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    // exitStatus is checked because a crashed process has no meaningful exit code.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Opens a register read-only; the handle is closed when the pointer goes.
using Db = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
Db openDb(const QString& path) {
    sqlite3* db = nullptr;
    // READONLY without the CREATE flag keeps a path the tool never wrote from becoming an empty
    // database just by being looked at.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    return Db(db, &sqlite3_close);
}

// Every value of the first column of every row of sql, as text, a row per line.
QByteArray column(const QString& path, const char* sql) {
    // db is declared before the statement is made and closes on return, after sqlite3_finalize;
    // sqlite3_close refuses to close a handle that still has live statements.
    Db db = openDb(path);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql, -1, &st, nullptr) != SQLITE_OK)
        return "error: " + QByteArray(sqlite3_errmsg(db.get()));
    QByteArray text;
    // A NULL value gives a null pointer here, which QByteArray turns into an empty text, so such a
    // row still adds its own blank line.
    while (sqlite3_step(st) == SQLITE_ROW)
        text += QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + '\n';
    sqlite3_finalize(st);
    return text;
}

// Meant for queries that give one integer, such as count(*): "2000\n" is trimmed and read as 2000.
qlonglong number(const QString& path, const char* sql) { return column(path, sql).trimmed().toLongLong(); }

// All rows, every column quoted so that NULL, '' and numbers stay apart.
QByteArray dump(const QString& path) {
    // quote() also keeps the line whole: joining a bare NULL with || would make the entire row
    // NULL. The order by id makes two dumps comparable whatever order the rows are stored in.
    return column(path,
                  "SELECT quote(id)||'|'||quote(producer)||'|'||quote(reg)||'|'||quote(serial)||'|'||"
                  "quote(reg_history)||'|'||quote(state)||'|'||quote(comment)||'|'||quote(built)||'|'||"
                  "quote(seats) FROM items ORDER BY id");
}

}  // namespace

// The tests share one temporary directory, which goes away with the object. small.mdb and
// default.mdb are made once in initTestCase and only read afterwards; each other test uses file
// names of its own, since the tool refuses a file that exists.
class TestMakeRegister : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    // A failed run is only logged and the path is returned all the same, so the verdict is left to
    // the checks that read the file.
    QString make(const QString& name, const QStringList& extra) {
        const Run r = runTool(QStringList{"--out", path(name)} + extra);
        if (r.exitCode != 0) qWarning() << "make-register failed:" << r.err;
        return path(name);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY2(QFile::exists(tool), qPrintable(tool));
        // Twenty rows is a tight fit on purpose of the check: awkwardValuesPresent expects every
        // awkward value even in so small a register.
        make("small.mdb", {"--rows", "20"});
        make("default.mdb", {});
    }

    void sameSeedGivesSameRows() {
        const QByteArray a = dump(make("a.mdb", {"--rows", "2000", "--seed", "7"}));
        const QByteArray b = dump(make("b.mdb", {"--rows", "2000", "--seed", "7"}));
        const QByteArray c = dump(make("c.mdb", {"--rows", "2000", "--seed", "8"}));
        // Without this count two runs that failed in the same way would give equal error texts and
        // pass the comparison below.
        QCOMPARE(number(path("a.mdb"), "SELECT count(*) FROM items"), 2000);
        QCOMPARE(a, b);
        QVERIFY(a != c);
    }

    void defaultsAndTable() {
        const QString p = path("default.mdb");
        QCOMPARE(number(p, "SELECT count(*) FROM items"), 3000);
        // The same table, declaration for declaration, as the registers the other tests make.
        QCOMPARE(column(p, "SELECT sql FROM sqlite_master WHERE name = 'items'"), tv::test::ItemsTableSql().toUtf8() + '\n');
        // Counts the offending rows, so the answer must be 0; missing dates are allowed. GLOB
        // fixes the shape, and comparing with date() catches days a month lacks: 1957-02-30 has
        // the right shape, but date() turns it into 1957-03-02.
        QCOMPARE(number(p,
                        "SELECT count(*) FROM items WHERE built IS NOT NULL AND NOT ("
                        "built GLOB '19[5-9][0-9]-[01][0-9]-[0-3][0-9]' AND date(built) = built "
                        "AND substr(built, 1, 4) BETWEEN '1950' AND '1991')"),
                 0);
        // SQLite lets a value of another type into an integer column, so the type is asked of each
        // stored value and not of the declaration.
        QCOMPARE(number(p, "SELECT count(*) FROM items WHERE typeof(seats) NOT IN ('integer', 'null')"), 0);
        // This also rules out the indexes SQLite makes by itself for UNIQUE constraints, as they
        // are listed in sqlite_master too.
        QCOMPARE(number(p, "SELECT count(*) FROM sqlite_master WHERE type = 'index'"), 0);
    }

    void awkwardValuesPresent_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("where");
        // Each pair is a test name and a WHERE condition that at least one row must meet. COLLATE
        // BINARY keeps the three spellings of one model apart whatever collation the column has.
        // instr is used for % and _ because LIKE would read them as wildcards.
        const QList<QPair<const char*, const char*>> checks = {
            {"null model", "producer IS NULL"},
            {"model Ан-2", "producer = 'Ан-2' COLLATE BINARY"},
            {"model ан-2", "producer = 'ан-2' COLLATE BINARY"},
            {"model АН-2", "producer = 'АН-2' COLLATE BINARY"},
            {"apostrophe in model", "instr(producer, '''') > 0"},
            {"null history", "reg_history IS NULL"},
            {"empty history", "reg_history = ''"},
            {"% in history", "instr(reg_history, '%') > 0"},
            {"_ in history", "instr(reg_history, '_') > 0"},
            {"Cyrillic mark", "substr(reg, 1, 5) = 'СССР-' COLLATE BINARY"},
            {"Latin look-alike mark", "substr(reg, 1, 5) = 'CCCP-' COLLATE BINARY"},
            {"later marks in history", "reg_history LIKE '%, RA-%'"},
            {"multi-line note", "instr(comment, char(10)) > 0"},
            {"null note", "comment IS NULL"},
        };
        // Fourteen conditions over two files give 28 test rows. The names go in as arguments and
        // not as the format, so the % in one of them is harmless.
        for (const char* file : {"small.mdb", "default.mdb"})
            for (const auto& [name, where] : checks)
                QTest::addRow("%s %s", file, name) << QString(file) << QByteArray(where);
    }

    void awkwardValuesPresent() {
        QFETCH(QString, file);
        QFETCH(QByteArray, where);
        const QByteArray sql = "SELECT count(*) FROM items WHERE " + where;
        QVERIFY2(number(path(file), sql.constData()) > 0, sql.constData());
    }

    void largestModelHoldsATenth() {
        const QString p = path("default.mdb");
        // Grouping in binary order counts each spelling as a model of its own, so the other
        // spellings cannot lend their rows to Ан-2.
        QCOMPARE(column(p, "SELECT producer FROM items GROUP BY producer COLLATE BINARY ORDER BY count(*) DESC LIMIT 1"),
                 QByteArray("Ан-2\n"));
        // 300 is a tenth of the 3000 rows made by default.
        QVERIFY(number(p, "SELECT count(*) FROM items WHERE producer = 'Ан-2' COLLATE BINARY") >= 300);
        QVERIFY(number(p, "SELECT count(DISTINCT producer) FROM items") >= 20);
    }

    void reportsRowsAndLargestModel() {
        const Run r = runTool({"--rows", "500", "--out", path("report.mdb")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("500 rows"), r.out.constData());
        QVERIFY2(r.out.contains("largest model Ан-2"), r.out.constData());
    }

    void refusesToOverwrite() {
        const QString p = path("kept.mdb");
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The content is deliberately not a database, so reading it back unchanged proves that the
        // refused run did not touch the file.
        f.write("not a register");
        f.close();
        const Run refused = runTool({"--rows", "10", "--out", p});
        QVERIFY(refused.exitCode != 0);
        QVERIFY(refused.err.contains("exists"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("not a register"));
        f.close();
        // With --force the same path is accepted, and the count below shows that a real register
        // of 10 rows has replaced the text.
        QCOMPARE(runTool({"--rows", "10", "--out", p, "--force"}).exitCode, 0);
        QCOMPARE(number(p, "SELECT count(*) FROM items"), 10);
    }

    void badArgumentsFail_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("rows not a number") << QStringList{"--rows", "many"};
        QTest::newRow("rows zero") << QStringList{"--rows", "0"};
        QTest::newRow("rows negative") << QStringList{"--rows", "-5"};
        QTest::newRow("rows with junk") << QStringList{"--rows", "10x"};
        QTest::newRow("rows without value") << QStringList{"--rows"};
        QTest::newRow("seed not a number") << QStringList{"--seed", "abc"};
        QTest::newRow("empty out") << QStringList{"--out", ""};
        QTest::newRow("unknown option") << QStringList{"--colour"};
        QTest::newRow("stray word") << QStringList{"register.mdb"};
    }

    // QProcess is used directly because runTool cannot set a working directory. The tool starts in
    // an empty one, so a file it made there under a relative name before failing would show up in
    // the last check.
    void badArgumentsFail() {
        QFETCH(QStringList, args);
        QTemporaryDir here;
        QProcess p;
        p.setWorkingDirectory(here.path());
        p.start(tool, args);
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(p.exitCode() != 0);
        QVERIFY(!p.readAllStandardError().isEmpty());
        QVERIFY(QDir(here.path()).isEmpty());
    }

    void unwritablePlaceFails() {
        // The parent directories do not exist, so the tool can neither create the file nor pass
        // over the failure in silence.
        const Run r = runTool({"--rows", "10", "--out", path("no/such/dir/x.mdb")});
        QVERIFY(r.exitCode != 0);
        QVERIFY(!r.err.isEmpty());
    }
};

// No widget is used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestMakeRegister)
#include "test_make_register.moc"
