// Index maintenance on copies of the registers held in memory: thousands of entries added and
// removed in random key order (many equal producer values and their case variants), pages
// split up to the root and emptied again; after each phase every entry is found by a lookup
// from the root and the walk over the leaves gives exactly the expected entries; at the end
// the rows' own entries are back and jet-check says ok. Also the checks that refuse a change
// before anything is written, and usage maps that grow past their inline range.
#include "data/jet/index/JetIndexKey.h"
#include "data/jet/write/JetIndexMaintain.h"
#include "data/jet/write/JetUsageMapWrite.h"
#include "data/jet/format/JetPage.h"
#include "data/jet/format/JetUsageMap.h"

#include <QDir>
#include <QTest>
#include <map>
#include <random>
#include <set>

#include "data/jet/index/test_jet_index_fixtures.h"
#include "support/JetCheckTool.h"

using namespace tv;
using namespace tv::indextest;
using tv::test::JetCheckVerdict;

namespace {

// What a case does to the row with id 1: inserts a row like it, updates it or deletes it.
enum class Change { Insert, Update, Delete };
// How a case damages an index before a change meets it.
enum class Damage { TreeLoops, EntryMissing, EntryTwice };

// A memory store that keeps the file's map of free pages (page 1, row 0, an inline map: a set
// bit is a free page) as a file-backed store does: an allocated page is no longer free, a
// freed page is zeroed and free again.
class FreeMapStore : public JetMemoryPageStore {
public:
    using JetMemoryPageStore::JetMemoryPageStore;
    uint32_t AllocatePage() override {
        uint32_t page = JetMemoryPageStore::AllocatePage();
        Mark(page, false);
        return page;
    }
    void FreePage(uint32_t page) override {
        WritePage(page, QByteArray(kPageSize, '\0'));
        Mark(page, true);
    }

private:
    void Mark(uint32_t page, bool free) {
        QByteArray map = ReadPage(1);
        JetBytes span(reinterpret_cast<const uint8_t*>(map.constData()), size_t(map.size()));
        JetBytes row = JetReadSlot(span, 0).bytes;
        qsizetype at = span.U16(jetpage::kSlots) & jetpage::kOffsetMask;
        uint32_t start = row.U32(1);
        if (row.U8(0) != 0 || page < start || page - start >= (row.Size() - 5) * 8) return;
        qsizetype byte = at + 5 + qsizetype((page - start) / 8);
        uint8_t bit = uint8_t(1u << ((page - start) % 8));
        map[byte] = char(free ? (uint8_t(map[byte]) | bit) : (uint8_t(map[byte]) & ~bit));
        WritePage(1, map);
    }
};

struct EntryLess {
    bool operator()(const JetIndexEntry& a, const JetIndexEntry& b) const {
        return JetIndexEntry::Compare(a.key, a.rowPointer, b.key, b.rowPointer) < 0;
    }
};
using Model = std::set<JetIndexEntry, EntryLess>;

struct Row {
    uint32_t pointer = 0;
    std::vector<JetCell> cells;
};

// A register: the store over a copy, the table and its indexes, and what each index should hold.
struct Register {
    explicit Register(const QString& name, const QString& tableName = "items") : Register(ReadFixture(name), tableName) {}
    Register(const QByteArray& fileBytes, const QString& tableName) : store(fileBytes), table(tableName) {
        JetFile file(tableName, store.Bytes());
        def = JetReadTableDef(file, TablePage(file, tableName));
        indexes = JetReadIndexes(file, def);
        for (const JetIndexDef& index : indexes) {
            Model& m = models.emplace_back();
            JetIndexWalk(JetIndexPagesOf(file), index.firstPage, [&](const JetIndexEntry& e) { m.insert(e); });
        }
        JetRowDecoder decoder(file, def);
        JetScanRowsAt(file, def, [&](uint32_t pointer, JetBytes bytes) {
            Row r{pointer, {}};
            decoder.Decode(bytes, r.cells);
            rows.push_back(std::move(r));
        });
    }
    std::vector<JetCell> Blank() const { return std::vector<JetCell>(def.columns.size()); }
    int Column(const char* name) const {
        for (size_t i = 0; i < def.columns.size(); ++i) {
            if (def.columns[i].name == QLatin1String(name)) return int(i);
        }
        qFatal("no column %s", name);
    }

