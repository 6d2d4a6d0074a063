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
        {u"Ан-2"_qs, u"RA-01001"_qs, u"1G100-01"_qs, u"RA-01001"_qs},  // the first spelling again, after another
    };
}

// Rows spread over many spellings of a few models (Ан-2, АН-2, ан-2, ...), a null model and
// more byte-distinct models than one batch holds, in a scrambled order, so that the model
// list depends on which spelling of each model comes first.
std::vector<RowSpec> ManySpellingRows() {
    const QVariantList spellings{u"Ан-2"_qs, u"АН-2"_qs, u"ан-2"_qs, u"Як-40"_qs, u"ЯК-40"_qs, u"як-40"_qs, QVariant(),
                                 u"Tu-154"_qs, u"TU-154"_qs, u"tu-154"_qs, u"Ёж"_qs, u"ёж"_qs, u"ЁЖ"_qs};
    std::vector<RowSpec> rows;
    quint32 x = 7;
    for (int i = 0; i < 4600; ++i) {
        x = x * 1103515245u + 12345u;
        const quint32 pick = (x >> 8) % 26;
        const QVariant producer = pick < 13 ? spellings[qsizetype(pick)]
                                            : QVariant((i / 2500 ? u"м-%1"_qs : u"М-%1"_qs).arg(i % 2500));
        rows.push_back({producer, u"R%1"_qs.arg(i), QString::number(i % 7), QVariant(), QVariant(), QVariant(), QVariant(),
                        i % 11 == 0 ? QVariant() : QVariant(i % 5)});
    }
    return rows;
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
    void passesSharingTheSessionStayInStep_data();
    void passesSharingTheSessionStayInStep();
    void distinctKeepsTheFirstSpellings_data();
    void distinctKeepsTheFirstSpellings();

private:
    QString AddDatabase(const QString& sub, const QString& options, const std::vector<RowSpec>& rows,
                        const QString& setup = {});

    QTemporaryDir dir_;
    QString sqlite_;
    std::vector<std::unique_ptr<PgTestDatabase>> dbs_;
    QMap<QString, QString> links_;  // engine name -> link file
    const PgTestDatabase* indexed_ = nullptr;  // the one with the producer index
    QString manySqlite_;                // ManySpellingRows() on SQLite
    QMap<QString, QString> manyLinks_;  // and on the server, by database
};

// Makes a database of `rows` under `options`, runs `setup` on it, and returns a link to it in
// a new folder `sub` (empty on failure, with the test failed).
QString TestPgQueries::AddDatabase(const QString& sub, const QString& options, const std::vector<RowSpec>& rows,
                                   const QString& setup) {
    auto db = std::make_unique<PgTestDatabase>(u"queries"_qs, options);
    [&] {
        QVERIFY2(db->Error().isEmpty(), qPrintable(db->Error()));
        const QString loaded = LoadPgItems(*db, rows);
        QVERIFY2(loaded.isEmpty(), qPrintable(loaded));
        if (!setup.isEmpty()) QCOMPARE(db->Exec(setup), QString());
    }();
    if (QTest::currentTestFailed()) return {};
    const QString folder = QString(sub).replace(u' ', u'_');
    QDir(dir_.path()).mkdir(folder);
    dbs_.push_back(std::move(db));
    return WriteLink(dir_.filePath(folder), dbs_.back()->Uri());
}

