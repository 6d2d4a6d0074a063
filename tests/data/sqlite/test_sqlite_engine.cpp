// The SQLite engine over a small register built in each test: the register's three queries,
// field kinds, write-back checked through a fresh connection, two connections on one file,
// and files that are not registers.
#include "data/engine/Engine.h"
#include "data/sqlite/SqliteColumnKind.h"
#include "data/sqlite/SqliteConnection.h"
#include "main/RegisterQueries.h"
#include "support/ErrorOf.h"
#include "support/FormCommands.h"
#include "support/RegisterFixture.h"
#include "support/SnapshotColumns.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace tv;
using tv::test::ColumnIndex;
using tv::test::ColumnValues;
using tv::test::ErrorOf;
using tv::test::MakeRegister;
using tv::test::ModelListQuery;
using tv::test::QueryRows;
using tv::test::QueryValue;
using tv::test::RaisesMessage;
using tv::test::RowSpec;

namespace {

// producer, reg, serial, reg_history, state, comment, built, seats
std::vector<RowSpec> SampleRows() {
    // Insertion order fixes the ids the tests name: the first row is 1, Як-40 is 3, the row
    // without a model is 4, and the next insert gets 10. Several rows probe matching: Жук has an
    // empty history where the fourth row has a null one, Ер-2 has blanks around its history, and
    // cccp-85001 is in Latin letters. Adding, removing or reordering a row changes expected counts
    // and keys in many tests.
    return {
        {u"Ан-2"_qs, u"СССР-07268"_qs, u"1G233-45"_qs, u"СССР-07268, RA-07268"_qs, u"летает"_qs, u"первый"_qs,
         QDate(1961, 4, 12), 12},
        {u"ан-2"_qs, u"RA-40504"_qs, u"117047311"_qs, u"СССР-40504"_qs, u"хранение"_qs, QVariant(), QVariant(), 12},
        {u"Як-40"_qs, u"RA-87654"_qs, u"9321128"_qs, u"СССР-87654"_qs, u"списан"_qs, u"строка 1\nстрока 2"_qs},
        {QVariant(), u"б/н"_qs, QVariant(), QVariant(), QVariant(), u"без типа"_qs},
        {u"Ёрш-1"_qs, u"X'1"_qs, u"1"_qs, u"O'Hare 1_2 100%"_qs},
        {u"Ер-2"_qs, u"Y 1"_qs, u"2"_qs, u" СССР-1 "_qs},
        {u"Жук"_qs, u"Z1"_qs, u"3"_qs, u""_qs},
        {u"Tu-154"_qs, u"RA-85001"_qs, u"1"_qs, u"cccp-85001"_qs},
        {u"TU-154"_qs, u"RA-85002"_qs, u"2"_qs, u"RA-85002"_qs},
    };
}

}  // namespace