    // Applies a change and keeps the models in step.
    void Apply(const std::vector<JetCell>* before, const std::vector<JetCell>* after, uint32_t pointer) {
        JetApplyIndexChange(store, def, indexes, before, after, pointer, table);
        for (size_t i = 0; i < indexes.size(); ++i) {
            if (before && JetHasIndexEntry(def, indexes[i], *before))
                models[i].erase({JetIndexKey(def, indexes[i], *before), pointer, 0});
            if (after && JetHasIndexEntry(def, indexes[i], *after))
                models[i].insert({JetIndexKey(def, indexes[i], *after), pointer, 0});
        }
    }

    FreeMapStore store;
    QString table;
    JetTableDef def;
    std::vector<JetIndexDef> indexes;
    std::vector<Model> models;
    std::vector<Row> rows;
};

// Every index holds what its model holds, in order, and is found from the root: every key of
// a row in `touched`, and every tenth of the others (the large register's unchanged keys are
// all looked up in the page tests).
void VerifyIndexes(Register& reg, const std::set<uint32_t>& touched) {
    JetIndexPages pages = JetIndexPagesOf(reg.store);
    for (size_t i = 0; i < reg.indexes.size(); ++i) {
        std::vector<JetIndexEntry> walked;
        JetIndexWalk(pages, reg.indexes[i].firstPage, [&](const JetIndexEntry& e) { walked.push_back(e); });
        QCOMPARE(walked.size(), reg.models[i].size());
        auto m = reg.models[i].begin();
        for (size_t k = 0; k < walked.size(); ++k, ++m) {
            QCOMPARE(walked[k].key, m->key);
            QCOMPARE(walked[k].rowPointer, m->rowPointer);
        }
        size_t keys = 0;
        for (auto it = reg.models[i].begin(); it != reg.models[i].end(); ++keys) {
            std::vector<uint32_t> expected;
            bool wanted = keys % 10 == 0;
            auto end = it;
            for (; end != reg.models[i].end() && end->key == it->key; ++end) {
                expected.push_back(end->rowPointer);
                wanted = wanted || touched.count(end->rowPointer);
            }
            if (wanted) QCOMPARE(JetIndexFind(pages, reg.indexes[i].firstPage, it->key), expected);
            it = end;
        }
    }
}

// The levels of pages from the root down to the leaves.
int Depth(JetPageStore& store, uint32_t root) {
    JetIndexPages pages = JetIndexPagesOf(store);
    int depth = 1;
    for (JetIndexPage page = pages(root); !page.leaf; ++depth)
        page = pages(page.entries.empty() ? page.tail : page.entries.front().child);
    return depth;
}

QString WriteOut(const JetMemoryPageStore& store, const QString& name) {
    QString path = QDir(QStringLiteral(TALVORENT_JET_OUT)).filePath(name + ".mdb");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(store.Bytes()) != store.Bytes().size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

const QStringList kProducers = {
    "Ан-2",          "ан-2",   "АН-2",   "Ту-154М",    "ту-154м",          "Ёлка",     "ёлка", "Елка",
    "Ил-14 'Крейт'", "Yak-40", "yak-40", "L-410UVP-E", "PZL-104 Wilga 35", "Ми-8МТВ-1"};

}  // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Damage)

Q_DECLARE_METATYPE(tv::JetCell)

class TestJetIndexMaintain : public QObject {
    Q_OBJECT
private slots:
    void manyChangesInRandomOrder_data();
    void manyChangesInRandomOrder();
    void everyRowOutAndBack_data();
    void everyRowOutAndBack();
    void redefinedIndexBuiltFromEmpty_data();
    void redefinedIndexBuiltFromEmpty();
    void refusedBeforeWriting_data();
    void refusedBeforeWriting();
    void acceptedChanges_data();
    void acceptedChanges();
    void keyOfTheNextLeafIsNotNew();
    void usageMapGrowsPastItsRange();
    void damagedIndexRaises_data();
    void damagedIndexRaises();
};

void TestJetIndexMaintain::manyChangesInRandomOrder_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("added");     // entries of rows that do not exist, added then removed
    QTest::addColumn<int>("realRows");  // the rows' own entries removed and added back
    QTest::addColumn<int>("seed");
    QTest::addColumn<bool>("distinct");  // producer values nearly all different, else few and often equal
    QTest::addColumn<int>("depth");      // of the producer index once the entries are in
    QTest::newRow("small register") << "jet4-small.mdb" << 4000 << 60 << 1 << false << 2;
    QTest::newRow("small register, another order") << "jet4-small.mdb" << 2500 << 60 << 7 << false << 2;
    QTest::newRow("small register, the intermediate root split") << "jet4-small.mdb" << 20000 << 60 << 11 << true << 3;
    QTest::newRow("large register") << "jet4-large.mdb" << 6000 << 3000 << 3 << false << 3;
}

