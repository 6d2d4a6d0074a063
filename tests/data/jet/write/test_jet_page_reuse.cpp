// Pages given back are used again: pages freed by deletes, by long values that shrink and by
// index pages that empty are marked free in the global map, and later writes take them before
// the file grows, on a register whose global map starts inline and on Access's file whose
// global map is a reference map without bitmap pages. jet-check (which also reports pages
// neither used nor marked free) says ok after every step, and a copy of each file is left for
// jet-verify.
#include "data/jet/format/JetUsageMap.h"
#include "data/jet/write/JetWriteTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace tv;
using namespace std::chrono_literals;

namespace {

const QString kFixtures = QStringLiteral(TALVORENT_FIXTURES_DIR);

// A value of column `c` for row `n` (distinct per row, within the column's length); memo and
// OLE values of `longValue` bytes.
JetCell CellFor(const JetColumn& c, int n, int longValue) {
    JetCell cell;
    cell.null = false;
    const QByteArray number = QByteArray::number(n);
    switch (c.type) {
    case JetType::Boolean: cell.i = n % 2; break;
    case JetType::Byte: cell.i = n % 256; break;
    case JetType::Integer: cell.i = n % 30000; break;
    case JetType::Long:
    case JetType::Currency: cell.i = n; break;
    case JetType::Single:
    case JetType::Double: cell.d = n * 1.5; break;
    case JetType::DateTime: cell.d = 30000 + n; break;
    case JetType::Numeric: cell.text = QByteArray::number(n % 1000); break;
    case JetType::Guid: cell.null = true; break;  // an autonumber fills it
    case JetType::Text: cell.text = ("v" + number).left(std::max(1, c.length / 2)); break;
    case JetType::Binary: cell.bytes = number.left(std::max(1, c.length)); break;
    case JetType::Memo: cell.text = QByteArray(longValue, char('a' + n % 26)) + number; break;
    case JetType::Ole: cell.bytes = QByteArray(longValue, char(n)); break;
    }
    return cell;
}

std::vector<JetCell> RowFor(const JetTableDef& def, int n, int longValue) {
    std::vector<JetCell> cells;
    for (const JetColumn& c : def.columns) cells.push_back(CellFor(c, n, longValue));
    return cells;
}

// Runs `write` in one committed transaction on table `table` of `path`.
template <class F>
void Write(const QString& path, const QString& table, F write) {
    try {
        JetWriteTransaction txn(path, 1000ms);
        JetTableWriter writer(txn, table);
        write(writer);
        txn.Commit();
    } catch (const EJetError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));  // Qt Test shows no message of its own
        throw;
    }
}

// Inserts rows `first` to `first + count - 1` in transactions of 100; returns their homes.
std::vector<uint32_t> InsertRows(const QString& path, const QString& table, int first, int count, int longValue) {
    std::vector<uint32_t> homes;
    for (int done = 0; done < count;) {
        Write(path, table, [&](JetTableWriter& w) {
            for (int end = std::min(count, done + 100); done < end; ++done) {
                std::vector<JetCell> cells = RowFor(w.Table(), first + done, longValue);
                homes.push_back(w.Insert(cells));
            }
        });
    }
    return homes;
}

void DeleteRows(const QString& path, const QString& table, const std::vector<uint32_t>& homes) {
    Write(path, table, [&](JetTableWriter& w) {
        for (uint32_t home : homes) w.Delete(home, *w.Read(home));
    });
}