// Typically a test opens the register that init() builds, runs a query into a snapshot and, for
// writes, passes that snapshot back to the connection with a row index and the changed columns.
// The connection updates both the file and the snapshot, so the two are checked separately: the
// snapshot through its accessors, the file through QueryRows or QueryValue. Where two connections
// are open on path_, they stand for two programs sharing the register.
class TestSqliteEngine : public QObject {
    Q_OBJECT
private slots:
    void init();
    void modelList();
    void byModel_data();
    void byModel();
    void byHistory_data();
    void byHistory();
    void likeForms();
    void columnKinds();
    void declaredTypes_data();
    void declaredTypes();
    void updateWritesOnlyChangedFields();
    void insertGetsKeyBack();
    void changedKeyIsFollowed();
    void deleteRemovesStoredRow();
    void everyKindRoundTrips();
    void whichResultsCanBeChanged_data();
    void whichResultsCanBeChanged();
    void readOnlyConnection();
    void lostUpdateIsRefused_data();
    void lostUpdateIsRefused();
    void lockedRegisterIsReported();
    void engineErrorsAreTrimmed();
    void badFiles_data();
    void badFiles();
    void nameResolvedAgainstCurrentDirectory();
    void pipeIsRefusedWithoutWaiting();
    void untypedColumns_data();
    void untypedColumns();
    void registerStaysReadableByOtherPrograms();
    void storedFormsAreFoundAgain_data();
    void storedFormsAreFoundAgain();

private:
    // path_ lies inside this folder, so it is usable just as long as the pointer holds the folder;
    // replacing the pointer removes the old folder together with its register.
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

void TestSqliteEngine::init() {
    // Qt Test calls init() before each test function and again for each data row, so a write made
    // in one row cannot reach the next. The _data functions run before it and must not rely on
    // path_.
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = MakeRegister(dir_->path(), SampleRows());
}

// Distinct models in Russian alphabetical order, case variants once, the null model first.
void TestSqliteEngine::modelList() {
    auto db = OpenDatabase(path_);
    auto s = db->Execute(ModelListQuery(), {});
    QCOMPARE(s->ColumnCount(), 1);
    QCOMPARE(s->Columns()[0].name, u"producer"_qs);
    QVERIFY(!s->CanModify());
    const QStringList got = ColumnValues(*s, u"producer"_qs);
    // Nine rows shrink to seven entries, as the two spellings of Ан-2 and the two of Tu-154 merge.
    // The order is alphabetical and not by code point: Ё is U+0401 and would otherwise come before
    // Ан-2, whose А is U+0410.
    const QStringList expected{u"<null>"_qs, u"tu-154"_qs, u"ан-2"_qs, u"Ер-2"_qs, u"Ёрш-1"_qs, u"Жук"_qs, u"Як-40"_qs};
    QCOMPARE(got.size(), expected.size());
    // Which spelling stands for a merged model is left open, so the comparison ignores case.
    for (int i = 0; i < got.size(); ++i) QVERIFY2(got[i].compare(expected[i], Qt::CaseInsensitive) == 0, qPrintable(got[i]));
}

void TestSqliteEngine::byModel_data() {
    QTest::addColumn<QVariant>("model");
    QTest::addColumn<QStringList>("regs");
    QTest::newRow("as stored") << QVariant(u"Ан-2"_qs) << QStringList{u"СССР-07268"_qs, u"RA-40504"_qs};
    QTest::newRow("upper case") << QVariant(u"АН-2"_qs) << QStringList{u"СССР-07268"_qs, u"RA-40504"_qs};
    QTest::newRow("latin case") << QVariant(u"tu-154"_qs) << QStringList{u"RA-85001"_qs, u"RA-85002"_qs};
    // Case is folded but different letters are not: Ерш-1 does not find the stored Ёрш-1.
    QTest::newRow("yo is not ye") << QVariant(u"Ерш-1"_qs) << QStringList{};
    QTest::newRow("no such model") << QVariant(u"Ту-144"_qs) << QStringList{};
    // The fourth sample row has no model, yet a null parameter does not select it, in keeping with
    // SQL, where nothing equals null.
    QTest::newRow("null model finds nothing") << QVariant() << QStringList{};
    // The model travels as a named parameter, so its quotes stay part of the value. Pasted into
    // the SQL text, it would make the condition true for each row.
    QTest::newRow("quote is data") << QVariant(u"x' OR '1'='1"_qs) << QStringList{};
}

void TestSqliteEngine::byModel() {
    QFETCH(QVariant, model);
    QFETCH(QStringList, regs);
    auto db = OpenDatabase(path_);
    auto s = db->Execute(kItemsOfModelQuery, {{u"producer"_qs, model}});
    // The id plus the eight fields of a sample row. Tests that use fixed column numbers depend on
    // this count and order.
    QCOMPARE(s->ColumnCount(), 9);
    QCOMPARE(ColumnValues(*s, u"reg"_qs), regs);
    QVERIFY(s->CanModify());
    QCOMPARE(s->BaseTable(), u"items"_qs);
}

void TestSqliteEngine::byHistory_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("regs");
    QTest::newRow("cyrillic any case") << u"ссср"_qs
                                       << QStringList{u"СССР-07268"_qs, u"RA-40504"_qs, u"RA-87654"_qs, u"Y 1"_qs};
    QTest::newRow("latin any case") << u"CCCP"_qs << QStringList{u"RA-85001"_qs};
    // The empty text becomes %%, which matches an empty history but not a null one: eight of the
    // nine rows come back, Жук among them.
    QTest::newRow("empty finds every non-null")
        << u""_qs << QStringList{u"СССР-07268"_qs, u"RA-40504"_qs, u"RA-87654"_qs, u"X'1"_qs,
                                 u"Y 1"_qs,        u"Z1"_qs,       u"RA-85001"_qs, u"RA-85002"_qs};
    // Blanks are not trimmed: both ' СССР' and '1 ' match just the history ' СССР-1 '.
    QTest::newRow("leading blank counts") << u" СССР"_qs << QStringList{u"Y 1"_qs};
    QTest::newRow("trailing blank counts") << u"1 "_qs << QStringList{u"Y 1"_qs};
    // The text goes into LIKE unescaped, so its wildcards work: in СССР_4 the underscore takes the
    // hyphen of СССР-40504, and 07%RA spans '07268, RA' in the first row.
    QTest::newRow("underscore is one character") << u"СССР_4"_qs << QStringList{u"RA-40504"_qs};
    QTest::newRow("percent keeps its meaning") << u"07%RA"_qs << QStringList{u"СССР-07268"_qs};
    QTest::newRow("apostrophe") << u"O'h"_qs << QStringList{u"X'1"_qs};
    QTest::newRow("nothing found") << u"N12345"_qs << QStringList{};
}

void TestSqliteEngine::byHistory() {
    QFETCH(QString, text);
    QFETCH(QStringList, regs);
    auto db = OpenDatabase(path_);
    // The surrounding percent signs are added here; the query takes a finished pattern as its
    // parameter.
    auto s = db->Execute(kItemsByHistoryQuery, {{u"pattern"_qs, QVariant(u'%' + text + u'%')}});
    QCOMPARE(ColumnValues(*s, u"reg"_qs), regs);
}

// LIKE with an escape character, and with a pattern that changes from row to row.
void TestSqliteEngine::likeForms() {
    auto db = OpenDatabase(path_);
    // Here !% is a literal percent sign, so the pattern asks for a history ending in 100%, which
    // 'O'Hare 1_2 100%' does.
    auto s = db->Execute(u"select reg from items where reg_history like '%100!%' escape '!'"_qs, {});
    QCOMPARE(ColumnValues(*s, u"reg"_qs), QStringList{u"X'1"_qs});
    // Each row is matched against its own reg, so a pattern prepared for the first row and then
    // reused would give 1 and not 9.
    s = db->Execute(u"select count(*) from items where lower(reg) like reg"_qs, {});
    QCOMPARE(s->Value(0, 0), QVariant(qlonglong(9)));
    // LIKE takes a single escape character; two must surface as an engine error, not as an empty
    // result.
    QVERIFY(RaisesMessage<EEngineError>([&] { db->Execute(u"select * from items where reg like 'a' escape 'xy'"_qs, {}); }));
}