void TestJetIndexMaintain::manyChangesInRandomOrder() {
    QFETCH(QString, file);
    QFETCH(int, added);
    QFETCH(int, realRows);
    QFETCH(int, seed);
    QFETCH(bool, distinct);
    QFETCH(int, depth);
    Register reg(file);
    std::mt19937 random{uint32_t(seed)};
    std::shuffle(reg.rows.begin(), reg.rows.end(), random);
    reg.rows.resize(size_t(realRows));
    // Rows that do not exist, at row pointers past the end of the file, with ids past the table's.
    std::vector<Row> fakes;
    int id = reg.Column("id"), producer = reg.Column("producer");
    for (int i = 0; i < added; ++i) {
        Row r{(0x800000u + uint32_t(i)) << 8 | uint32_t(i % 7), reg.Blank()};
        r.cells[size_t(id)] = Number(2000000 + i);
        if (random() % 50 != 0)
            r.cells[size_t(producer)] =
                Text(kProducers[int(random() % kProducers.size())] + (distinct       ? QString::number(random() % 1000000)
                                                                      : random() % 3 ? QString()
                                                                                     : QString::number(random() % 40)));
        fakes.push_back(std::move(r));
    }
    // Phase 1: the real rows' entries out and the others in, interleaved in random order.
    std::vector<std::pair<Row*, bool>> steps;  // (row, add)
    for (Row& r : reg.rows) steps.push_back({&r, false});
    for (Row& r : fakes) steps.push_back({&r, true});
    std::shuffle(steps.begin(), steps.end(), random);
    std::set<uint32_t> touched;
    for (auto [row, add] : steps) {
        reg.Apply(add ? nullptr : &row->cells, add ? &row->cells : nullptr, row->pointer);
        touched.insert(row->pointer);
    }
    VerifyIndexes(reg, touched);
    QCOMPARE(Depth(reg.store, IndexOf(JetFile(file, reg.store.Bytes()), "items", "producer").firstPage), depth);
    // Phase 2: back again, in another random order.
    std::shuffle(steps.begin(), steps.end(), random);
    for (auto [row, add] : steps) reg.Apply(add ? &row->cells : nullptr, add ? nullptr : &row->cells, row->pointer);
    VerifyIndexes(reg, touched);
    QString name = QStringLiteral("test_jet_index_maintain-%1-%2").arg(QFileInfo(file).baseName()).arg(seed);
    QCOMPARE(JetCheckVerdict(WriteOut(reg.store, name)), QStringLiteral("ok\n0"));
}

void TestJetIndexMaintain::everyRowOutAndBack_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::newRow("descending index with an intermediate page, Access") << "access/compIndexTestV2003.mdb"
                                                                        << "Table1";
    QTest::newRow("six indexes: text, date, primary key, Access 2000") << "access/fixedTextTestV2000.mdb"
                                                                       << "users";
    QTest::newRow("foreign keys and a primary key, Access") << "access/indexTestV2003.mdb"
                                                            << "Table1";
    QTest::newRow("text primary key, Access") << "access/testV2003.mdb"
                                              << "Table1";
    QTest::newRow("register") << "jet4-small.mdb"
                              << "items";
    QTest::newRow("two-column index (a number and a text), Access's catalog") << "access/indexTestV2003.mdb"
                                                                              << "MSysObjects";
}

// Every row's entries removed, in random order, until the indexes are empty; then added back
// in another order. The trees are emptied to their roots and built again by splits.
void TestJetIndexMaintain::everyRowOutAndBack() {
    QFETCH(QString, file);
    QFETCH(QString, table);
    Register reg(file, table);
    std::mt19937 random{5};
    std::vector<Row*> rows;
    std::set<uint32_t> touched;
    for (Row& r : reg.rows) {
        rows.push_back(&r);
        touched.insert(r.pointer);
    }
    std::shuffle(rows.begin(), rows.end(), random);
    for (Row* r : rows) reg.Apply(&r->cells, nullptr, r->pointer);
    for (const Model& m : reg.models) QVERIFY(m.empty());
    VerifyIndexes(reg, touched);
    for (const JetIndexDef& index : reg.indexes) {
        JetIndexPage root = JetIndexPagesOf(reg.store)(index.firstPage);
        QVERIFY(root.leaf && root.entries.empty());
    }
    std::shuffle(rows.begin(), rows.end(), random);
    for (Row* r : rows) reg.Apply(nullptr, &r->cells, r->pointer);
    VerifyIndexes(reg, touched);
    QString name = QStringLiteral("test_jet_index_maintain-out-and-back-%1-%2").arg(QFileInfo(file).baseName(), table);
    QCOMPARE(JetCheckVerdict(WriteOut(reg.store, name)), QStringLiteral("ok\n0"));
}

