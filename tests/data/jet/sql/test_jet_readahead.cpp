// Reading a pass ahead on a worker thread changes nothing SQLite sees: the same rows, keys,
// order and failures as reading it on SQLite's thread, and no worker outlives its query.
#include "data/jet/format/JetDatabase.h"
#include "data/jet/sql/JetQuery.h"
#include "data/jet/format/JetUsageMap.h"
#include "data/jet/sql/JetSqlTypes.h"
#include "data/jet/sql/JetVirtualTable.h"
#include "data/sqlite/SqliteConnection.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace tv;

namespace {

const QString kRegisters = QStringLiteral(TALVORENT_FIXTURES_DIR);

// A query reader over one Jet file, as the engine makes one, with a read-ahead policy.
struct Reader {
    JetDatabase jet;
    std::unique_ptr<JetVirtualTables> tables;
    std::unique_ptr<SqliteConnection> memory;  // closed before tables and jet go

    Reader(const QString& path, JetReadAheadPolicy policy) : jet(path) {
        auto db = SqliteConnection::OpenMemory();
        tables = std::make_unique<JetVirtualTables>(db->Handle(), jet, policy);
        memory = std::move(db);
        tables->Create(QStringLiteral("items"));
    }
    // Every row of the result with its key, one line per row, each cell with its value's type
    // and the storage class it was stored as; or the failure's message. The first line names
    // the columns, their kinds and the base table.
    QStringList Run(const QString& sql, const std::vector<BoundParam>& params = {}) {
        try {
            auto s = JetRunQuery(memory->Handle(), *tables, sql, params);
            QStringList lines{s->BaseTable()};
            for (const ColumnInfo& c : s->Columns()) lines[0] += QStringLiteral("|%1 %2").arg(c.name).arg(int(c.kind));
            for (int r = 0; r < s->RowCount(); ++r) {
                QStringList cells{QString::number(s->RowKey(r))};
                for (int c = 0; c < s->ColumnCount(); ++c) {
                    const QVariant v = s->Value(r, c);
                    cells.append(s->IsNull(r, c) ? QStringLiteral("<null>")
                                                 : QStringLiteral("%1 %2 %3")
                                                       .arg(QLatin1String(v.typeName()))
                                                       .arg(int(s->Stored(r, c).type))
                                                       .arg(v.toString()));
                }
                lines.append(cells.join(u'|'));
            }
            return lines;
        } catch (const Exception& e) {
            return {QStringLiteral("failed: ") + e.Message()};
        }
    }
    // Run's result, and the number of steps of SQLite's program it took.
    std::pair<QStringList, long> RunCounted(const QString& sql) {
        long steps = 0;
        sqlite3_progress_handler(
            memory->Handle(), 1, [](void* p) { return ++*static_cast<long*>(p), 0; }, &steps);
        QStringList result = Run(sql);
        sqlite3_progress_handler(memory->Handle(), 0, nullptr, nullptr);
        return {result, steps};
    }
    // Copies the rows of items, in the order of a pass, into an SQLite table `copy` whose columns
    // are declared as the virtual table's are (the same affinity, kinds and text rule).
    void CopyItems() {
        QStringList columns;
        for (const JetColumn& c : jet.Table(QStringLiteral("items")).columns)
            columns.append(c.name + u' ' + JetDeclaredType(c, jet.File().Format()));
        const QString sql =
            QStringLiteral("create table copy(%1); insert into copy select * from items").arg(columns.join(u','));
        if (sqlite3_exec(memory->Handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("cannot copy the rows: %s", sqlite3_errmsg(memory->Handle()));
    }
};

using Filling = JetReadAhead::Options::Filling;
JetReadAheadPolicy Synchronous() { return {false, 0, {}}; }
// Every pass read ahead, in batches small enough that a query crosses many of them (3 rows, 2 in
// step), filled on the worker, or in step on SQLite's thread, or measured: then moved in step
// after the first measure of the worker (no worker's cost is at most 0 times that in step), or
// kept on the worker (every worker's is at most 1e9 times; in batches of 16 rows, as each batch
// handed over costs a wake-up, slow on a busy machine).
JetReadAheadPolicy SmallBatches(Filling filling = Filling::OnWorker, double workerCostBound = 1.2,
                                size_t batchRows = 3) {
    return {true, 0, {batchRows, 64, 2, filling, 2, workerCostBound, 2}};
}
JetReadAheadPolicy Default() { return {}; }
// Every way of filling the batches, and the default.
const std::vector<JetReadAheadPolicy> kFillings{SmallBatches(), SmallBatches(Filling::InStep),
                                                SmallBatches(Filling::Measured, 0),
                                                SmallBatches(Filling::Measured, 1e9, 16), Default()};

QString CopyTo(const QTemporaryDir& dir, const QString& fixture) {
    const QString path = dir.filePath(fixture);
    if (!QFile::copy(kRegisters + "/" + fixture, path)) qFatal("cannot copy %s", qPrintable(fixture));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Writes `bytes` at `offset` of the file at `path`.
void Patch(const QString& path, qint64 offset, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(offset) || f.write(bytes) != bytes.size()) qFatal("cannot patch");
}

// The data page of `items` half-way through its pages.
uint32_t MiddleDataPage(const QString& path) {
    JetDatabase db(path);
    const JetTableDef def = db.Table(QStringLiteral("items"));
    const std::vector<uint32_t> pages = JetReadUsageMap(db.File(), def.usageMap);
    return pages[pages.size() / 2];
}

}  // namespace

class TestJetReadAhead : public QObject {
    Q_OBJECT

private slots:
    void sameResultsAsReadingInStep_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("producer");
        const QStringList files{QStringLiteral("jet4-large.mdb"), QStringLiteral("jet4-small.mdb")};
        const QList<std::pair<const char*, QString>> queries{
            {"every cell", QStringLiteral("select * from items")},
            {"no cell", QStringLiteral("select count(*) from items")},
            {"some columns", QStringLiteral("select comment, id from items")},
            {"search", QStringLiteral("select * from items where reg_history like '%1%'")},
            {"empty search", QStringLiteral("select * from items where reg_history like '%%'")},
            {"empty search of a memo", QStringLiteral("select * from items where comment like '%%'")},
            {"any text of a memo, not read", QStringLiteral("select id, reg from items where comment like '%'")},
            {"search finding little", QStringLiteral("select * from items where reg_history like '%9_9%'")},
            {"search of a long text", QStringLiteral("select id, comment from items where comment like '%а%'")},
            {"search with escape", QStringLiteral("select * from items where reg_history like '%1!%%' escape '!'")},
            {"search by a number", QStringLiteral("select id from items where reg_history like 1")},
            {"two searches", QStringLiteral("select * from items where reg_history like '%1%' and comment like '%о%'")},
            {"model and search",
             QStringLiteral("select * from items where producer = :producer and reg_history like '%2%'")},
            {"model by index", QStringLiteral("select * from items where producer = :producer")},
            {"model by scan", QStringLiteral("select * from items where +producer = :producer")},
            {"limit", QStringLiteral("select * from items limit 7")},
            {"aggregates", QStringLiteral("select min(comment), max(reg_history), count(serial) from items")},
            {"sorted", QStringLiteral("select reg, id from items order by reg desc")},
            {"join restarts the inner pass", QStringLiteral("select a.id, b.id, b.reg from items a cross join items b "
                                                            "where a.id <= 3 and b.reg_history like '%2%'")},
            {"columns in another order", QStringLiteral("select reg, comment, id from items where reg_history like '%%'")},
            {"a column twice", QStringLiteral("select id, reg, id from items")},
            {"a constant among the columns", QStringLiteral("select id, 1, reg, null from items")},
            {"the rowid", QStringLiteral("select rowid, id from items")},
            {"an expression", QStringLiteral("select id, reg || '' from items")},
            {"a column as a number", QStringLiteral("select id + 0, reg from items")},
            {"a test SQLite keeps", QStringLiteral("select id, reg from items where id % 3 = 1")},
            {"a later start", QStringLiteral("select id, reg from items limit 50 offset 1000")},
            {"join through the index",
             QStringLiteral(
                 "select a.id, b.id from items a cross join items b where a.id <= 5 and b.producer = a.producer")},
        };
        for (const QString& file : files)
            for (const auto& [name, sql] : queries)
                QTest::addRow("%s, %s", qPrintable(file), name) << file << sql << QStringLiteral("Ан-2");
    }
    // The rows, keys and order of each query are those of reading in step, whatever the
    // batches; and each query's worker is gone once it has returned.
    void sameResultsAsReadingInStep() {
        QFETCH(QString, file);
        QFETCH(QString, sql);
        QFETCH(QString, producer);
        const QString path = kRegisters + "/" + file;
        const std::vector<BoundParam> params = sql.contains(u':')
                                                   ? std::vector<BoundParam>{{QStringLiteral(":producer"), producer}}
                                                   : std::vector<BoundParam>{};
        const QStringList expected = Reader(path, Synchronous()).Run(sql, params);
        QVERIFY(!expected[0].startsWith(u"failed"));
        for (const JetReadAheadPolicy& policy : kFillings) {
            Reader ahead(path, policy);
            QCOMPARE(ahead.Run(sql, params), expected);
            QCOMPARE(JetReadAhead::Running(), 0);
            QCOMPARE(ahead.Run(sql, params), expected);  // the reader stays usable
        }
    }