void TestSqliteEngine::columnKinds() {
    auto db = OpenDatabase(path_);
    auto s = db->Execute(kItemsOfModelQuery, {{u"producer"_qs, u"Ан-2"_qs}});
    const auto& c = s->Columns();
    QCOMPARE(c[0].kind, FieldKind::AutoInc);
    // The key column is flagged read-only, yet UpdateRow accepts a new id for it, as
    // changedKeyIsFollowed shows.
    QVERIFY(c[0].readOnly);
    QCOMPARE(c[1].kind, FieldKind::String);
    QCOMPARE(c[1].size, 50);
    QCOMPARE(c[4].size, 255);
    QCOMPARE(c[6].kind, FieldKind::Memo);
    QCOMPARE(c[7].kind, FieldKind::Date);
    QCOMPARE(c[8].kind, FieldKind::Integer);
    QCOMPARE(s->Value(0, 7), QVariant(QDate(1961, 4, 12)));
    QCOMPARE(s->Value(0, 8), QVariant(qlonglong(12)));
    // RowKey gives the stored id, not the position: row 1 is the item with id 2.
    QCOMPARE(s->RowKey(1), qint64(2));
}

void TestSqliteEngine::declaredTypes_data() {
    // A size is expected for text and binary types that state a length, while NUMERIC(10,2)
    // reports 0. Case and spacing in the type name do not count, as in 'nvarchar ( 20 )' and the
    // double blank of 'LONG  VARCHAR'.
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");
    QTest::newRow("varchar") << u"VARCHAR(50)"_qs << int(FieldKind::String) << 50;
    QTest::newRow("nvarchar lower") << u"nvarchar ( 20 )"_qs << int(FieldKind::String) << 20;
    QTest::newRow("text sized") << u"TEXT(10)"_qs << int(FieldKind::String) << 10;
    QTest::newRow("char") << u"CHAR(4)"_qs << int(FieldKind::FixedChar) << 4;
    QTest::newRow("text is ordinary text") << u"TEXT"_qs << int(FieldKind::String) << 0;
    QTest::newRow("varchar without length") << u"varchar"_qs << int(FieldKind::String) << 0;
    QTest::newRow("tinytext") << u"TINYTEXT"_qs << int(FieldKind::String) << 0;
    QTest::newRow("memo") << u"memo"_qs << int(FieldKind::Memo) << 0;
    QTest::newRow("longtext") << u"LONGTEXT"_qs << int(FieldKind::Memo) << 0;
    QTest::newRow("mediumtext") << u"MediumText"_qs << int(FieldKind::Memo) << 0;
    QTest::newRow("ntext") << u"NTEXT"_qs << int(FieldKind::Memo) << 0;
    QTest::newRow("clob") << u"CLOB"_qs << int(FieldKind::Memo) << 0;
    QTest::newRow("nclob") << u"NCLOB"_qs << int(FieldKind::Memo) << 0;
    QTest::newRow("long varchar") << u"LONG  VARCHAR"_qs << int(FieldKind::Memo) << 0;
    // An unfamiliar type name still gets a kind from the pieces in it: LONGUNITEXT becomes Memo,
    // and further down MEDIUMINT becomes Largeint and VARYINGCHAR becomes String.
    QTest::newRow("unknown long text") << u"LONGUNITEXT"_qs << int(FieldKind::Memo) << 0;
    QTest::newRow("character large object") << u"CHARACTER LARGE OBJECT"_qs << int(FieldKind::Memo) << 0;
    QTest::newRow("tinyint") << u"TINYINT"_qs << int(FieldKind::Word) << 0;
    QTest::newRow("smallint") << u"SMALLINT"_qs << int(FieldKind::Smallint) << 0;
    QTest::newRow("integer") << u"INTEGER"_qs << int(FieldKind::Integer) << 0;
    QTest::newRow("long") << u"LONG"_qs << int(FieldKind::Integer) << 0;
    QTest::newRow("bigint") << u"BIGINT"_qs << int(FieldKind::Largeint) << 0;
    QTest::newRow("counter") << u"COUNTER"_qs << int(FieldKind::AutoInc) << 0;
    QTest::newRow("double") << u"DOUBLE"_qs << int(FieldKind::Float) << 0;
    QTest::newRow("currency") << u"CURRENCY"_qs << int(FieldKind::Currency) << 0;
    QTest::newRow("numeric") << u"NUMERIC(10,2)"_qs << int(FieldKind::BCD) << 0;
    QTest::newRow("yesno") << u"YESNO"_qs << int(FieldKind::Boolean) << 0;
    QTest::newRow("date") << u"DATE"_qs << int(FieldKind::Date) << 0;
    QTest::newRow("time") << u"TIME"_qs << int(FieldKind::Time) << 0;
    QTest::newRow("timestamp") << u"TIMESTAMP"_qs << int(FieldKind::DateTime) << 0;
    QTest::newRow("binary") << u"BINARY(16)"_qs << int(FieldKind::Bytes) << 16;
    QTest::newRow("varbinary") << u"VARBINARY(8)"_qs << int(FieldKind::VarBytes) << 8;
    QTest::newRow("longbinary") << u"LONGBINARY"_qs << int(FieldKind::Blob) << 0;
    QTest::newRow("guid") << u"GUID"_qs << int(FieldKind::Guid) << 0;
    QTest::newRow("unknown with int") << u"MEDIUMINT"_qs << int(FieldKind::Largeint) << 0;
    QTest::newRow("unknown with char") << u"VARYINGCHAR"_qs << int(FieldKind::String) << 0;
}

void TestSqliteEngine::declaredTypes() {
    QFETCH(QString, type);
    QFETCH(int, kind);
    QFETCH(int, size);
    ColumnInfo c;
    // The result tells whether the type name gave a kind; columns that have no type name are
    // covered by untypedColumns.
    QVERIFY(KindFromDeclaredType(type, c));
    QCOMPARE(int(c.kind), kind);
    QCOMPARE(c.size, size);
}

