// Writing rows of Jet files in place: updates of every column kind, long values in every
// form and between forms, rows that move off their page, inserts onto new pages and deletes
// whose space and long-value pages come back, rows over the size limit, a commit whose writes
// fail, the journal and the lock. Every file written is read again by a fresh reader of ours
// and by mdb-export (the long-value files also checked by jet-check), and a copy is left for
// jet-verify.
#include "data/engine/Engine.h"
#include "data/jet/write/JetFileLock.h"
#include "data/jet/write/JetJournal.h"
#include "data/jet/write/JetRowWrite.h"
#include "data/jet/format/JetTableScan.h"
#include "data/jet/write/JetUsageMapWrite.h"
#include "data/jet/write/JetWriteStore.h"
#include "data/jet/write/JetWriteTransaction.h"
#include "support/JetCheckTool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <csignal>
#include <map>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace tv;
using namespace std::chrono_literals;

namespace {

const QString kFixtures = QStringLiteral(TALVORENT_FIXTURES_DIR);
const QString kOut = QStringLiteral(TALVORENT_JET_OUT);

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

JetCell Text(const QByteArray& utf8) {
    JetCell c;
    c.null = false;
    c.text = utf8;
    return c;
}

// The home places of the table's live rows, in stored order.
std::vector<uint32_t> Homes(const JetFile& file, const JetTableDef& def) {
    JetReadBudget budget(file);
    JetRowCursor cursor(file, def, budget);
    std::vector<uint32_t> homes;
    while (cursor.Next()) homes.push_back(cursor.Key());
    return homes;
}

// The rows of a table as a fresh reader of ours sees them.
std::vector<std::vector<JetCell>> FreshRows(const QString& path, const QString& table) {
    JetDatabase db(path);
    std::vector<std::vector<JetCell>> rows;
    db.ReadRows(db.Table(table), [&](const std::vector<JetCell>& cells) { rows.push_back(cells); });
    return rows;
}

// mdb-export's lines for the table (one per row, escapes on), or a failure.
QStringList MdbExport(const QString& path, const QString& table) {
    QProcess p;
    p.start(QStringLiteral("mdb-export"), {QStringLiteral("-H"), QStringLiteral("-e"), path, table});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {QStringLiteral("mdb-export failed: ") + QString::fromUtf8(p.readAllStandardError())};
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Leaves a copy of a finished file for the independent checker.
void Keep(const QString& path, const QString& name) {
    QDir().mkpath(kOut);
    const QString target = kOut + "/test_jet_write-" + name + ".mdb";
    QFile::remove(target);
    QVERIFY(QFile::copy(path, target));
}

QString CaseName() {
    QString tag = QString::fromLatin1(QTest::currentDataTag());
    tag.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    return QString::fromLatin1(QTest::currentTestFunction()) + (tag.isEmpty() ? QString() : "-" + tag);
}

// Runs `write` in one transaction on table `table` of the file `path`, and commits it.
template <class F>
void Write(const QString& path, const QString& table, F write) {
    try {
        JetWriteTransaction txn(path, 1000ms);
        JetTableWriter writer(txn, table);
        write(writer, txn);
        txn.Commit();
    } catch (const EJetError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));  // Qt Test shows no message of its own
        throw;
    }
}

QString Copy(const QTemporaryDir& dir, const QString& fixture) {
    const QString path = dir.path() + "/" + QFileInfo(fixture).fileName();
    QFile::remove(path);
    if (!QFile::copy(kFixtures + "/" + fixture, path)) qFatal("cannot copy %s", qPrintable(fixture));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

int SlotsWithFlags(const QString& path, const QString& table, uint16_t flags) {
    JetDatabase db(path);
    JetTableDef def = db.Table(table);
    int n = 0;
    for (uint32_t page : JetMapPages(db.File().Store(), def.usageMap)) {
        JetBytes bytes = db.File().Page(page);
        if (bytes.U8(0) != jetpage::kDataPage || bytes.U32(jetpage::kOwner) != def.page) continue;
        JetDataPage p = JetDataPage::Parse(QByteArray(reinterpret_cast<const char*>(bytes.Data()), int(bytes.Size())));
        for (const auto& s : p.entries) n += s.flags == flags;
    }
    return n;
}

}  // namespace

