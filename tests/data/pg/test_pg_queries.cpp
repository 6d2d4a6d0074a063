// The register's three queries on the PostgreSQL engine give what the SQLite engine gives on
// the same rows (rows, order, values, field kinds), on databases under the C collation, the
// C.UTF-8 locale and ICU's Russian collation: the answers never follow the server's collation.
#include "data/engine/Engine.h"
#include "data/pg/PgProducerIndex.h"
#include "data/pg/support/PgRegister.h"
#include "main/RegisterQueries.h"
#include "support/FormCommands.h"
#include "support/SnapshotColumns.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tv;
using namespace tv::test;

namespace {

// producer, reg, serial, reg_history, state, comment, built, seats
std::vector<RowSpec> Rows() {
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
        {u"ёж"_qs, u"E1"_qs, u"4"_qs, u"ЁЖ-1"_qs, QVariant(), QVariant(), QDate(2001, 1, 1), 0},
        {u"Ежик"_qs, u"E2"_qs, u"5"_qs, u"ежик"_qs},
        {u"\u212Aa-26"_qs, u"K1"_qs, u"6"_qs, u"\u212A-26"_qs},  // KELVIN SIGN
        {u"ka-26"_qs, u"K2"_qs, u"7"_qs, u"k-26"_qs},
        {u"Σίγμα"_qs, u"S1"_qs, u"8"_qs, u"ΣΊΓΜΑ ς"_qs},
        {u"σίγμα"_qs, u"S2"_qs, u"9"_qs, u"σίγμα σ"_qs},
        {u"a\\b"_qs, u"B1"_qs, u"10"_qs, u"[a-z]* .^$ \\d"_qs},
        {u"abc"_qs, u"A1"_qs, u"11"_qs, u"ABC"_qs},
        {u"ABC "_qs, u"A2"_qs, u"12"_qs, u"abc "_qs},
    };
}

// Every column's name, kind and size, then every row's values: what a data set would show.
QStringList Dump(const Snapshot& s) {
    QStringList out;
    for (const ColumnInfo& c : s.Columns())
        out << QStringLiteral("%1 kind %2 size %3").arg(c.name).arg(int(c.kind)).arg(c.size);
    for (int r = 0; r < s.RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < s.ColumnCount(); ++c)
            cells << (s.IsNull(r, c) ? u"<null>"_qs : s.Value(r, c).toString() + u':' + s.Value(r, c).typeName());
        out << cells.join(u'|');
    }
    return out;
}

}  // namespace

class TestPgQueries : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sameAnswersAsSqlite_data();
    void sameAnswersAsSqlite();
    void producerIndexAnswersTheBrowse();
    void manyBatchesArriveWholeInKeyOrder();

private:
    QTemporaryDir dir_;
    QString sqlite_;
    std::vector<std::unique_ptr<PgTestDatabase>> dbs_;
    QMap<QString, QString> links_;  // engine name -> link file
};

void TestPgQueries::initTestCase() {
    QVERIFY2(PgTestServerKnown(), qPrintable(PgTestServerMissing()));
    QDir(dir_.path()).mkdir(u"sqlite"_qs);
    sqlite_ = MakeRegister(dir_.filePath(u"sqlite"_qs), Rows());
    const QList<std::pair<QString, QString>> collations{
        {u"pg C"_qs, u"LC_COLLATE 'C' LC_CTYPE 'C'"_qs},
        {u"pg C.UTF-8"_qs, u"LOCALE 'C.UTF-8'"_qs},
        {u"pg ICU ru-RU"_qs, u"LOCALE_PROVIDER icu ICU_LOCALE 'ru-RU' LOCALE 'C.UTF-8'"_qs},
        {u"pg ICU ru-RU, producer index"_qs, u"LOCALE_PROVIDER icu ICU_LOCALE 'ru-RU' LOCALE 'C.UTF-8'"_qs},
    };
    for (const auto& [name, options] : collations) {
        auto db = std::make_unique<PgTestDatabase>(u"queries"_qs, options);
        QVERIFY2(db->Error().isEmpty(), qPrintable(db->Error()));
        const QString loaded = LoadPgItems(*db, Rows());
        QVERIFY2(loaded.isEmpty(), qPrintable(loaded));
        if (name.endsWith(u"index"_qs)) QCOMPARE(db->Exec(PgProducerIndexSql(u"public"_qs, u"items"_qs)), QString());
        const QString sub = QString(name).replace(u' ', u'_');
        QDir(dir_.path()).mkdir(sub);
        links_[name] = WriteLink(dir_.filePath(sub), db->Uri());
        dbs_.push_back(std::move(db));
    }
}