void TestPgQueries::initTestCase() {
    QVERIFY2(PgTestServerKnown(), qPrintable(PgTestServerMissing()));
    QDir(dir_.path()).mkdir(u"sqlite"_qs);
    sqlite_ = MakeRegister(dir_.filePath(u"sqlite"_qs), Rows());
    const QString c = u"LC_COLLATE 'C' LC_CTYPE 'C'"_qs, icu = u"LOCALE_PROVIDER icu ICU_LOCALE 'ru-RU' LOCALE 'C.UTF-8'"_qs;
    const QList<std::pair<QString, QString>> collations{
        {u"pg C"_qs, c}, {u"pg C.UTF-8"_qs, u"LOCALE 'C.UTF-8'"_qs}, {u"pg ICU ru-RU"_qs, icu}};
    for (const auto& [name, options] : collations) links_[name] = AddDatabase(name, options, Rows());
    const QString indexed = u"pg ICU ru-RU, producer index"_qs;
    links_[indexed] = AddDatabase(indexed, icu, Rows(), PgProducerIndexSql(u"public"_qs, u"items"_qs));
    indexed_ = dbs_.back().get();

    QDir(dir_.path()).mkdir(u"many"_qs);
    manySqlite_ = MakeRegister(dir_.filePath(u"many"_qs), ManySpellingRows());
    // A collation under which Ан-2 and АН-2 are one value to the server, for its grouping.
    const QString blind = u"CREATE COLLATION blind (provider = icu, locale = 'und-u-ks-level2', deterministic = false); "
                          "ALTER TABLE items ALTER producer TYPE varchar(50) COLLATE blind"_qs;
    manyLinks_[u"pg C"_qs] = AddDatabase(u"many C"_qs, c, ManySpellingRows());
    manyLinks_[u"pg ICU ru-RU"_qs] = AddDatabase(u"many ICU"_qs, icu, ManySpellingRows());
    manyLinks_[u"pg case-blind column"_qs] = AddDatabase(u"many blind"_qs, icu, ManySpellingRows(), blind);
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
    const PgTestDatabase& db = *indexed_;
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
    QCOMPARE(c->Execute(kItemsOfModelQuery, {{u"p"_qs, u"АН-2"_qs}})->RowCount(), 3);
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

// Passes that end early or run inside another pass, each with the next batch asked for, get
// their own rows; the session's answers stay in step with its statements afterwards.
void TestPgQueries::passesSharingTheSessionStayInStep_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a pass ended early") << u"select id from items limit 1"_qs << u"1"_qs;
    QTest::newRow("a whole pass inside another")
        << u"select count(*), sum(b.id) from items a cross join items b where a.id <= 3"_qs << u"13503|30395253"_qs;
    QTest::newRow("passes ended early inside another")
        << u"select a.id, (select b.id from items b where b.id > a.id limit 1) from items a where a.id % 1000 = 0"_qs
        << u"1000|1001;2000|2001;3000|3001;4000|4001"_qs;
}

void TestPgQueries::passesSharingTheSessionStayInStep() {
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    PgTestDatabase db(u"sharing"_qs);
    QCOMPARE(LoadPgItems(db, {}), QString());
    QCOMPARE(db.Exec(u"INSERT INTO items (id, producer) SELECT g, 'М-' || g FROM generate_series(1, 4501) g"_qs), QString());
    QTemporaryDir dir;
    auto c = OpenDatabase(WriteLink(dir.path(), db.Uri()));
    const auto got = c->Execute(sql, {});
    QStringList rows;
    for (int r = 0; r < got->RowCount(); ++r) {
        QStringList cells;
        for (int col = 0; col < got->ColumnCount(); ++col) cells << got->Value(r, col).toString();
        rows << cells.join(u'|');
    }
    QCOMPARE(rows.join(u';'), expected);
    QCOMPARE(c->Execute(u"select count(*), max(producer) from items"_qs, {})->Value(0, 1).toString(), u"М-999"_qs);
}

// A DISTINCT gives the rows and the spellings of each model that the SQLite engine gives on
// the same rows, whatever the server's collation (a case-blind one included): the server may
// drop only exact copies of a row, and SQLite still picks each model's first spelling.
void TestPgQueries::distinctKeepsTheFirstSpellings_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("sql");
    const QList<std::pair<const char*, QString>> queries{
        {"model list", ModelListQuery()},
        {"distinct, no order", u"select distinct producer from items"_qs},
        {"descending", u"select distinct producer from items order by producer desc"_qs},
        {"two columns", u"select distinct producer, serial from items order by producer, serial"_qs},
        {"condition on the same column", u"select distinct producer from items where producer like 'м-1%' order by 1"_qs},
        {"condition on another column", u"select distinct producer from items where reg like 'r1%' order by 1"_qs},
        {"condition on an expression of another column",
         u"select distinct producer from items where length(reg) = 4 order by 1"_qs},
        {"condition on rowid", u"select distinct producer from items where rowid > 4000 order by 1"_qs},
        {"integers with null", u"select distinct seats from items order by seats"_qs},
        {"an expression", u"select distinct upper(producer) from items order by 1"_qs},
        {"counted", u"select count(*) from (select distinct producer from items)"_qs},
        {"grouped", u"select producer, count(*) from items group by producer order by producer"_qs},
        {"distinct in an aggregate", u"select count(distinct producer) from items"_qs},
    };
    for (const QString& db : manyLinks_.keys())
        for (const auto& [name, sql] : queries) QTest::addRow("%s: %s", qPrintable(db), name) << manyLinks_[db] << sql;
}

void TestPgQueries::distinctKeepsTheFirstSpellings() {
    QFETCH(QString, link);
    QFETCH(QString, sql);
    const QStringList expected = Dump(*OpenDatabase(manySqlite_)->Execute(sql, {}));
    QVERIFY(expected.size() >= 2);  // a column and a row at least
    QCOMPARE(Dump(*OpenDatabase(link)->Execute(sql, {})), expected);
}

QTEST_GUILESS_MAIN(TestPgQueries)
#include "test_pg_queries.moc"