class TestJetWrite : public QObject {
    Q_OBJECT

private slots:
    void updateEveryKind_data();
    void updateEveryKind();
    void longValues_data();
    void longValues();
    void rowsMoveAndComeBack();
    void insertsAndDeletes();
    void autonumbers();
    void emptiedLongValuePageIsFreed();
    void rowOverTheLimitIsRefused();
    void failedCommitIsRolledBack();
    void journal_data();
    void journal();
    void lockedRegister();
    void unsupportedFeatures_data();
    void unsupportedFeatures();

private:
    QTemporaryDir dir_;
};

void TestJetWrite::updateEveryKind_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");   // text for text-like kinds, a number otherwise
    QTest::addColumn<QString>("refusal");  // the index that refuses the change (in the message)
    const QString kinds = QStringLiteral("access/testV2003.mdb"), text = QStringLiteral("access/delTestV2003.mdb");
    auto add = [&](const char* name, const QString& file, const char* column, const QVariant& v,
                   const QString& refusal = {}) {
        QTest::newRow(name) << file << (file == text ? "Table" : "Table1") << column << v << refusal;
    };
    add("compressed text", text, "a", QStringLiteral("changed"));
    add("Cyrillic text", text, "a", QStringLiteral("Ан-24"));
    add("empty text", text, "a", QString(""));
    add("null text", text, "b", QVariant());
    add("text at its length", text, "a", QString(50, u'я'));
    add("primary key column", kinds, "A", QStringLiteral("Ту-154"));
    add("indexed column", kinds, "B", QStringLiteral("Ту-154"));
    add("key another row holds", kinds, "A", QStringLiteral("a"), QStringLiteral("duplicate values"));
    add("byte", kinds, "C", 200);
    add("integer", kinds, "D", -1234);
    add("long", kinds, "E", 123456789);
    add("double", kinds, "F", -0.125);
    add("date", kinds, "G", 36525.75);
    add("currency", kinds, "H", 123456789);
    add("yes", kinds, "I", 1);
    add("no", kinds, "I", 0);
}

// One cell of a table's first row changes; the rest of the table stays. A change that would
// break an index is refused whole.
void TestJetWrite::updateEveryKind() {
    QFETCH(QString, fixture);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, refusal);
    const QString path = Copy(dir_, fixture);
    const QByteArray file = ReadFile(path);
    auto before = FreshRows(path, table);
    size_t at = 0;
    auto write = [&] {
        Write(path, table, [&](JetTableWriter& w, JetWriteTransaction& txn) {
            const JetTableDef& def = w.Table();
            while (def.columns[at].name != column) ++at;
            uint32_t home = Homes(txn.Database().File(), def).front();
            std::vector<JetCell> old = *w.Read(home), now = old;
            JetCell& c = now[at];
            c.null = !value.isValid();
            if (value.typeId() == QMetaType::QString) c.text = value.toString().toUtf8();
            else if (def.columns[at].type == JetType::Double || def.columns[at].type == JetType::DateTime)
                c.d = value.toDouble();
            else c.i = value.toLongLong();
            w.Update(home, old, now);
        });
    };
    if (!refusal.isEmpty()) {
        try {
            write();
            QFAIL("written");
        } catch (const EJetError& e) {
            QVERIFY2(e.Message().contains(refusal), qPrintable(e.Message()));
        }
        QVERIFY(ReadFile(path) == file);
        return;
    }
    write();
    auto after = FreshRows(path, table);
    QCOMPARE(after.size(), before.size());
    JetCell got = after[0][at];
    QCOMPARE(got.null, !value.isValid());
    if (value.typeId() == QMetaType::QString) QCOMPARE(QString::fromUtf8(got.text), value.toString());
    else if (value.isValid() && (column == "F" || column == "G")) QCOMPARE(got.d, value.toDouble());
    else if (value.isValid()) QCOMPARE(got.i, value.toLongLong());
    for (size_t r = 1; r < after.size(); ++r)
        for (size_t i = 0; i < after[r].size(); ++i) QCOMPARE(after[r][i].text, before[r][i].text);
    QCOMPARE(MdbExport(path, table).size(), qsizetype(before.size()));
    Keep(path, CaseName());
}