void TestSqliteEngine::updateWritesOnlyChangedFields() {
    auto db = OpenDatabase(path_);
    auto s = db->Execute(kItemsOfModelQuery, {{u"producer"_qs, u"Як-40"_qs}});
    const int comment = ColumnIndex(*s, u"comment"_qs), state = ColumnIndex(*s, u"state"_qs);
    // Another column changed by another program meanwhile is not overwritten by a stale value
    // because only the changed columns are sent; the row guard still notices the change.
    db->UpdateRow(*s, 0, {{comment, u"Новый"_qs}, {ColumnIndex(*s, u"seats"_qs), qlonglong(32)}});
    // UpdateRow also puts the new value into the snapshot, so no second query is needed to see it.
    QCOMPARE(s->Value(0, comment), QVariant(u"Новый"_qs));
    QCOMPARE(s->Value(0, state), QVariant(u"списан"_qs));
    const auto rows = QueryRows(path_, u"select comment, state, seats, reg from items where id = 3"_qs);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0], QVariant(u"Новый"_qs));
    QCOMPARE(rows[0][1], QVariant(u"списан"_qs));
    QCOMPARE(rows[0][2], QVariant(qlonglong(32)));
    // A second change of the same row is guarded by the values the first one wrote.
    db->UpdateRow(*s, 0, {{comment, QVariant()}});
    // An invalid QVariant is stored as NULL, and NULL is read back as an invalid QVariant. An
    // empty string would be valid, so this check tells the two apart.
    QVERIFY(!QueryValue(path_, u"select comment from items where id = 3"_qs).isValid());
    auto fresh = OpenDatabase(path_)->Execute(kItemsOfModelQuery, {{u"producer"_qs, u"Як-40"_qs}});
    QVERIFY(fresh->IsNull(0, comment));
}

void TestSqliteEngine::insertGetsKeyBack() {
    auto db = OpenDatabase(path_);
    auto s = db->Execute(kItemsOfModelQuery, {{u"producer"_qs, u"Ан-2"_qs}});
    const int producer = ColumnIndex(*s, u"producer"_qs), built = ColumnIndex(*s, u"built"_qs);
    // The second argument is a place in the snapshot, not a key: the new row goes between the two
    // Ан-2 rows, making three. The file held ids 1 to 9, so the new row gets 10.
    db->InsertRow(*s, 1, {{producer, u"Ан-2"_qs}, {ColumnIndex(*s, u"reg"_qs), u"СССР-01"_qs}, {built, QDate(1970, 1, 2)}});
    QCOMPARE(s->RowCount(), 3);
    QCOMPARE(s->RowKey(1), qint64(10));
    // The assigned key shows up in the id column as well as in RowKey, although no id was among
    // the values given.
    QCOMPARE(s->Value(1, 0), QVariant(qlonglong(10)));
    QCOMPARE(s->Value(1, built), QVariant(QDate(1970, 1, 2)));
    QVERIFY(s->IsNull(1, ColumnIndex(*s, u"comment"_qs)));
    const auto rows = QueryRows(path_, u"select id, reg, built from items where reg = 'СССР-01'"_qs);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0], QVariant(qlonglong(10)));
    // Dates are stored as ISO text, which is why this raw read gives a string where the snapshot
    // gives a QDate.
    QCOMPARE(rows[0][2], QVariant(u"1970-01-02"_qs));
    // The inserted row can be changed at once, found by the key it got back.
    db->UpdateRow(*s, 1, {{ColumnIndex(*s, u"state"_qs), u"новый"_qs}});
    QCOMPARE(QueryValue(path_, u"select state from items where id = 10"_qs), QVariant(u"новый"_qs));
}

// A row whose key column was changed is found by its new key: its next change is written, not
// refused as changed elsewhere.
void TestSqliteEngine::changedKeyIsFollowed() {
    auto db = OpenDatabase(path_);
    auto s = db->Execute(kItemsOfModelQuery, {{u"producer"_qs, u"Як-40"_qs}});
    const int id = ColumnIndex(*s, u"id"_qs), state = ColumnIndex(*s, u"state"_qs);
    // The row is looked up by its old key 3. The snapshot must then take over 30, or the next
    // change would look for a row that no longer exists.
    db->UpdateRow(*s, 0, {{id, qlonglong(30)}});
    QCOMPARE(s->RowKey(0), qint64(30));
    db->UpdateRow(*s, 0, {{state, u"восстановлен"_qs}});
    QCOMPARE(QueryValue(path_, u"select state from items where id = 30"_qs), QVariant(u"восстановлен"_qs));
    QVERIFY(QueryRows(path_, u"select * from items where id = 3"_qs).empty());
}

void TestSqliteEngine::deleteRemovesStoredRow() {
    auto db = OpenDatabase(path_);
    auto s = db->Execute(kItemsOfModelQuery, {{u"producer"_qs, u"ан-2"_qs}});
    // The query finds ids 1 and 2; once row 0 is gone, the row with id 2 moves up to index 0. Code
    // that deletes several rows must allow for this shift.
    db->DeleteRow(*s, 0);
    QCOMPARE(s->RowCount(), 1);
    QCOMPARE(s->RowKey(0), qint64(2));
    QVERIFY(QueryRows(path_, u"select * from items where id = 1"_qs).empty());
    QCOMPARE(QueryValue(path_, u"select count(*) from items"_qs), QVariant(qlonglong(8)));
}

