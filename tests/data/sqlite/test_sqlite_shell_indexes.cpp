// Registers whose indexes another tool built: the sqlite3 shell makes indexes on NOCASE
// columns under SQLite's own NOCASE. The engine must read and write them under that rule, so
// that its answers agree with the shell's and the shell still finds the file sound after our
// edits; a register without such an index keeps the register's own text rules.
#include "data/engine/Engine.h"
#include "data/sqlite/SqliteConnection.h"
#include "support/ErrorOf.h"
#include "support/FormCommands.h"
#include "support/RegisterFixture.h"
#include "support/SnapshotColumns.h"
#include "support/SqliteShell.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using tv::test::ColumnIndex;
using tv::test::MakeRegister;
using tv::test::ModelListQuery;
using tv::test::RowSpec;

namespace {

std::vector<RowSpec> Rows() {
    return {
        {u"Ан-2"_qs, u"СССР-01"_qs},  {u"АН-2"_qs, u"СССР-02"_qs}, {u"ан-2"_qs, u"СССР-03"_qs},
        {u"Як-40"_qs, u"СССР-04"_qs}, {u"tu-154"_qs, u"RA-05"_qs}, {u"TU-154"_qs, u"RA-06"_qs},
        {u"Ил-14"_qs, u"СССР-07"_qs}, {QVariant(), u"б/н"_qs},     {u"Ёрш"_qs, u"X-09"_qs},
        {u"ил-14"_qs, u"СССР-10"_qs},
    };
}

// Runs `sql` in the plain sqlite3 shell on `path`; one line per row, "|" between columns,
// null as "<null>". Fails the test when the shell fails.
QStringList Shell(const QString& path, const QString& sql) {
    const tv::test::ShellRun r = tv::test::RunSqliteShell(path, sql, {u"-nullvalue"_qs, u"<null>"_qs});
    if (!r.found) {
        QTest::qFail("the sqlite3 shell is not installed", __FILE__, __LINE__);
        return {};
    }
    if (r.exitCode != 0) qWarning("sqlite3: %s", qPrintable(r.err));
    return r.out.split(u'\n', Qt::SkipEmptyParts);
}

// One column of every row of a snapshot, as the shell prints it.
QStringList Lines(const Snapshot& s) { return tv::test::ColumnValues(s, 0); }

// A text as an SQL literal (for the shell only; the engine gets it bound).
QString Literal(const QString& text) { return u'\'' + QString(text).replace(u'\'', u"''"_qs) + u'\''; }

}  // namespace

class TestSqliteShellIndexes : public QObject {
    Q_OBJECT
private slots:
    void init();
    void answersAgreeWithTheShell_data();
    void answersAgreeWithTheShell();
    void editsKeepTheShellsIndexesSound_data();
    void editsKeepTheShellsIndexesSound();
    void computedTextStaysSound_data();
    void computedTextStaysSound();
    void indexMadeOrDroppedWhileOpen();
    void otherIndexesKeepOwnRules();

private:
    void IndexCases();
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

void TestSqliteShellIndexes::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = MakeRegister(dir_->path(), Rows());
}

void TestSqliteShellIndexes::IndexCases() {
    QTest::addColumn<QString>("ddl");
    QTest::newRow("index on a nocase column") << u"CREATE INDEX items_producer ON items(producer)"_qs;
    QTest::newRow("index naming nocase") << u"CREATE INDEX items_pb ON items(built, producer COLLATE NOCASE)"_qs;
    QTest::newRow("unique constraint") << u"CREATE TABLE tags(name TEXT COLLATE NOCASE UNIQUE)"_qs;
    QTest::newRow("without rowid key") << u"CREATE TABLE codes(code TEXT COLLATE nocase PRIMARY KEY) WITHOUT ROWID"_qs;
}

void TestSqliteShellIndexes::answersAgreeWithTheShell_data() { IndexCases(); }

// The model list, the browse by each model, and patterns give what the shell gives, so that
// DISTINCT, ORDER BY, = and LIKE go by one rule, the one the index was built with.
void TestSqliteShellIndexes::answersAgreeWithTheShell() {
    QFETCH(QString, ddl);
    Shell(path_, ddl);
    auto db = OpenDatabase(path_);
    const QString listQuery = ModelListQuery();
    const QStringList models = Lines(*db->Execute(listQuery, {}));
    QCOMPARE(models, Shell(path_, listQuery));
    for (const QString& model : models) {
        const QString byModel = u"select reg from items where producer = %1 order by id"_qs;
        QCOMPARE(Lines(*db->Execute(byModel.arg(u"?"_qs), {{{}, model}})), Shell(path_, byModel.arg(Literal(model))));
    }
    for (const QString& pattern : {u"%н-2%"_qs, u"%Н-2"_qs, u"tu%"_qs, u"%ё%"_qs, u"_л-14"_qs}) {
        const QString like = u"select reg from items where producer like %1 order by id"_qs;
        QCOMPARE(Lines(*db->Execute(like.arg(u"?"_qs), {{{}, pattern}})), Shell(path_, like.arg(Literal(pattern))));
    }
}

void TestSqliteShellIndexes::editsKeepTheShellsIndexesSound_data() { IndexCases(); }