void TestJetWrite::longValues_data() {
    QTest::addColumn<int>("first");   // characters of the memo written first
    QTest::addColumn<int>("second");  // and of the one it is changed to
    QTest::addColumn<bool>("wide");   // Cyrillic (two bytes a character) instead of Latin
    QTest::newRow("empty to inline") << 0 << 30 << false;
    QTest::newRow("inline to one page") << 30 << 1000 << false;
    QTest::newRow("one page to chain") << 1000 << 9000 << true;
    QTest::newRow("chain to inline") << 9000 << 20 << true;
    QTest::newRow("chain to longer chain") << 3000 << 30000 << true;
    QTest::newRow("one page to null") << 1500 << -1 << false;
}

// A memo goes inline, onto one long-value page or onto a chain, and moves between these
// forms; its pages come back to the file when it shrinks or its row is deleted.
void TestJetWrite::longValues() {
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, wide);
    const QString table = QStringLiteral("test");
    const QString path = Copy(dir_, QStringLiteral("access/fixedNumericTestV2003.mdb"));
    auto memo = [&](int n) {
        if (n < 0) return JetCell();
        QByteArray unit = wide ? QByteArray("ж") : QByteArray("q");
        QByteArray text;
        for (int i = 0; i < n; ++i) text += i % 97 == 96 ? QByteArray("\r\n") : unit;
        return Text(text.left(wide ? 2 * n : n));
    };
    auto lvPages = [&] {
        JetDatabase db(path);
        JetTableHeader h = JetReadTableHeader(db.File(), db.Table(table).page);
        return JetMapPages(db.File().Store(), h.longValueMaps.begin()->second.first).size();
    };
    const size_t pagesBefore = lvPages();
    const qint64 sizeBefore = QFileInfo(path).size();
    uint32_t home = 0;
    std::vector<JetCell> cells;
    Write(path, table, [&](JetTableWriter& w, JetWriteTransaction& txn) {
        cells = *w.Read(Homes(txn.Database().File(), w.Table()).front());
        cells[0] = memo(first);
        home = w.Insert(cells);
    });
    QCOMPARE(QString::fromUtf8(FreshRows(path, table).back()[0].text), QString::fromUtf8(memo(first).text));
    Write(path, table, [&](JetTableWriter& w, JetWriteTransaction&) {
        std::vector<JetCell> now = cells;
        now[0] = memo(second);
        w.Update(home, cells, now);
        cells = now;
    });
    auto rows = FreshRows(path, table);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows.back()[0].null, second < 0);
    QCOMPARE(QString::fromUtf8(rows.back()[0].text), QString::fromUtf8(memo(second).text));
    QCOMPARE(MdbExport(path, table).size(), 2);
    QCOMPARE(tv::test::JetCheckVerdict(path), QStringLiteral("ok\n0"));
    Keep(path, CaseName());
    Write(path, table, [&](JetTableWriter& w, JetWriteTransaction&) { w.Delete(home, cells); });
    QCOMPARE(FreshRows(path, table).size(), size_t(1));
    QCOMPARE(lvPages(), pagesBefore);
    // Freed pages are used again: the file grows by no more than the pages a map may need.
    Write(path, table, [&](JetTableWriter& w, JetWriteTransaction&) {
        std::vector<JetCell> again = cells;
        again[0] = memo(std::max(first, second));
        w.Insert(again);
    });
    QVERIFY(QFileInfo(path).size() <= sizeBefore + qint64(std::max(first, second) * 2 / 4000 + 3) * 4096 * 2);
}