void TestJetIndexMaintain::redefinedIndexBuiltFromEmpty_data() {
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("ignoreNulls");
    QTest::newRow("descending") << true << false;
    QTest::newRow("nulls ignored") << false << true;
    QTest::newRow("descending, nulls ignored") << true << true;
}

// The register's producer index redefined (its column's order, its flags) and emptied, then
// built from the rows one by one, emptied and built again, in random orders.
void TestJetIndexMaintain::redefinedIndexBuiltFromEmpty() {
    QFETCH(bool, descending);
    QFETCH(bool, ignoreNulls);
    QByteArray bytes = ReadFixture("jet4-small.mdb");
    JetIndexDef producer = IndexOf(JetFile("f", bytes), "items", "producer");
    qsizetype block = 24 * 4096 + qsizetype(producer.firstPageOffset) - 38;  // the real index's block
    bytes[block + 6] = descending ? 0 : 1;
    if (ignoreNulls) bytes[block + 46] = char(uint8_t(bytes[block + 46]) | 0x02);
    JetIndexPage empty;
    empty.owner = 24;
    bytes.replace(qsizetype(producer.firstPage) * 4096, 4096, JetWriteIndexPage(empty));
    Register reg(bytes, "items");
    reg.indexes.erase(reg.indexes.begin());  // the primary key keeps its entries
    reg.models.erase(reg.models.begin());
    QCOMPARE(reg.indexes[0].name, QStringLiteral("producer"));
    QCOMPARE(reg.indexes[0].columns[0].ascending, !descending);
    QCOMPARE(reg.indexes[0].ignoreNulls, ignoreNulls);
    std::mt19937 random{9};
    std::set<uint32_t> touched;
    for (int round = 0; round < 2; ++round) {
        std::shuffle(reg.rows.begin(), reg.rows.end(), random);
        for (const Row& r : reg.rows) {
            reg.Apply(round ? &r.cells : nullptr, round ? nullptr : &r.cells, r.pointer);
            touched.insert(r.pointer);
        }
        VerifyIndexes(reg, touched);
    }
    QVERIFY(reg.models[0].empty());
    std::shuffle(reg.rows.begin(), reg.rows.end(), random);
    for (const Row& r : reg.rows) reg.Apply(nullptr, &r.cells, r.pointer);
    VerifyIndexes(reg, touched);
    QCOMPARE(reg.models[0].size(), size_t(ignoreNulls ? 59 : 60));  // one row has no producer
    QString name = QStringLiteral("test_jet_index_maintain-redefined-%1")
                       .arg(QTest::currentDataTag())
                       .replace(", ", "-")
                       .replace(' ', '-');
    QCOMPARE(JetCheckVerdict(WriteOut(reg.store, name)), QStringLiteral("ok\n0"));
}

void TestJetIndexMaintain::refusedBeforeWriting_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<QString>("producer");
    QTest::addColumn<QString>("message");
    const QString duplicate =
        "The changes you requested to the table were not successful because they would create "
        "duplicate values in the index, primary key, or relationship. Change the data in the "
        "field or fields that contain duplicate data, remove the index, or redefine the index "
        "to permit duplicate entries and try again.";
    QTest::newRow("insert of a key the primary key holds") << Change::Insert << QVariant(5) << "Ан-2" << duplicate;
    QTest::newRow("update to a key another row holds") << Change::Update << QVariant(2) << "Ан-2" << duplicate;
    QTest::newRow("insert with a null primary key") << Change::Insert << QVariant() << "Ан-2"
                                                    << "Index or primary key cannot contain a Null value.";
    QTest::newRow("a character the sort order has no code for")
        << Change::Insert << QVariant(1000) << "Ан-2\U0001F600"
        << "the value of column producer cannot be put into an index: the sort order has no code for the "
           "character U+1F600 (index producer of items)";
    QTest::newRow("a key too long for an index page")
        << Change::Insert << QVariant(1000) << QString(255, QChar(0x05F0))
        << "the key of index producer of items would be 1023 bytes long, more than the 896 an index entry can hold here";
}