// A row of every kind is found again by its guard after being read, in each stored form.
void TestSqliteEngine::everyKindRoundTrips() {
    // Raw SQL puts odd forms into the file that the engine's own write-back would not produce. The
    // second row has a date with a midnight time, the time 9:7, a word as a DATETIME and 2 as a
    // BOOLEAN.
    QVERIFY(tv::test::ExecSql(
        path_,
        u"CREATE TABLE kinds(k INTEGER PRIMARY KEY, d DATE, t TIME, dt DATETIME, b BOOLEAN, f DOUBLE,"
        " m CURRENCY, n NUMERIC(10,2), g BLOB, w TINYINT, x VARCHAR(5), note TEXT);"
        "INSERT INTO kinds VALUES (1, '1961-04-12', '09:07:00', '1961-04-12T09:07:00.250', 1, 0.1, 12.5, 3.5,"
        " x'00ff', 255, 'abc', NULL);"
        "INSERT INTO kinds VALUES (2, '1961-04-12 00:00:00', '9:7', 'soon', 2, 1e300, -1, '0.10', x'', 0, '', 'z')"_qs));
    auto db = OpenDatabase(path_);
    auto s = db->Execute(u"select * from kinds order by k"_qs, {});
    QVERIFY(s->CanModify());
    QCOMPARE(s->Columns()[1].kind, FieldKind::Date);
    QCOMPARE(s->Value(0, 3), QVariant(QDateTime(QDate(1961, 4, 12), QTime(9, 7, 0, 250))));
    QCOMPARE(s->Value(0, 4), QVariant(true));
    // The explicit length of 2 is needed because the first byte is zero and would otherwise end
    // the literal at once.
    QCOMPARE(s->Value(0, 8), QVariant(QByteArray("\0\xff", 2)));
    QCOMPARE(s->Value(1, 3), QVariant(u"soon"_qs));  // not a date: kept as stored
    // Counted from 0, after k, d, t, dt, b, f, m, n, g, w and x.
    const int note = 11;
    db->UpdateRow(*s, 0, {{note, u"first"_qs}});
    // Only three columns change in this row, but finding it must cope with the odd forms it holds
    // elsewhere, such as 'soon' and the empty blob.
    db->UpdateRow(*s, 1, {{note, u"second"_qs}, {1, QDate(2000, 1, 31)}, {2, QTime(23, 59, 58)}});
    QCOMPARE(QueryRows(path_, u"select note, d, t from kinds order by k"_qs),
             (std::vector<std::vector<QVariant>>{{u"first"_qs, u"1961-04-12"_qs, u"09:07:00"_qs},
                                                 {u"second"_qs, u"2000-01-31"_qs, u"23:59:58"_qs}}));
    QCOMPARE(s->Value(1, 1), QVariant(QDate(2000, 1, 31)));
    // The later row goes first, so row 0 keeps its index. Both rows must now be found by the
    // values written above.
    db->DeleteRow(*s, 1);
    db->DeleteRow(*s, 0);
    QVERIFY(QueryRows(path_, u"select * from kinds"_qs).empty());
}

// Rows can be changed only where each stands for one stored row found by its rowid.
void TestSqliteEngine::whichResultsCanBeChanged_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("canModify");
    QTest::newRow("rowid key") << u"select * from items"_qs << true;
    QTest::newRow("without rowid") << u"select * from plain_key"_qs << false;
    // SQLite gives this table a hidden rowid, but without a declared INTEGER PRIMARY KEY the
    // result has no column that carries it.
    QTest::newRow("no declared key") << u"select * from no_key"_qs << false;
    QTest::newRow("two-column key") << u"select * from pair_key"_qs << false;
    // The table has a usable key, but a result without the id column has nothing to find the
    // stored row by.
    QTest::newRow("key not selected") << u"select reg from items"_qs << false;
    QTest::newRow("join") << u"select i.*, n.v from items i join no_key n on n.v = i.id"_qs << false;
}

void TestSqliteEngine::whichResultsCanBeChanged() {
    QFETCH(QString, sql);
    QFETCH(bool, canModify);
    QVERIFY(tv::test::ExecSql(
        path_,
        u"CREATE TABLE plain_key(k INTEGER PRIMARY KEY, v TEXT) WITHOUT ROWID;"
        "CREATE TABLE no_key(v INTEGER); CREATE TABLE pair_key(a INTEGER, b INTEGER, PRIMARY KEY (a, b));"
        "INSERT INTO plain_key VALUES (1, 'x'); INSERT INTO no_key VALUES (1); INSERT INTO pair_key VALUES (1, 2)"_qs));
    auto s = OpenDatabase(path_)->Execute(sql, {});
    // An empty result would prove little. The join has its one row because no_key holds 1, which
    // is also the id of the first item.
    QVERIFY(s->RowCount() > 0);
    QCOMPARE(s->CanModify(), canModify);
}

void TestSqliteEngine::readOnlyConnection() {
    auto db = SqliteConnection::OpenFile(path_, 5);
    // Set before Execute, so the snapshot reports that it cannot be changed, although the same
    // query gives a changeable one on an ordinary connection.
    db->SetReadOnly(true);
    auto s = db->Execute(kItemsOfModelQuery, {{u"producer"_qs, u"Як-40"_qs}});
    QVERIFY(!s->CanModify());
    QVERIFY(ErrorOf<EEngineError>([&] {
                db->UpdateRow(*s, 0, {{1, u"x"_qs}});
            }).startsWith(u"Current Recordset does not support updating"_qs));
    QVERIFY(RaisesMessage<EEngineError>([&] { db->DeleteRow(*s, 0); }));
    // A refused delete must leave the row in the snapshot and all nine rows in the file.
    QCOMPARE(s->RowCount(), 1);
    QCOMPARE(QueryValue(path_, u"select count(*) from items"_qs), QVariant(qlonglong(9)));
}