// Rows grown past their page's room move and leave a forwarding pointer; shrunk again, they
// come back home.
void TestJetWrite::rowsMoveAndComeBack() {
    const QString table = QStringLiteral("Table");
    const QString path = Copy(dir_, QStringLiteral("access/delTestV2003.mdb"));
    Write(path, table, [&](JetTableWriter& w, JetWriteTransaction&) {
        for (int i = 0; i < 120; ++i) {
            std::vector<JetCell> cells = {Text(QByteArray::number(i)), Text("")};
            w.Insert(cells);
        }
    });
    auto grown = [](int i) { return QByteArray::number(i).rightJustified(50, 'g'); };
    Write(path, table, [&](JetTableWriter& w, JetWriteTransaction& txn) {
        int i = 0;
        for (uint32_t home : Homes(txn.Database().File(), w.Table())) {
            std::vector<JetCell> old = *w.Read(home), now = {Text(grown(i)), Text(QString(50, u'ш').toUtf8())};
            w.Update(home, old, now);
            ++i;
        }
    });
    QVERIFY(SlotsWithFlags(path, table, kJetRowMovedAway) > 0);
    auto rows = FreshRows(path, table);
    QCOMPARE(rows.size(), size_t(122));
    for (size_t i = 0; i < rows.size(); ++i) QCOMPARE(rows[i][0].text, grown(int(i)));
    QCOMPARE(MdbExport(path, table).size(), 122);
    Keep(path, CaseName() + "-grown");
    Write(path, table, [&](JetTableWriter& w, JetWriteTransaction& txn) {
        for (uint32_t home : Homes(txn.Database().File(), w.Table())) {
            std::vector<JetCell> old = *w.Read(home), now = {Text("s"), Text("")};
            w.Update(home, old, now);
        }
    });
    QCOMPARE(SlotsWithFlags(path, table, kJetRowMovedAway), 0);
    QCOMPARE(SlotsWithFlags(path, table, kJetRowMovedHere), 0);
    QCOMPARE(FreshRows(path, table).size(), size_t(122));
    Keep(path, CaseName() + "-shrunk");
}

// Inserts fill pages and take new ones; the definition counts every row; deleted rows'
// space is used again.
void TestJetWrite::insertsAndDeletes() {
    const QString table = QStringLiteral("Table");
    const QString path = Copy(dir_, QStringLiteral("access/delTestV2003.mdb"));
    auto insert = [&](int n, const char* prefix) {
        Write(path, table, [&](JetTableWriter& w, JetWriteTransaction&) {
            for (int i = 0; i < n; ++i) {
                std::vector<JetCell> cells = {Text(prefix + QByteArray::number(i)), Text(QByteArray(40, 'b'))};
                w.Insert(cells);
            }
        });
    };
    insert(400, "a");
    const qint64 size = QFileInfo(path).size();
    auto count = [&] {
        JetDatabase db(path);
        return db.Table(table).rowCount;
    };
    QCOMPARE(count(), 402u);
    Write(path, table, [&](JetTableWriter& w, JetWriteTransaction& txn) {
        std::vector<uint32_t> homes = Homes(txn.Database().File(), w.Table());
        for (size_t i = 0; i < homes.size(); i += 2) w.Delete(homes[i], *w.Read(homes[i]));
    });
    QCOMPARE(count(), 201u);
    QCOMPARE(FreshRows(path, table).size(), size_t(201));
    insert(150, "again");
    QCOMPARE(count(), 351u);
    QCOMPARE(FreshRows(path, table).size(), size_t(351));
    QVERIFY(QFileInfo(path).size() <= size + 4096);
    QCOMPARE(MdbExport(path, table).size(), 351);
    Keep(path, CaseName());
}