void TestJetIndexMaintain::refusedBeforeWriting() {
    QFETCH(Change, change);
    QFETCH(QVariant, id);
    QFETCH(QString, producer);
    QFETCH(QString, message);
    Register reg("jet4-small.mdb");
    JetFile file("jet4-small.mdb", reg.store.Bytes());
    const Row& first = *std::find_if(reg.rows.begin(), reg.rows.end(), [&](const Row& r) { return r.cells[0].i == 1; });
    std::vector<JetCell> after = first.cells;
    after[size_t(reg.Column("id"))] = id.isNull() ? JetCell() : Number(id.toInt());
    after[size_t(reg.Column("producer"))] = Text(producer);
    const std::vector<JetCell>* before = change == Change::Update ? &first.cells : nullptr;
    uint32_t pointer = change == Change::Update ? first.pointer : 0x900000u << 8;
    try {
        JetCheckIndexChange(file, reg.def, reg.indexes, before, &after, pointer, "items");
        QFAIL("no error");
    } catch (const EJetError& e) {
        QCOMPARE(e.Message(), message);
    }
}

void TestJetIndexMaintain::acceptedChanges_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("producer");
    QTest::addColumn<int>("newProducers");  // the growth of the producer index's count of distinct keys
    QTest::newRow("insert of a new key") << Change::Insert << 1000 << "Ан-2" << 0;
    QTest::newRow("insert of a null producer") << Change::Insert << 1001 << "\\N" << 0;
    QTest::newRow("update keeping the primary key") << Change::Update << 1 << "Ту-134Х" << 1;
    QTest::newRow("update of the primary key to a free one") << Change::Update << 999 << "Ан-2" << 0;
    QTest::newRow("update the key does not see: case, trailing blanks") << Change::Update << 1 << "АН-2  " << 0;
    QTest::newRow("delete") << Change::Delete << 1 << "Ан-2" << 0;
}

void TestJetIndexMaintain::acceptedChanges() {
    QFETCH(Change, change);
    QFETCH(int, id);
    QFETCH(QString, producer);
    QFETCH(int, newProducers);
    Register reg("jet4-small.mdb");
    auto distinctProducers = [&] {
        const JetIndexDef& index = reg.indexes[1];
        return JetBytes(reinterpret_cast<const uint8_t*>(reg.store.Bytes().constData()), size_t(reg.store.Bytes().size()))
            .U32(size_t(reg.def.page) * 4096 + index.uniqueCountOffset);
    };
    QCOMPARE(reg.indexes[1].name, QStringLiteral("producer"));
    uint32_t distinctBefore = distinctProducers();
    const Row& first = *std::find_if(reg.rows.begin(), reg.rows.end(), [&](const Row& r) { return r.cells[0].i == 1; });
    std::vector<JetCell> after = first.cells;
    after[size_t(reg.Column("id"))] = Number(id);
    after[size_t(reg.Column("producer"))] = producer == "\\N" ? JetCell() : Text(producer);
    const std::vector<JetCell>* before = change == Change::Insert ? nullptr : &first.cells;
    const std::vector<JetCell>* changed = change == Change::Delete ? nullptr : &after;
    uint32_t pointer = change == Change::Insert ? 0x900000u << 8 : first.pointer;
    JetCheckIndexChange(JetFile("f", reg.store.Bytes()), reg.def, reg.indexes, before, changed, pointer, "items");
    reg.Apply(before, changed, pointer);
    VerifyIndexes(reg, {pointer});
    std::vector<uint32_t> found =
        JetIndexFind(JetIndexPagesOf(reg.store), reg.indexes[0].firstPage, JetIndexKey(reg.def, reg.indexes[0], after));
    QCOMPARE(found.size(), size_t(change == Change::Delete ? 0 : 1));
    QCOMPARE(distinctProducers(), distinctBefore + uint32_t(newProducers));
}