// Another program changed or deleted the stored row after it was read: the write is refused,
// the other change is kept and the snapshot is as before.
void TestSqliteEngine::lostUpdateIsRefused_data() {
    QTest::addColumn<QString>("otherChange");
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("message");
    const QString upd = u"Row cannot be located for updating. Some values may have been changed since it was last read"_qs;
    const QString del = u"Row cannot be located for deleting. Some values may have been changed since it was last read"_qs;
    // The test itself writes comment, so a guard on the written column alone would miss this
    // change to state.
    QTest::newRow("other column changed") << u"update items set state = 'угнан' where id = 3"_qs << false << upd;
    // The guard compares exactly: a difference in case counts here, although the model and history
    // searches ignore case.
    QTest::newRow("only case changed") << u"update items set reg = 'ra-87654' where id = 3"_qs << false << upd;
    // The serial of id 4 is null in the sample rows; null and the empty string must count as
    // different values.
    QTest::newRow("null made empty") << u"update items set serial = '' where id = 4"_qs << false << upd;
    QTest::newRow("row deleted") << u"delete from items where id = 3"_qs << false << upd;
    QTest::newRow("delete after change") << u"update items set comment = 'x' where id = 3"_qs << true << del;
}

void TestSqliteEngine::lostUpdateIsRefused() {
    QFETCH(QString, otherChange);
    QFETCH(bool, deleting);
    QFETCH(QString, message);
    auto mine = OpenDatabase(path_);
    auto s = mine->Execute(u"select * from items where id in (3, 4) order by id"_qs, {});
    // The query returns id 3 as row 0 and id 4 as row 1, so the row to write is picked from the
    // text of the other change.
    const int row = otherChange.contains(u"id = 4") ? 1 : 0;
    const int comment = ColumnIndex(*s, u"comment"_qs);
    const QVariant before = s->Value(row, comment);
    auto other = SqliteConnection::OpenFile(path_, 5);
    // This must come after the snapshot is read and before the write below, as that order is what
    // makes the snapshot stale.
    other->Exec(otherChange);
    const QString error = ErrorOf<EEngineError>([&] {
        if (deleting) mine->DeleteRow(*s, row);
        else mine->UpdateRow(*s, row, {{comment, u"моё"_qs}});
    });
    QCOMPARE(error, message);
    // Both rows stay in the snapshot, even where the other connection has deleted the stored one.
    QCOMPARE(s->RowCount(), 2);
    QCOMPARE(s->Value(row, comment), before);
    const auto stored = QueryRows(path_, u"select comment from items where comment = 'моё'"_qs);
    QVERIFY(stored.empty());
}

void TestSqliteEngine::lockedRegisterIsReported() {
    auto mine = SqliteConnection::OpenFile(path_, 1);
    auto s = mine->Execute(kItemsOfModelQuery, {{u"producer"_qs, u"Як-40"_qs}});
    auto other = SqliteConnection::OpenFile(path_, 1);
    // The exclusive transaction keeps the first connection from reading as well as writing, so
    // both the update and the plain query below fail until COMMIT.
    other->Exec(u"BEGIN EXCLUSIVE; update items set state = 'x' where id = 1"_qs);
    const int state = ColumnIndex(*s, u"state"_qs);
    QCOMPARE(ErrorOf<EEngineError>([&] { mine->UpdateRow(*s, 0, {{state, u"y"_qs}}); }), u"database is locked"_qs);
    // The failed write must not leave its new value in the snapshot.
    QCOMPARE(s->Value(0, state), QVariant(u"списан"_qs));
    QCOMPARE(ErrorOf<EEngineError>([&] { mine->Execute(ModelListQuery(), {}); }), u"database is locked"_qs);
    other->Exec(u"COMMIT"_qs);
    // The snapshot read before the lock still serves: the other connection changed id 1, while
    // this row is id 3, so its guard matches.
    mine->UpdateRow(*s, 0, {{state, u"y"_qs}});
    QCOMPARE(QueryRows(path_, u"select state from items where id in (1, 3) order by id"_qs),
             (std::vector<std::vector<QVariant>>{{u"x"_qs}, {u"y"_qs}}));
}

void TestSqliteEngine::engineErrorsAreTrimmed() {
    auto db = OpenDatabase(path_);
    // An unknown column is reported together with its table, not in SQLite's own 'no such column'
    // wording, while the missing table below keeps SQLite's message with nothing around it.
    QCOMPARE(ErrorOf<EEngineError>([&] { db->Execute(u"select nosuch from items"_qs, {}); }), u"The table 'items' has no column 'nosuch'"_qs);
    QCOMPARE(ErrorOf<EEngineError>([&] { db->Execute(u"select * from nothere"_qs, {}); }), u"no such table: nothere"_qs);
    auto s = db->Execute(ModelListQuery(), {});
    // An entry of the model list can stand for several stored rows, so it cannot be written; the
    // call must raise and not quietly do nothing.
    QVERIFY(RaisesMessage<EEngineError>([&] { db->UpdateRow(*s, 0, {{0, u"x"_qs}}); }));
}