// An inserted row's autonumber is the one after the last handed out, and the definition
// keeps the new last one and the row count; the engine reads the number back into the
// snapshot. The register's indexes take the new rows too.
void TestJetWrite::autonumbers() {
    const QString path = Copy(dir_, QStringLiteral("jet4-small.mdb"));
    auto header = [&] {
        JetDatabase db(path);
        return JetReadTableHeader(db.File(), db.Table(QStringLiteral("items")).page);
    };
    const JetTableHeader before = header();
    std::vector<int64_t> ids;
    Write(path, QStringLiteral("items"), [&](JetTableWriter& w, JetWriteTransaction&) {
        for (const char* producer : {"Ил-62", "Ан-2"}) {
            std::vector<JetCell> cells(w.Table().columns.size());
            cells[1] = Text(producer);
            w.Insert(cells);
            ids.push_back(cells[0].i);
        }
    });
    QCOMPARE(ids, std::vector<int64_t>({int64_t(before.lastAutonumber) + 1, int64_t(before.lastAutonumber) + 2}));
    QCOMPARE(header().lastAutonumber, before.lastAutonumber + 2);
    QCOMPARE(header().rowCount, before.rowCount + 2);
    auto engine = OpenDatabase(path, 1);
    auto s = engine->Execute(QStringLiteral("select * from items"), {});
    engine->InsertRow(*s, 0, {{1, QStringLiteral("Ту-134")}});
    QCOMPARE(s->Value(0, 0).toLongLong(), qlonglong(before.lastAutonumber) + 3);
    auto fresh =
        OpenDatabase(path, 1)->Execute(QStringLiteral("select * from items where id = ?"), {{QString(), s->Value(0, 0)}});
    QCOMPARE(fresh->RowCount(), 1);
    QCOMPARE(fresh->Value(0, 1).toString(), QStringLiteral("Ту-134"));
    QCOMPARE(MdbExport(path, QStringLiteral("items")).size(), qsizetype(before.rowCount) + 3);
    Keep(path, CaseName());
    // A replication id column gets a new id of its own.
    const QString access = Copy(dir_, QStringLiteral("access/testV2003.mdb"));
    QByteArray made;
    Write(access, QStringLiteral("Table4"), [&](JetTableWriter& w, JetWriteTransaction&) {
        std::vector<JetCell> cells(w.Table().columns.size());
        cells[0] = Text("named");
        w.Insert(cells);
        made = cells[1].text;
    });
    QCOMPARE(made.size(), 38);
    auto rows = FreshRows(access, QStringLiteral("Table4"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][1].text, made);
    Keep(access, CaseName() + "-guid");
}

// A memo that fills a long-value page of its own: once its row is deleted the page is out of
// the column's map and marked free in the file's map of free pages, for any later use.
void TestJetWrite::emptiedLongValuePageIsFreed() {
    const QString table = QStringLiteral("test");
    const QString path = Copy(dir_, QStringLiteral("access/fixedNumericTestV2003.mdb"));
    auto lvPages = [&] {
        JetDatabase db(path);
        JetTableHeader h = JetReadTableHeader(db.File(), db.Table(table).page);
        return JetMapPages(db.File().Store(), h.longValueMaps.begin()->second.first);
    };
    const std::vector<uint32_t> before = lvPages();
    uint32_t home = 0;
    std::vector<JetCell> cells;
    Write(path, table, [&](JetTableWriter& w, JetWriteTransaction& txn) {
        cells = *w.Read(Homes(txn.Database().File(), w.Table()).front());
        QByteArray text;
        for (int i = 0; i < 2038; ++i) text += "ж";  // 4076 bytes: a page's whole room
        cells[0] = Text(text);
        home = w.Insert(cells);
    });
    std::vector<uint32_t> added;
    for (uint32_t p : lvPages())
        if (std::find(before.begin(), before.end(), p) == before.end()) added.push_back(p);
    QCOMPARE(added.size(), size_t(1));
    Write(path, table, [&](JetTableWriter& w, JetWriteTransaction&) { w.Delete(home, cells); });
    QCOMPARE(lvPages(), before);
    JetDatabase db(path);
    QVERIFY(JetGlobalIsFree(db.File().Store(), added[0]));
    Keep(path, CaseName());
}

// A row longer than a row may be (its text columns alone) is refused with Jet's message, even
// where the page would have room for it; the file is not touched.
void TestJetWrite::rowOverTheLimitIsRefused() {
    const QString table = QStringLiteral("Table2");  // 89 text columns of 50 characters
    const QString path = Copy(dir_, QStringLiteral("access/testV2003.mdb"));
    const QByteArray original = ReadFile(path);
    QByteArray full;
    for (int i = 0; i < 50; ++i) full += "ж";  // 100 bytes stored
    // 38 full columns and one of 37 characters: 3874 bytes of text and 196 of the row's own,
    // 4070 in all: past the 4060 a row may have, within the 4080 a page has room for.
    auto row = [&](int lastCharacters) {
        std::vector<JetCell> cells(89);
        for (int i = 0; i < 38; ++i) cells[size_t(i)] = Text(full);
        cells[38] = Text(full.left(2 * lastCharacters));
        return cells;
    };
    try {
        Write(path, table, [&](JetTableWriter& w, JetWriteTransaction&) {
            std::vector<JetCell> cells = row(37);
            w.Insert(cells);
        });
        QFAIL("the row was written");
    } catch (const EJetError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Record is too large"));
    }
    QVERIFY(ReadFile(path) == original);
    // Ten bytes fewer fit.
    Write(path, table, [&](JetTableWriter& w, JetWriteTransaction&) {
        std::vector<JetCell> cells = row(32);
        w.Insert(cells);
    });
    auto rows = FreshRows(path, table);
    QCOMPARE(rows.back()[38].text, full.left(64));
    QCOMPARE(MdbExport(path, table).size(), qsizetype(rows.size()));
    Keep(path, CaseName());
}