// A parent's entry for a leaf may lie above the leaf's last entry (as when a writer took that
// entry away and left the parent as it was): an entry between the two goes to the end of that
// leaf, and only the next leaf's first entry tells that its key is not new. The count of
// distinct keys then stays as it was.
void TestJetIndexMaintain::keyOfTheNextLeafIsNotNew() {
    Register reg("jet4-small.mdb");
    const int id = reg.Column("id"), producer = reg.Column("producer");
    std::map<uint32_t, std::vector<JetCell>> added;
    for (int i = 0; i < 3000; ++i) {  // distinct keys over many leaves
        std::vector<JetCell> cells = reg.Blank();
        cells[size_t(id)] = Number(2000000 + i);
        cells[size_t(producer)] = Text(QStringLiteral("Борт %1").arg(i, 5, 10, QLatin1Char('0')));
        const uint32_t pointer = (0x800000u + uint32_t(i)) << 8;
        reg.Apply(nullptr, &cells, pointer);
        added[pointer] = cells;
    }
    const JetIndexDef& index = reg.indexes[1];
    QCOMPARE(index.name, QStringLiteral("producer"));
    JetIndexPages pages = JetIndexPagesOf(reg.store);
    JetIndexPage root = pages(index.firstPage);
    QVERIFY(!root.leaf && root.entries.size() >= 2);
    // The first leaf's entry in the root is raised to just below the second leaf's first entry.
    const JetIndexPage second = pages(pages(root.entries[0].child).next);
    const JetIndexEntry next = second.entries.front();
    QVERIFY(added.count(next.rowPointer));
    root.entries[0].key = next.key;
    root.entries[0].rowPointer = next.rowPointer - 1;
    reg.store.WritePage(index.firstPage, JetWriteIndexPage(root));
    auto distinct = [&] {
        return JetBytes(reinterpret_cast<const uint8_t*>(reg.store.Bytes().constData()), size_t(reg.store.Bytes().size()))
            .U32(size_t(reg.def.page) * 4096 + index.uniqueCountOffset);
    };
    const uint32_t before = distinct();
    JetApplyIndexChange(reg.store, reg.def, {index}, nullptr, &added[next.rowPointer], next.rowPointer - 1, "items");
    QCOMPARE(distinct(), before);
    QCOMPARE(JetIndexFind(JetIndexPagesOf(reg.store), index.firstPage, next.key),
             (std::vector<uint32_t>{next.rowPointer - 1, next.rowPointer}));
}

void TestJetIndexMaintain::usageMapGrowsPastItsRange() {
    // The primary key's map of the small register is inline, from page 26 over 512 pages.
    Register reg("jet4-small.mdb");
    while (reg.store.PageCount() <= 700) reg.store.AllocatePage();
    uint32_t map = reg.indexes[0].usageMap;
    JetMapSet(reg.store, map, 650, true);
    JetMapSet(reg.store, map, 40, true);
    JetFile file("f", reg.store.Bytes());
    QCOMPARE(JetReadUsageMap(file, map), (std::vector<uint32_t>{26, 40, 650}));
    JetMapSet(reg.store, map, 40, false);
    JetFile again("f", reg.store.Bytes());
    QCOMPARE(JetReadUsageMap(again, map), (std::vector<uint32_t>{26, 650}));
}

void TestJetIndexMaintain::damagedIndexRaises_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<Damage>("damage");
    QTest::newRow("a tree that comes back to its root") << "jet4-large.mdb" << Damage::TreeLoops;
    QTest::newRow("an entry to remove that is not there") << "jet4-small.mdb" << Damage::EntryMissing;
    QTest::newRow("an entry added twice") << "jet4-small.mdb" << Damage::EntryTwice;
}

void TestJetIndexMaintain::damagedIndexRaises() {
    QFETCH(QString, file);
    QFETCH(Damage, damage);
    QByteArray bytes = ReadFixture(file);
    if (damage == Damage::TreeLoops) {
        // The producer index: root 27 and its tail 1350 are intermediate pages.
        for (int i = 0; i < 4; ++i) bytes[1350 * 4096 + 0x14 + i] = char((27 >> (8 * i)) & 0xFF);
    }
    Register reg(bytes, "items");
    // The row with the greatest producer: its way down goes through the tails.
    uint32_t last = reg.models[1].rbegin()->rowPointer;
    Row row = *std::find_if(reg.rows.begin(), reg.rows.end(), [&](const Row& r) { return r.pointer == last; });
    if (damage == Damage::EntryMissing) row.cells[size_t(reg.Column("id"))] = Number(999999);
    try {
        if (damage == Damage::EntryTwice) JetApplyIndexChange(reg.store, reg.def, reg.indexes, nullptr, &row.cells, row.pointer, "items");
        else JetApplyIndexChange(reg.store, reg.def, reg.indexes, &row.cells, nullptr, row.pointer, "items");
        QFAIL("no error");
    } catch (const EJetError& e) {
        QVERIFY2(e.Message().startsWith("damaged file: "), qPrintable(e.Message()));
    }
}

QTEST_APPLESS_MAIN(TestJetIndexMaintain)
#include "test_jet_index_maintain.moc"