void TestPgQueries::sameAnswersAsSqlite_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariant>("param");
    struct Case {
        const char* name;
        QString sql;
        QVariant param;
    };
    const QString byModel = kItemsOfModelQuery, byHistory = kItemsByHistoryQuery;
    const std::vector<Case> cases{
        {"model list", ModelListQuery(), {}},
        {"model as stored", byModel, u"Ан-2"_qs},
        {"model in capitals", byModel, u"АН-2"_qs},
        {"model latin case", byModel, u"tu-154"_qs},
        {"yo is not ye", byModel, u"Ерш-1"_qs},
        {"yo in capitals", byModel, u"ЁЖ"_qs},
        {"kelvin sign is k", byModel, u"KA-26"_qs},
        {"final sigma", byModel, u"ΣΊΓΜΑ"_qs},
        {"trailing blank", byModel, u"abc "_qs},
        {"backslash", byModel, u"A\\B"_qs},
        {"no such model", byModel, u"Ту-144"_qs},
        {"null model", byModel, QVariant()},
        {"quote is data", byModel, u"x' OR '1'='1"_qs},
        {"search cyrillic any case", byHistory, u"%ссср%"_qs},
        {"search latin any case", byHistory, u"%CCCP%"_qs},
        {"empty search", byHistory, u"%%"_qs},
        {"leading blank", byHistory, u"% СССР%"_qs},
        {"underscore", byHistory, u"%СССР_4%"_qs},
        {"percent inside", byHistory, u"%07%RA%"_qs},
        {"literal percent", byHistory, u"%100%%"_qs},
        {"apostrophe", byHistory, u"%O'h%"_qs},
        {"regex characters are text", byHistory, u"%[A-Z]* .^$ \\D%"_qs},
        {"sigma forms", byHistory, u"%Σ%"_qs},
        {"yo", byHistory, u"%ёж%"_qs},
        {"kelvin", byHistory, u"%k-%"_qs},
        {"nothing found", byHistory, u"%N12345%"_qs},
    };
    for (const QString& engine : links_.keys())
        for (const Case& c : cases)
            QTest::addRow("%s: %s", qPrintable(engine), c.name) << links_[engine] << c.sql << c.param;
}

void TestPgQueries::sameAnswersAsSqlite() {
    QFETCH(QString, link);
    QFETCH(QString, sql);
    QFETCH(QVariant, param);
    std::vector<BoundParam> params;
    if (sql != ModelListQuery()) params.push_back({u"p"_qs, param});
    const QStringList expected = Dump(*OpenDatabase(sqlite_)->Execute(sql, params));
    auto pg = OpenDatabase(link);
    const auto got = pg->Execute(sql, params);
    QCOMPARE(Dump(*got), expected);
    QCOMPARE(got->CanModify(), sql != ModelListQuery());
}

// The condition the engine sends for a model is the index's own expression: the server
// answers it from the index.
void TestPgQueries::producerIndexAnswersTheBrowse() {
    const PgTestDatabase& db = *dbs_.back();
    const QStringList plan = db.Rows(
        u"SET enable_seqscan = off; EXPLAIN SELECT * FROM items WHERE public.%1(\"producer\") = public.%1('Ан-2'::text)"_qs
            .arg(kPgTextKeyFunction));
    QVERIFY2(plan.join(u'\n').contains(u"items_producer_key"_qs), qPrintable(plan.join(u'\n')));
    // The index is used only with the function as made here: another body is not trusted.
    PgTestDatabase other(u"otherkey"_qs);
    QCOMPARE(LoadPgItems(other, Rows()), QString());
    QString sql = PgProducerIndexSql(u"public"_qs, u"items"_qs);
    sql.replace(PgTextKeyBody(), u"SELECT $1"_qs);  // no folding: trusted, it would lose АН-2's rows
    QCOMPARE(other.Exec(sql), QString());
    QTemporaryDir dir;
    auto c = OpenDatabase(WriteLink(dir.path(), other.Uri()));
    QCOMPARE(c->Execute(kItemsOfModelQuery, {{u"p"_qs, u"АН-2"_qs}})->RowCount(), 2);
}

// A result of several of the server cursor's batches arrives whole, in the order of the key.
void TestPgQueries::manyBatchesArriveWholeInKeyOrder() {
    PgTestDatabase db(u"batches"_qs);
    QCOMPARE(LoadPgItems(db, {}), QString());
    QCOMPARE(db.Exec(u"INSERT INTO items (id, producer, reg) SELECT g, 'М-' || (g % 3), 'R' || g "
                     "FROM generate_series(4501, 1, -1) g"_qs),
             QString());
    QTemporaryDir dir;
    auto c = OpenDatabase(WriteLink(dir.path(), db.Uri()));
    const auto all = c->Execute(u"select * from items"_qs, {});
    QCOMPARE(all->RowCount(), 4501);
    for (int r = 0; r < all->RowCount(); ++r)
        if (all->Value(r, 0).toLongLong() != r + 1) QFAIL(qPrintable(u"row %1 has id %2"_qs.arg(r).arg(all->Value(r, 0).toLongLong())));
    QCOMPARE(c->Execute(kItemsOfModelQuery, {{u"p"_qs, u"м-1"_qs}})->RowCount(), 1501);
}

QTEST_GUILESS_MAIN(TestPgQueries)
#include "test_pg_queries.moc"