    // A measured pass (one that hands out every row it visits) fills its first batches in step,
    // then on a worker, and goes on in step when the worker costs more; other passes are filled
    // on the worker at once. Either way the rows are those of reading in step.
    void measuredPassGoesOnInStepOrOnTheWorker_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("measured");
        QTest::newRow("every cell") << QStringLiteral("select * from items") << true;
        QTest::newRow("a search any text matches") << QStringLiteral("select id, reg from items where reg_history like '%%'") << true;
        QTest::newRow("no cell") << QStringLiteral("select count(*) from items") << true;
        QTest::newRow("a search") << QStringLiteral("select * from items where reg_history like '%RA-0%'") << false;
        QTest::newRow("an equality") << QStringLiteral("select * from items where producer = 'Ан-2'") << false;
        QTest::newRow("distinct") << QStringLiteral("select distinct producer from items") << false;
    }
    void measuredPassGoesOnInStepOrOnTheWorker() {
        QFETCH(QString, sql);
        QFETCH(bool, measured);
        const QString path = kRegisters + "/jet4-large.mdb";
        const QStringList expected = Reader(path, Synchronous()).Run(sql);
        QVERIFY(!expected[0].startsWith(u"failed"));
        for (double bound : {0.0, 1e9}) {
            Reader reader(path, SmallBatches(Filling::Measured, bound, 16));
            const uint64_t started = JetReadAhead::Started(), moved = JetReadAhead::MovedInStep();
            QCOMPARE(reader.Run(sql), expected);
            QCOMPARE(JetReadAhead::Started() - started, uint64_t(1));
            QCOMPARE(JetReadAhead::MovedInStep() - moved, uint64_t(measured && bound == 0.0 ? 1 : 0));
            QCOMPARE(JetReadAhead::Running(), 0);
        }
        Reader inStep(path, SmallBatches(Filling::InStep));
        const uint64_t started = JetReadAhead::Started();
        QCOMPARE(inStep.Run(sql), expected);
        QCOMPARE(JetReadAhead::Started(), started);
    }