void TestSqliteEngine::badFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("messageStart");
    // The start of the message tells three cases apart: no known database format, a recognised but
    // unsupported one, and an SQLite file that cannot be opened. SQLite by itself takes an empty
    // file for a new, empty database, so the engine has to refuse that case on its own.
    QTest::newRow("empty") << QByteArray() << u"Unrecognized database format '"_qs;
    QTest::newRow("text") << QByteArray("producer,reg\nАн-2,СССР-1\n") << u"Unrecognized database format '"_qs;
    QTest::newRow("random") << QByteArray::fromHex("8f3a2b1c9d4e5f60718293a4b5c6d7e8f9")
                            << u"Unrecognized database format '"_qs;
    // A 64-byte file: four leading bytes, then the 15 characters of 'Standard Jet DB' from offset
    // 4, and zeros after them. Both replacements are as long as what they replace, so the offsets
    // and the total length hold.
    QByteArray jet3(0x40, '\0');
    jet3.replace(0, 4, QByteArray("\x00\x01\x00\x00", 4)).replace(4, 15, "Standard Jet DB");
    QTest::newRow("jet 3") << jet3 << u"Unsupported database format '"_qs;
    // The length is given because the literal contains zero bytes: 16 for the signature with its
    // terminator, then 4 more. A full SQLite header takes 100 bytes, so this file begins correctly
    // but cannot be used.
    QTest::newRow("sqlite header only") << QByteArray("SQLite format 3\0\x10\x00\x01\x01", 20)
                                        << u"Cannot open database '"_qs;
}

void TestSqliteEngine::badFiles() {
    QFETCH(QByteArray, content);
    QFETCH(QString, messageStart);
    // The name stays the same for each content, so the differing messages come from the bytes and
    // not from the extension.
    const QString path = dir_->filePath(u"bad.mdb"_qs);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    // Closing flushes the buffered bytes, so OpenDatabase sees the complete content.
    f.close();
    const QString error = ErrorOf<EEngineError>([&] { OpenDatabase(path); });
    QVERIFY2(error.startsWith(messageStart), qPrintable(error));
    QVERIFY2(error.contains(path), qPrintable(error));
}

void TestSqliteEngine::nameResolvedAgainstCurrentDirectory() {
    const QString previous = QDir::currentPath();
    // The current directory belongs to the whole process, so the old one is kept and put back at
    // the end, before init() removes this folder for the next test.
    QVERIFY(QDir::setCurrent(dir_->path()));
    auto db = OpenDatabase(u"merovane.mdb"_qs);
    QCOMPARE(db->Execute(u"select count(*) from items"_qs, {})->Value(0, 0), QVariant(qlonglong(9)));
    const QString missing = ErrorOf<EEngineError>([] { OpenDatabase(u"nothere.mdb"_qs); });
    // The report gives the full path, although the caller passed a bare name.
    QCOMPARE(missing, u"Could not find file '%1'"_qs.arg(QDir(dir_->path()).absoluteFilePath(u"nothere.mdb"_qs)));
    QVERIFY(ErrorOf<EEngineError>([&] { OpenDatabase(dir_->path()); }).contains(dir_->path()));
    QDir::setCurrent(previous);
}

// A named pipe in place of the register would block a reader for ever; it is refused at once.
void TestSqliteEngine::pipeIsRefusedWithoutWaiting() {
    const QString path = dir_->filePath(u"pipe.mdb"_qs);
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Nothing opens the pipe for writing, so an engine that tried to read it first would hang here
    // and not fail.
    QCOMPARE(ErrorOf<EEngineError>([&] { OpenDatabase(path); }), u"'%1' is not a database file"_qs.arg(path));
}

// A column without a declared type gets its kind from its first value that is not null.
void TestSqliteEngine::untypedColumns_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariantList>("values");
    QTest::newRow("count") << u"select count(*) from items"_qs << int(FieldKind::Largeint) << QVariantList{qlonglong(9)};
    // The 5 decides the kind; the later 'x' is still returned as text, neither converted nor
    // dropped.
    QTest::newRow("null first") << u"select null as v union all select 5 union all select 'x'"_qs << int(FieldKind::Largeint)
                                << QVariantList{QVariant(), qlonglong(5), u"x"_qs};
    QTest::newRow("fraction after nulls") << u"select null as v union all select null union all select 2.5"_qs
                                          << int(FieldKind::Float) << QVariantList{QVariant(), QVariant(), 2.5};
    // With no value to judge by, the kind falls back to Memo.
    QTest::newRow("only nulls") << u"select null as v"_qs << int(FieldKind::Memo) << QVariantList{QVariant()};
    // The GROUP BY matters: without it max() would give one row holding null, not an empty result.
    QTest::newRow("no rows") << u"select max(id) + 1 as v from items where id < 0 group by id"_qs << int(FieldKind::Memo)
                             << QVariantList{};
    QTest::newRow("text") << u"select reg || '!' as v from items where id = 4"_qs << int(FieldKind::Memo)
                          << QVariantList{u"б/н!"_qs};
}

void TestSqliteEngine::untypedColumns() {
    QFETCH(QString, sql);
    QFETCH(int, kind);
    QFETCH(QVariantList, values);
    auto s = OpenDatabase(path_)->Execute(sql, {});
    QCOMPARE(int(s->Columns()[0].kind), kind);
    QVERIFY(s->Columns()[0].readOnly);
    QVERIFY(!s->CanModify());
    QVariantList got;
    for (int r = 0; r < s->RowCount(); ++r) got << s->Value(r, 0);
    QCOMPARE(got, values);
}