// Changes, inserts and deletes through the engine leave a file the shell finds sound.
void TestSqliteShellIndexes::editsKeepTheShellsIndexesSound() {
    QFETCH(QString, ddl);
    Shell(path_, ddl);
    Shell(path_, u"CREATE INDEX items_reg ON items(reg)"_qs);
    auto db = OpenDatabase(path_);
    auto s = db->Execute(u"select * from items order by id"_qs, {});
    const int producer = ColumnIndex(*s, u"producer"_qs), reg = ColumnIndex(*s, u"reg"_qs);
    db->UpdateRow(*s, 0, {{producer, u"Ил-14"_qs}});
    db->UpdateRow(*s, 3, {{producer, u"АН-2"_qs}, {reg, u"ссср-04"_qs}});
    db->InsertRow(*s, 0, {{producer, u"ан-2"_qs}, {reg, u"Ан-2"_qs}});
    db->DeleteRow(*s, 2);
    QCOMPARE(Shell(path_, u"PRAGMA integrity_check"_qs), QStringList{u"ok"_qs});
    const QString listQuery = ModelListQuery();
    QCOMPARE(Lines(*db->Execute(listQuery, {})), Shell(path_, listQuery));
}

// Values the file keeps computed from text (a CHECK constraint, a partial index, an index on a
// generated column) are computed under SQLite's own rules by our writes as well, so the shell,
// which checks them again, still finds the file sound.
void TestSqliteShellIndexes::computedTextStaysSound_data() {
    QTest::addColumn<QString>("ddl");
    QTest::addColumn<QString>("written");
    QTest::newRow("check constraint")
        << u"CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT COLLATE NOCASE CHECK (v IN ('xx', 'АН-2')))"_qs << u"ан-2"_qs;
    QTest::newRow("partial index")
        << u"CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT COLLATE NOCASE); CREATE INDEX t_p ON t(k) WHERE v = 'АН-2'"_qs
        << u"ан-2"_qs;
    QTest::newRow("generated column")
        << u"CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT, g AS (v LIKE 'ан%')); CREATE INDEX t_g ON t(g)"_qs << u"АН-2"_qs;
}

void TestSqliteShellIndexes::computedTextStaysSound() {
    QFETCH(QString, ddl);
    QFETCH(QString, written);
    Shell(path_, ddl + u"; INSERT INTO t(k, v) VALUES (1, 'xx')"_qs);
    auto db = OpenDatabase(path_);
    auto s = db->Execute(u"select k, v from t"_qs, {});
    // The write may go through or be refused by the constraint; either way the file is sound.
    const QString error = tv::test::ErrorOf<EEngineError>([&] { db->UpdateRow(*s, 0, {{1, written}}); });
    QVERIFY2(error == u"no exception" || error.startsWith(u"CHECK constraint failed"_qs), qPrintable(error));
    QCOMPARE(Shell(path_, u"PRAGMA integrity_check"_qs), QStringList{u"ok"_qs});
}

// The file's schema is looked at again when it changes: an index the shell makes while the
// register is open puts SQLite's own rule in force before the next command; dropping it
// brings the register's rules back.
void TestSqliteShellIndexes::indexMadeOrDroppedWhileOpen() {
    auto db = SqliteConnection::OpenFile(path_, 5);
    const QString byModel = u"select reg from items where producer = ? order by id"_qs;
    const QStringList allAn2{u"СССР-01"_qs, u"СССР-02"_qs, u"СССР-03"_qs};
    QVERIFY(db->OwnTextRules());
    QCOMPARE(Lines(*db->Execute(byModel, {{{}, u"ан-2"_qs}})), allAn2);
    Shell(path_, u"CREATE INDEX items_producer ON items(producer)"_qs);
    auto s = db->Execute(u"select * from items where id = 1"_qs, {});
    QVERIFY(!db->OwnTextRules());
    QCOMPARE(Lines(*db->Execute(byModel, {{{}, u"ан-2"_qs}})), QStringList{u"СССР-03"_qs});
    db->UpdateRow(*s, 0, {{ColumnIndex(*s, u"producer"_qs), u"ИЛ-14"_qs}});
    QCOMPARE(Shell(path_, u"PRAGMA integrity_check"_qs), QStringList{u"ok"_qs});
    const QString listQuery = ModelListQuery();
    QCOMPARE(Lines(*db->Execute(listQuery, {})), Shell(path_, listQuery));
    Shell(path_, u"DROP INDEX items_producer"_qs);
    QCOMPARE(Lines(*db->Execute(byModel, {{{}, u"АН-2"_qs}})), allAn2.mid(1));
    QVERIFY(db->OwnTextRules());
}

// Indexes, constraints and expressions that no text rule enters leave the register's own rules
// in force.
void TestSqliteShellIndexes::otherIndexesKeepOwnRules() {
    Shell(
        path_,
        u"CREATE INDEX items_built ON items(built);"
        "CREATE TABLE other(t TEXT COLLATE RTRIM UNIQUE, n INTEGER CHECK (n > 0)); CREATE INDEX other_len ON other(length(t))"_qs);
    auto db = SqliteConnection::OpenFile(path_, 5);
    QVERIFY(db->OwnTextRules());
    QCOMPARE(Lines(*db->Execute(u"select count(*) from items where producer = 'ИЛ-14'"_qs, {})), QStringList{u"2"_qs});
}

QTEST_GUILESS_MAIN(TestSqliteShellIndexes)
#include "test_sqlite_shell_indexes.moc"