// A commit whose page writes fail part way (here the file may not grow: a file size limit,
// as a full disk would) gives the error, and the register is back as it was before the commit,
// its journal gone: other readers never see the half-written file.
void TestJetWrite::failedCommitIsRolledBack() {
    const QString table = QStringLiteral("Table");
    const QString path = Copy(dir_, QStringLiteral("access/delTestV2003.mdb"));
    const QByteArray original = ReadFile(path);
    QByteArray wide;
    for (int i = 0; i < 50; ++i) wide += "ж";
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &limit) == 0);
    const rlimit unlimited = limit;
    QString error;
    try {
        Write(path, table, [&](JetTableWriter& w, JetWriteTransaction&) {
            // Rows for many more pages than the file has free: the pages past its end are new.
            for (int i = 0; i < 1500; ++i) {
                std::vector<JetCell> cells = {Text(wide), Text(wide)};
                w.Insert(cells);
            }
            limit.rlim_cur = rlim_t(original.size());
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    } catch (const EJetError& e) {
        error = e.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY2(error.startsWith(QStringLiteral("cannot write")), qPrintable(error));
    QVERIFY(!JetJournalExists(path));
    QVERIFY(ReadFile(path) == original);
    QCOMPARE(FreshRows(path, table).size(), size_t(2));
    Keep(path, CaseName());
}

void TestJetWrite::journal_data() {
    QTest::addColumn<int>("cut");       // bytes cut from the end of the journal (-1: all made zero)
    QTest::addColumn<int>("flip");      // a byte of the journal changed, from its end (-1: none)
    QTest::addColumn<bool>("written");  // whether the write reached the register
    QTest::addColumn<QString>("outcome");
    QTest::newRow("finished") << 0 << -1 << true << "rolled back";
    QTest::newRow("finished, register untouched") << 0 << -1 << false << "rolled back";
    QTest::newRow("torn, register untouched") << 1 << -1 << false << "removed";
    QTest::newRow("torn after its first record, register untouched") << 5000 << -1 << false << "removed";
    QTest::newRow("torn, register written") << 1 << -1 << true << "kept";
    QTest::newRow("all zero") << -1 << -1 << false << "removed";
    QTest::newRow("checksum wrong") << 0 << 30 << true << "kept";
}

// A finished journal found beside a register is rolled back (pages and size); an unfinished
// one is never applied, and removed only while the register is as it was before the write.
void TestJetWrite::journal() {
    QFETCH(int, cut);
    QFETCH(int, flip);
    QFETCH(bool, written);
    QFETCH(QString, outcome);
    const QString path = Copy(dir_, QStringLiteral("jet4-small.mdb"));
    QFile::remove(JetJournalPath(path));  // kept by an earlier case
    const QByteArray original = ReadFile(path);
    JetPageImages old;
    std::map<uint32_t, QByteArray> next;
    for (uint32_t p : {3u, 6u, 20u}) {
        old.emplace_back(p, original.mid(p * 4096, 4096));
        next[p] = QByteArray(4096, 'x');
    }
    {
        int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        JetWriteJournal(path, fd, original.size(), original.size() + 8192, old, next, 4096);
        ::close(fd);
    }
    if (written) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        for (uint32_t p : {3u, 6u, 20u}) {
            f.seek(p * 4096);
            f.write(QByteArray(4096, 'x'));
        }
        f.seek(original.size());
        f.write(QByteArray(8192, 'y'));
    }
    const QByteArray before = ReadFile(path);
    QByteArray journal = ReadFile(JetJournalPath(path));
    if (cut < 0) journal.fill('\0');
    else journal.chop(cut);
    if (flip >= 0) journal[journal.size() - flip] = char(journal[journal.size() - flip] ^ 1);
    QFile j(JetJournalPath(path));
    QVERIFY(j.open(QIODevice::WriteOnly | QIODevice::Truncate));
    j.write(journal);
    j.close();
    JetRecoverRegister(path, 1000ms);
    QCOMPARE(JetJournalExists(path), outcome == "kept");
    QVERIFY(ReadFile(path) == (outcome == "rolled back" ? original : before));
    if (outcome == "kept") {
        try {
            JetWriteTransaction txn(path, 1000ms);
            QFAIL("a register beside a kept journal was written");
        } catch (const EJetError& e) {
            QVERIFY2(e.Message().startsWith(QLatin1String(kJetReadOnlyMessage)) && e.Message().contains(path) &&
                         e.Message().contains(JetJournalPath(path)),
                     qPrintable(e.Message()));
        }
        QVERIFY(ReadFile(path) == before);
    }
}

// A writer that finds the register locked waits, then gives the locked message; nothing is
// written.
void TestJetWrite::lockedRegister() {
    const QString path = Copy(dir_, QStringLiteral("access/delTestV2003.mdb"));
    const QByteArray before = ReadFile(path);
    int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    QVERIFY(fd >= 0);
    {
        JetFileLock held(fd, 1000ms);
        try {
            JetWriteTransaction txn(path, 50ms);
            QFAIL("the lock was taken twice");
        } catch (const EJetError& e) {
            QCOMPARE(e.Message(), QString::fromLatin1(kJetLockedMessage));
        }
    }
    ::close(fd);
    QVERIFY(ReadFile(path) == before);
    Write(path, QStringLiteral("Table"), [](JetTableWriter& w, JetWriteTransaction&) {
        std::vector<JetCell> cells = {Text("after"), Text("the lock")};
        w.Insert(cells);
    });
    QCOMPARE(FreshRows(path, QStringLiteral("Table")).size(), size_t(3));
}

void TestJetWrite::unsupportedFeatures_data() {
    QTest::addColumn<int>("entryOffset");   // in the first column's entry of the definition (-1: none)
    QTest::addColumn<QByteArray>("bytes");  // written there, or (one byte) or-ed into it
    QTest::addColumn<bool>("orInto");
    QTest::addColumn<QString>("reason");
    QTest::newRow("replicated") << 15 << QByteArray("\x10", 1) << true << "replicated";
    QTest::newRow("sort order") << 11 << QByteArray("\x19\x04", 2) << false << "general";
    QTest::newRow("system table") << -1 << QByteArray() << false << "system table";
}

// A table with a feature the writer does not handle is refused whole, with the reason; the
// file is not touched.
void TestJetWrite::unsupportedFeatures() {
    QFETCH(int, entryOffset);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, orInto);
    QFETCH(QString, reason);
    const QString path = Copy(dir_, QStringLiteral("access/delTestV2003.mdb"));
    const QString table = entryOffset < 0 ? QStringLiteral("MSysObjects") : QStringLiteral("Table");
    uint32_t tdef = JetDatabase(path).Table(QStringLiteral("Table")).page;
    QByteArray file = ReadFile(path);
    JetBytes page(reinterpret_cast<const uint8_t*>(file.constData()) + tdef * 4096, 4096);
    qsizetype at = qsizetype(tdef) * 4096 + 0x3F + qsizetype(page.U32(0x33)) * 12 + entryOffset;
    if (entryOffset >= 0 && orInto) file[at] = char(file[at] | bytes[0]);
    else if (entryOffset >= 0) file.replace(at, bytes.size(), bytes);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(file);
    f.close();
    try {
        Write(path, table, [](JetTableWriter&, JetWriteTransaction&) {});
        QFAIL("the table was opened for writing");
    } catch (const EJetError& e) {
        QVERIFY2(e.Message().contains(reason) && e.Message().contains(table), qPrintable(e.Message()));
    }
    QVERIFY(ReadFile(path) == file);
    QCOMPARE(FreshRows(path, QStringLiteral("Table")).size(), size_t(2));
}

QTEST_GUILESS_MAIN(TestJetWrite)
#include "test_jet_write.moc"