// jet-check's lines for the file ("ok" when it is sound).
QString JetCheck(const QString& path) {
    QProcess tool;
    tool.start(QStringLiteral(TALVORENT_BINARY_DIR "/tools/jet-check"), {path});
    if (!tool.waitForFinished(-1)) return QStringLiteral("jet-check did not run");
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Leaves a copy of a finished file for the independent checker.
void Keep(const QString& path, const QString& name) {
    const QString out = QStringLiteral(TALVORENT_JET_OUT);
    QDir().mkpath(out);
    QFile::remove(out + "/test_jet_page_reuse-" + name + ".mdb");
    QVERIFY(QFile::copy(path, out + "/test_jet_page_reuse-" + name + ".mdb"));
}

QString Copy(const QTemporaryDir& dir, const QString& fixture) {
    QString path = dir.filePath(QFileInfo(fixture).fileName());
    if (!QFile::copy(kFixtures + "/" + fixture, path)) qFatal("cannot copy %s", qPrintable(fixture));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

qint64 SizeOf(const QString& path) { return QFileInfo(path).size(); }

uint32_t LiveRows(const QString& path, const QString& table) { return JetDatabase(path).Table(table).rowCount; }

}  // namespace

class TestJetPageReuse : public QObject {
    Q_OBJECT

private slots:
    void churn_data();
    void churn();
    void longValuesThatShrink();
    void referenceGlobalMap_data();
    void referenceGlobalMap();
};

void TestJetPageReuse::churn_data() {
    QTest::addColumn<bool>("contiguous");  // delete a run of keys (index leaves empty) or every other row
    QTest::newRow("every other row") << false;
    QTest::newRow("the first half (index pages empty)") << true;
}

// 700 rows with a long value each (a page of their own: more pages than the inline global map
// covers), half of them deleted, as many inserted again: the file grows by at most 5 %.
void TestJetPageReuse::churn() {
    QFETCH(bool, contiguous);
    QTemporaryDir dir;
    const QString path = Copy(dir, QStringLiteral("jet4-small.mdb"));
    std::vector<uint32_t> homes = InsertRows(path, QStringLiteral("items"), 1000, 700, 3000);
    QCOMPARE(JetCheck(path), QStringLiteral("ok"));
    const qint64 grown = SizeOf(path);
    std::vector<uint32_t> gone;
    for (size_t i = 0; i < homes.size(); ++i)
        if (contiguous ? i < homes.size() / 2 : i % 2 == 0) gone.push_back(homes[i]);
    DeleteRows(path, QStringLiteral("items"), gone);
    QCOMPARE(JetCheck(path), QStringLiteral("ok"));
    QVERIFY(SizeOf(path) <= grown + 4096);  // at most a bitmap page for the map of pages with room
    JetFile file(path);
    QVERIFY2(JetReadFreePages(file).size() >= gone.size(), "every long-value page freed is marked free");
    InsertRows(path, QStringLiteral("items"), 5000, int(gone.size()), 3000);
    QCOMPARE(JetCheck(path), QStringLiteral("ok"));
    QVERIFY2(SizeOf(path) <= grown + grown / 20, qPrintable(QStringLiteral("%1 -> %2").arg(grown).arg(SizeOf(path))));
    Keep(path, contiguous ? QStringLiteral("churn-contiguous") : QStringLiteral("churn-every-other"));
}

// A long value replaced by a short one (stored in the row) gives its page back; new long
// values take those pages.
void TestJetPageReuse::longValuesThatShrink() {
    QTemporaryDir dir;
    const QString path = Copy(dir, QStringLiteral("jet4-small.mdb"));
    std::vector<uint32_t> homes = InsertRows(path, QStringLiteral("items"), 1000, 200, 3000);
    const qint64 grown = SizeOf(path);
    Write(path, QStringLiteral("items"), [&](JetTableWriter& w) {
        for (uint32_t home : homes) {
            std::vector<JetCell> before = *w.Read(home), after = before;
            for (size_t i = 0; i < after.size(); ++i)
                if (w.Table().columns[i].type == JetType::Memo) after[i].text = "short";
            w.Update(home, before, after);
        }
    });
    QCOMPARE(JetCheck(path), QStringLiteral("ok"));
    QVERIFY(JetReadFreePages(JetFile(path)).size() >= homes.size());
    InsertRows(path, QStringLiteral("items"), 5000, 200, 3000);
    QCOMPARE(JetCheck(path), QStringLiteral("ok"));
    QVERIFY2(SizeOf(path) <= grown + grown / 20, qPrintable(QStringLiteral("%1 -> %2").arg(grown).arg(SizeOf(path))));
    Keep(path, QStringLiteral("long-values-shrink"));
}

void TestJetPageReuse::referenceGlobalMap_data() {
    QTest::addColumn<QString>("table");
    for (const char* t : {"Table1", "Table2", "Table3", "Table4"}) QTest::newRow(t) << QString::fromLatin1(t);
}

// Access's file with a reference global map (no bitmap page, a slot of 0xFFFFFF80) is sound as
// it is, takes inserts into every table, and reuses what deletes give back.
void TestJetPageReuse::referenceGlobalMap() {
    QFETCH(QString, table);
    QTemporaryDir dir;
    const QString path = Copy(dir, QStringLiteral("access/testRefGlobalV2000.mdb"));
    QCOMPARE(JetCheck(path), QStringLiteral("ok"));
    const uint32_t before = LiveRows(path, table);
    std::vector<uint32_t> homes = InsertRows(path, table, 1, 120, 200);
    QCOMPARE(JetCheck(path), QStringLiteral("ok"));
    QCOMPARE(LiveRows(path, table), before + 120);
    const qint64 grown = SizeOf(path);
    DeleteRows(path, table, std::vector<uint32_t>(homes.begin(), homes.begin() + 60));
    InsertRows(path, table, 1000, 60, 200);
    QCOMPARE(JetCheck(path), QStringLiteral("ok"));
    QCOMPARE(LiveRows(path, table), before + 120);
    QVERIFY2(SizeOf(path) <= grown + grown / 20, qPrintable(QStringLiteral("%1 -> %2").arg(grown).arg(SizeOf(path))));
    Keep(path, "ref-global-" + table);
}

QTEST_GUILESS_MAIN(TestJetPageReuse)
#include "test_jet_page_reuse.moc"