// After every kind of write-back the file is sound for any SQLite program, which sees the
// rows as written (its own NOCASE is ASCII-only, so it finds Cyrillic text by exact case).
void TestSqliteEngine::registerStaysReadableByOtherPrograms() {
    auto db = OpenDatabase(path_);
    auto s = db->Execute(kItemsOfModelQuery, {{u"producer"_qs, u"ан-2"_qs}});
    const int producer = ColumnIndex(*s, u"producer"_qs);
    // The rows are ids 1 and 2. The insert at 0 pushes them down, giving 10, 1, 2, so deleting row
    // 2 removes id 2 and leaves 1 and 10 under the new model name.
    db->UpdateRow(*s, 0, {{producer, u"Ан-2М"_qs}});
    // At about 200,000 bytes the comment exceeds SQLite's largest page size of 65,536, so it
    // spills over several pages, which the integrity check then covers too.
    db->InsertRow(*s, 0, {{producer, u"Ан-2М"_qs}, {ColumnIndex(*s, u"comment"_qs), QString(100000, u'ж')}});
    db->DeleteRow(*s, 2);
    QCOMPARE(QueryRows(path_, u"pragma integrity_check"_qs), (std::vector<std::vector<QVariant>>{{u"ok"_qs}}));
    // SQLite's length counts characters: 6 for первый, which id 1 kept, and 100000 for the
    // inserted text, though ж takes two bytes.
    QCOMPARE(QueryRows(path_, u"select id, length(comment) from items where producer = 'Ан-2М' order by id"_qs),
             (std::vector<std::vector<QVariant>>{{qlonglong(1), qlonglong(6)}, {qlonglong(10), qlonglong(100000)}}));
    QVERIFY(QueryRows(path_, u"select * from items where id = 2"_qs).empty());
}

// Whatever form another program stored a value in, the row is found again by the values read
// from it, and a change of another column leaves the value exactly as it was stored.
void TestSqliteEngine::storedFormsAreFoundAgain_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("literal");
    QTest::newRow("text in integer") << u"INTEGER"_qs << u"'12a'"_qs;
    QTest::newRow("fraction in integer") << u"INTEGER"_qs << u"2.5"_qs;
    // The largest signed 64-bit value. Passing through a double would round it up to
    // 9223372036854775808, and the row would not be found again.
    QTest::newRow("huge integer") << u"BIGINT"_qs << u"9223372036854775807"_qs;
    QTest::newRow("integer in float") << u"DOUBLE"_qs << u"3"_qs;
    QTest::newRow("text in float") << u"FLOAT"_qs << u"'n/a'"_qs;
    QTest::newRow("integer in currency") << u"CURRENCY"_qs << u"12"_qs;
    QTest::newRow("long decimal") << u"NUMERIC(20,4)"_qs << u"'12345678901234.5678'"_qs;
    QTest::newRow("text in decimal") << u"DECIMAL(5,2)"_qs << u"'x'"_qs;
    QTest::newRow("yes as text") << u"BOOLEAN"_qs << u"'True'"_qs;
    // A guard that wrote true as 1 would not match a stored 7.
    QTest::newRow("yes as 7") << u"YESNO"_qs << u"7"_qs;
    QTest::newRow("date as number") << u"DATE"_qs << u"2437402"_qs;
    QTest::newRow("date with time") << u"DATE"_qs << u"'1961-04-12 10:00:00'"_qs;
    QTest::newRow("date with T") << u"DATETIME"_qs << u"'1961-04-12T10:00:00'"_qs;
    // February has no 30th, so this text cannot become a date, yet it must still serve to find the
    // row.
    QTest::newRow("impossible date") << u"DATE"_qs << u"'1961-02-30'"_qs;
    QTest::newRow("time with fraction") << u"TIME"_qs << u"'10:00:00.5'"_qs;
    QTest::newRow("guid") << u"GUID"_qs << u"'{00000000-0000-0000-0000-000000000001}'"_qs;
    QTest::newRow("blob in text") << u"VARCHAR(10)"_qs << u"x'41d0af'"_qs;
    QTest::newRow("text in blob") << u"BLOB"_qs << u"'abc'"_qs;
    QTest::newRow("number in blob") << u"LONGBINARY"_qs << u"42"_qs;
    QTest::newRow("empty text") << u"MEMO"_qs << u"''"_qs;
    QTest::newRow("trailing blanks") << u"VARCHAR(10)"_qs << u"'a  '"_qs;
}

void TestSqliteEngine::storedFormsAreFoundAgain() {
    QFETCH(QString, type);
    QFETCH(QString, literal);
    // Passing both strings to one arg call fills %1 and %2 in a single pass. The literal need not
    // suit the declared type: SQLite converts it by column affinity where it can and otherwise
    // stores it as given.
    QVERIFY(tv::test::ExecSql(path_,
                              u"CREATE TABLE odd(k INTEGER PRIMARY KEY, v %1, note TEXT);"
                              "INSERT INTO odd VALUES (1, %2, NULL)"_qs.arg(type, literal)));
    // Taken after the insert, as SQLite may convert on the way in: 3 in a DOUBLE column is stored
    // as 3.0. typeof gives the storage class and quote the exact literal, so even a rewrite from
    // integer to real would show.
    const auto before = QueryRows(path_, u"select typeof(v), quote(v) from odd"_qs);
    auto db = OpenDatabase(path_);
    auto s = db->Execute(u"select * from odd"_qs, {});
    // ErrorOf gives 'no exception' when the call raises nothing, so a refused write shows its own
    // message in the failed comparison. Column 2 is note, after k and v.
    QCOMPARE(ErrorOf<EEngineError>([&] { db->UpdateRow(*s, 0, {{2, u"changed"_qs}}); }), u"no exception"_qs);
    QCOMPARE(QueryRows(path_, u"select typeof(v), quote(v) from odd"_qs), before);
    QCOMPARE(QueryValue(path_, u"select note from odd"_qs), QVariant(u"changed"_qs));
    // The row now holds the changed note, so this delete also checks that the snapshot followed
    // the update before it.
    QCOMPARE(ErrorOf<EEngineError>([&] { db->DeleteRow(*s, 0); }), u"no exception"_qs);
    QVERIFY(QueryRows(path_, u"select * from odd"_qs).empty());
}

// A QCoreApplication is enough, as nothing here opens a window, so the tests need no display.
QTEST_GUILESS_MAIN(TestSqliteEngine)
#include "test_sqlite_engine.moc"