    // A LIKE the table applies itself keeps exactly the rows SQLite's like() keeps (`+column`
    // hides the column from the table, so that SQLite applies the LIKE), read ahead or not.
    void likeAppliedByThePassAsBySqlite_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("pattern");  // an SQL expression
        QTest::newRow("part of a mark") << QStringLiteral("reg_history") << QStringLiteral("'%1%'");
        QTest::newRow("every text") << QStringLiteral("reg_history") << QStringLiteral("'%%'");
        QTest::newRow("case and one character") << QStringLiteral("reg_history") << QStringLiteral("'%ra-_1%'");
        QTest::newRow("a number") << QStringLiteral("reg_history") << QStringLiteral("1");
        QTest::newRow("a fraction") << QStringLiteral("reg_history") << QStringLiteral("'%' || 0.5");
        QTest::newRow("null") << QStringLiteral("reg_history") << QStringLiteral("null");
        QTest::newRow("empty") << QStringLiteral("reg_history") << QStringLiteral("''");
        QTest::newRow("Cyrillic in a memo") << QStringLiteral("comment") << QStringLiteral("'%ЁЛ%'");
        QTest::newRow("model") << QStringLiteral("producer") << QStringLiteral("'ан-2'");
    }
    void likeAppliedByThePassAsBySqlite() {
        QFETCH(QString, column);
        QFETCH(QString, pattern);
        const QString path = kRegisters + "/jet4-large.mdb";
        const QString sql = QStringLiteral("select id, reg from items where %1%2 like %3");
        const QStringList expected = Reader(path, Synchronous()).Run(sql.arg(QStringLiteral("+"), column, pattern));
        QVERIFY(!expected[0].startsWith(u"failed"));
        for (JetReadAheadPolicy policy : {Synchronous(), SmallBatches(), Default()})
            QCOMPARE(Reader(path, policy).Run(sql.arg(QString(), column, pattern)), expected);
    }

    // A DISTINCT over the table's columns gives what SQLite gives over the same rows in a table
    // of its own (read in step: the same rows in the same order, every one of them), with the
    // same spelling kept of a model written two ways (Ан-2, ан-2), nulls among the values, and
    // the rows SQLite drops by tests of its own or of another table; where the pass may omit
    // repeated rows (`omits`), SQLite steps over a few of them rather than over every row.
    void distinctAsSqliteOnTheSameRows_data() {
        QTest::addColumn<QString>("sql");      // TABLE is the table
        QTest::addColumn<bool>("fewerSteps");  // the pass omits repeated rows: SQLite steps less than half as often
        QTest::addColumn<bool>("onACopy");     // the rowid is not read: the copy gives the same rows
        QTest::newRow("one column") << QStringLiteral("select distinct producer from TABLE") << true << true;
        QTest::newRow("the model list") << QStringLiteral("select  distinct(producer) from TABLE ORDER BY producer") << true
                                        << true;
        QTest::newRow("sorted the other way")
            << QStringLiteral("select distinct producer from TABLE order by producer desc") << false << true;
        QTest::newRow("two columns") << QStringLiteral("select distinct producer, state from TABLE") << true << true;
        QTest::newRow("two columns, sorted by both")
            << QStringLiteral("select distinct state, producer from TABLE order by state, producer") << true << true;
        QTest::newRow("numbers") << QStringLiteral("select distinct seats from TABLE") << true << true;
        QTest::newRow("times, sorted") << QStringLiteral("select distinct built from TABLE order by 1") << true << true;
        // The searched column is among the used ones: rows are repeats only with the same text there.
        QTest::newRow("with a search of another column")
            << QStringLiteral("select distinct producer from TABLE where reg_history like '%1%'") << false << true;
        QTest::newRow("with a search of the same column")
            << QStringLiteral("select distinct producer from TABLE where producer like '%н%'") << true << true;
        QTest::newRow("with a model") << QStringLiteral("select distinct state from TABLE where producer = 'ан-2'") << true
                                      << true;
        QTest::newRow("with a test SQLite keeps")
            << QStringLiteral("select distinct producer from TABLE where seats > 10") << false << true;
        QTest::newRow("with an expression SQLite tests")
            << QStringLiteral("select distinct producer from TABLE where length(state) > 8") << true << true;
        // A test that tells the spellings of a model apart: rows equal only under the text rule
        // are not repeats.
        QTest::newRow("lower-case spellings")
            << QStringLiteral("select distinct producer from TABLE where unicode(producer) = 1072") << true << true;
        QTest::newRow("upper-case spellings")
            << QStringLiteral("select distinct producer from TABLE where unicode(producer) = 1040") << true << true;
        QTest::newRow("the rowid in a test")
            << QStringLiteral("select distinct producer from TABLE where rowid % 7 = 3") << false << false;
        QTest::newRow("the rowid among the columns")
            << QStringLiteral("select distinct rowid % 5, producer from TABLE") << false << false;
        QTest::newRow("count of distinct") << QStringLiteral("select count(distinct producer) from TABLE") << false << true;
        QTest::newRow("distinct under an aggregate")
            << QStringLiteral("select count(*), max(producer) from (select distinct producer, state from TABLE)") << true
            << true;
        QTest::newRow("distinct of an expression")
            << QStringLiteral("select distinct producer || state from TABLE") << false << true;
        QTest::newRow("grouped") << QStringLiteral("select producer, count(*) from TABLE group by producer") << false
                                 << true;
        QTest::newRow("limited") << QStringLiteral("select distinct producer from TABLE limit 5") << false << true;
        QTest::newRow("the inner table of a join, tested against the outer one")
            << QStringLiteral(
                   "select distinct b.producer, b.seats from TABLE a cross join TABLE b "
                   "where a.id <= 3 and b.seats + 0 > a.seats")
            << true << true;
        QTest::newRow("the outer table of a join")
            << QStringLiteral("select distinct a.producer from TABLE a cross join TABLE b where b.producer = 'Ту-144'")
            << true << true;
    }
    void distinctAsSqliteOnTheSameRows() {
        QFETCH(QString, sql);
        QFETCH(bool, fewerSteps);
        QFETCH(bool, onACopy);
        const QString path = kRegisters + "/jet4-large.mdb";
        Reader inStep(path, Synchronous());
        const auto [expected, stepsInStep] =
            inStep.RunCounted(QString(sql).replace(QStringLiteral("TABLE"), QStringLiteral("items")));
        QVERIFY2(expected.size() > 1 && !expected[0].startsWith(u"failed"), qPrintable(expected.join(u'\n').left(300)));
        if (onACopy) {
            inStep.CopyItems();
            QStringList own = inStep.Run(QString(sql).replace(QStringLiteral("TABLE"), QStringLiteral("copy")));
            QCOMPARE(own, expected);
        }
        for (JetReadAheadPolicy policy : {SmallBatches(), SmallBatches(Filling::InStep), Default()}) {
            Reader ahead(path, policy);
            const auto [result, steps] =
                ahead.RunCounted(QString(sql).replace(QStringLiteral("TABLE"), QStringLiteral("items")));
            QCOMPARE(result, expected);
            if (fewerSteps)
                QVERIFY2(steps * 2 < stepsInStep, qPrintable(QStringLiteral("%1 of %2").arg(steps).arg(stepsInStep)));
            else QVERIFY2(steps * 10 > stepsInStep * 9, qPrintable(QStringLiteral("%1 of %2").arg(steps).arg(stepsInStep)));
            QCOMPARE(JetReadAhead::Running(), 0);
        }
    }

    // A page damaged half-way through the table fails the query with the message reading in
    // step gives, again at the next try; the rows before it are still read.
    void damagedPageMidScan_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("every cell") << QStringLiteral("select * from items");
        QTest::newRow("no cell") << QStringLiteral("select count(*) from items");
        QTest::newRow("filtered") << QStringLiteral("select * from items where producer = 'Ан-2'");
        QTest::newRow("filtered by SQLite") << QStringLiteral("select * from items where +producer = 'Ан-2'");
        QTest::newRow("distinct") << QStringLiteral("select distinct producer from items");
    }
    void damagedPageMidScan() {
        QFETCH(QString, sql);
        QTemporaryDir dir;
        const QString path = CopyTo(dir, QStringLiteral("jet4-large.mdb"));
        Patch(path, qint64(MiddleDataPage(path)) * 4096 + 0x0C, QByteArray("\xFF\xFF", 2));  // its row count
        const QStringList expected = Reader(path, Synchronous()).Run(sql);
        QCOMPARE(expected.size(), 1);
        QVERIFY2(expected[0].startsWith(u"failed: ") && expected[0].contains(u"damaged file"), qPrintable(expected[0]));
        for (const JetReadAheadPolicy& policy : kFillings) {
            Reader ahead(path, policy);
            QCOMPARE(ahead.Run(sql), expected);
            QCOMPARE(ahead.Run(sql), expected);
            QCOMPARE(ahead.Run(QStringLiteral("select id from items limit 20")).size(), 1 + 20);
            QCOMPARE(JetReadAhead::Running(), 0);
        }
    }

    // A row whose layout is damaged fails only the steps that read a cell of it, as in step:
    // a count of rows never reads one.
    void damagedRowMidScan_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("fails");  // 1, 0, or -1 when it depends on the row's model
        QTest::newRow("every cell") << QStringLiteral("select * from items") << 1;
        QTest::newRow("no cell") << QStringLiteral("select count(*) from items") << 0;
        QTest::newRow("one column") << QStringLiteral("select count(reg) from items") << 1;
        QTest::newRow("search") << QStringLiteral("select id from items where reg_history like '%%'") << 1;
        QTest::newRow("filtered") << QStringLiteral("select id from items where producer = 'Ан-2'") << -1;
        QTest::newRow("distinct") << QStringLiteral("select distinct producer from items") << 1;
    }
    void damagedRowMidScan() {
        QFETCH(QString, sql);
        QFETCH(int, fails);
        QTemporaryDir dir;
        const QString path = CopyTo(dir, QStringLiteral("jet4-large.mdb"));
        // The first row of the page is stored at the page's end: its count of variable
        // columns, before the null mask, is made larger than the row.
        const qint64 page = qint64(MiddleDataPage(path)) * 4096;
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly) && f.seek(page + 0x0E));
        const QByteArray slot = f.read(2);
        const qint64 start = page + ((uchar(slot[0]) | uchar(slot[1]) << 8) & 0x1FFF);
        QVERIFY(f.seek(start));
        const QByteArray count = f.read(2);
        const int mask = ((uchar(count[0]) | uchar(count[1]) << 8) + 7) / 8;
        f.close();
        Patch(path, page + 4096 - mask - 2, QByteArray("\xFF\xFF", 2));
        const QStringList expected = Reader(path, Synchronous()).Run(sql);
        QVERIFY(!expected.isEmpty());
        if (fails >= 0) QCOMPARE(expected[0].startsWith(u"failed: "), fails == 1);
        for (const JetReadAheadPolicy& policy : kFillings) QCOMPARE(Reader(path, policy).Run(sql), expected);
    }

    // A text longer than SQLite takes fails the step that hands it out, with SQLite's message,
    // as in step; the rows before it and a result without it are still read.
    void valueTooLongForSqlite_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("every cell") << QStringLiteral("select * from items");
        QTest::newRow("the long column") << QStringLiteral("select id, comment from items where reg_history like '%%'");
    }
    void valueTooLongForSqlite() {
        QFETCH(QString, sql);
        const QString path = kRegisters + "/jet4-large.mdb";
        auto run = [&](JetReadAheadPolicy policy) {
            Reader reader(path, policy);
            sqlite3_limit(reader.memory->Handle(), SQLITE_LIMIT_LENGTH, 200);
            return QStringList{reader.Run(sql).join(u'\n'),
                               reader.Run(QStringLiteral("select id, reg from items")).join(u'\n')};
        };
        const QStringList expected = run(Synchronous());
        QVERIFY2(expected[0].startsWith(u"failed: ") && expected[0].contains(u"too big"), qPrintable(expected[0].left(200)));
        QVERIFY(!expected[1].startsWith(u"failed"));
        for (const JetReadAheadPolicy& policy : kFillings) QCOMPARE(run(policy), expected);
    }

    // SQLite stopped part-way (as the command time-out stops it) stops the worker too.
    void interruptedMidScan_data() {
        QTest::addColumn<int>("after");  // progress calls before the interrupt
        QTest::newRow("soon") << 2;
        QTest::newRow("later") << 40;
    }
    void interruptedMidScan() {
        QFETCH(int, after);
        const QString path = kRegisters + "/jet4-large.mdb";
        for (JetReadAheadPolicy policy : {Synchronous(), SmallBatches(), SmallBatches(Filling::Measured, 1e9), Default()}) {
            Reader reader(path, policy);
            // Counts the calls and the most workers seen, and stops SQLite after `after` calls.
            struct Watch {
                int after, calls = 0, mostWorkers = 0;
                static int Tick(void* p) {
                    auto* w = static_cast<Watch*>(p);
                    w->mostWorkers = std::max(w->mostWorkers, JetReadAhead::Running());
                    return ++w->calls > w->after;
                }
            } watch{after};
            const uint64_t started = JetReadAhead::Started();
            sqlite3_progress_handler(reader.memory->Handle(), 100, &Watch::Tick, &watch);
            const QStringList result = reader.Run(QStringLiteral("select * from items where reg_history like '%%'"));
            sqlite3_progress_handler(reader.memory->Handle(), 0, nullptr, nullptr);
            QCOMPARE(result.size(), 1);
            QVERIFY2(result[0].startsWith(u"failed: ") && result[0].contains(u"interrupt"), qPrintable(result[0]));
            // The pass was read ahead (by one worker, still there when SQLite was stopped) or
            // not, as the policy says (a measured pass starts its worker after its first batches);
            // none is left once the query has failed.
            const bool measured = policy.enabled && policy.ring.filling == Filling::Measured;
            const int workers = policy.enabled ? 1 : 0;
            QVERIFY(JetReadAhead::Started() - started <= uint64_t(workers));
            QVERIFY(watch.mostWorkers <= workers);
            if (!measured) QCOMPARE(JetReadAhead::Started() - started, uint64_t(workers));
            if (!measured) QCOMPARE(watch.mostWorkers, workers);
            QCOMPARE(JetReadAhead::Running(), 0);
            QVERIFY(reader.Run(QStringLiteral("select * from items")).size() > 100);
        }
    }
};

QTEST_GUILESS_MAIN(TestJetReadAhead)
#include "test_jet_readahead.moc"
