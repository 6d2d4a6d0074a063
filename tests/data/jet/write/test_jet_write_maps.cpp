// Usage maps as the writer changes them, on a copy of a register held in memory: an inline
// map whose range moves or that becomes a reference map, a reference map that takes a new
// bitmap page (in a slot of 0 or of Access's "no page" value), maps on 2 KB pages, and the
// global map of free pages, which becomes a reference map when the file outgrows its range
// and then keeps every page freed, however far below.
#include "data/jet/format/JetDatabase.h"
#include "data/jet/format/JetPage.h"
#include "data/jet/write/JetTableDefWrite.h"
#include "data/jet/format/JetUsageMap.h"
#include "data/jet/format/JetWriteBytes.h"
#include "data/jet/write/JetUsageMapWrite.h"
#include "data/jet/write/JetWriteStore.h"

#include <QFile>
#include <QTest>

using namespace tv;

namespace {

QByteArray Register() {
    QFile f(QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-small.mdb"));
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read the register");
    return f.readAll();
}

// The maps of items in jet4-small: its pages (a reference map) and its pages with free space
// (an inline map).
JetTableHeader ItemsHeader(JetPageStore& store) {
    JetFile file(QStringLiteral("register"), store);
    JetDatabase db(QStringLiteral("register"), store);
    return JetReadTableHeader(file, db.Table(QStringLiteral("items")).page);
}

uint8_t MapType(JetPageStore& store, uint32_t map) {
    QByteArray page = store.ReadPage(map >> 8);
    return JetReadSlot(JetViewOf(page), int(map & 0xFF)).bytes.U8(0);
}

// Writes `value` into reference slot `slot` of the map `map`.
void PutSlot(JetPageStore& store, uint32_t map, size_t slot, uint32_t value) {
    QByteArray page = store.ReadPage(map >> 8);
    JetBytes row = JetReadSlot(JetViewOf(page), int(map & 0xFF)).bytes;
    size_t at = size_t(row.Data() - reinterpret_cast<const uint8_t*>(page.constData()));
    JetWriteBytes(page).PutU32(at + 1 + 4 * slot, value);
    store.WritePage(map >> 8, page);
}

// The pages the reader finds in the map, over the store's pages as they are now.
std::vector<uint32_t> ReadBack(JetMemoryPageStore& store, uint32_t map) {
    JetFile file(QStringLiteral("register"), store.Bytes());
    return JetReadUsageMap(file, map);
}

// A store of 2 KB pages (as Jet 3 files have): page 0 blank, page 1 a data page holding one
// map row of `rowSize` bytes of kind `type`, appended pages blank.
class SmallPageStore : public JetPageStore {
public:
    static constexpr int kSmall = 2048;
    SmallPageStore(uint8_t type, int rowSize) : pages_(2, QByteArray(kSmall, '\0')) {
        JetWriteBytes page(pages_[1]);
        page.PutU8(0, jetpage::kDataPage);
        page.PutU8(1, 1);
        page.PutU16(jetpage::kRowCount, 1);
        page.PutU16(jetpage::kSlots, uint16_t(kSmall - rowSize));
        page.PutU8(size_t(kSmall - rowSize), type);
    }
    uint32_t PageCount() const override { return uint32_t(pages_.size()); }
    QByteArray ReadPage(uint32_t number) override { return pages_.at(number); }
    void WritePage(uint32_t number, const QByteArray& page) override {
        QCOMPARE_EQ(page.size(), kSmall);
        pages_[number] = page;
    }
    uint32_t AllocatePage() override {
        pages_.push_back(QByteArray(kSmall, '\0'));
        return PageCount() - 1;
    }
    void FreePage(uint32_t) override {}

private:
    std::vector<QByteArray> pages_;
};

}  // namespace

class TestJetWriteMaps : public QObject {
    Q_OBJECT

private slots:
    void inlineMap_data();
    void inlineMap();
    void referenceMapTakesABitmapPage_data();
    void referenceMapTakesABitmapPage();
    void mapsOnSmallPages();
    void globalMapBecomesAReferenceMap();
    void globalReferenceMapWithoutBitmapPages();
};

void TestJetWriteMaps::inlineMap_data() {
    QTest::addColumn<uint32_t>("page");  // a page marked beyond the map's range
    QTest::addColumn<int>("type");       // the map's type afterwards
    QTest::newRow("near: the range moves") << 300u << 0;
    QTest::newRow("far: a reference map") << 70000u << 1;
}

// Marking a page outside an inline map's range keeps every page it marked, whether the range
// moves or the map becomes a reference map; clearing it takes only that page out.
void TestJetWriteMaps::inlineMap() {
    QFETCH(uint32_t, page);
    QFETCH(int, type);
    JetMemoryPageStore store(Register());
    const uint32_t map = ItemsHeader(store).freeMap;
    QCOMPARE(int(MapType(store, map)), 0);
    std::vector<uint32_t> before = JetMapPages(store, map);
    QVERIFY(!before.empty());
    JetMapSet(store, map, page, true);
    QCOMPARE(int(MapType(store, map)), type);
    std::vector<uint32_t> after = JetMapPages(store, map);
    std::vector<uint32_t> expected = before;
    expected.push_back(page);
    QCOMPARE(after, expected);
    QVERIFY(JetMapHas(store, map, page));
    JetMapSet(store, map, page, false);
    QCOMPARE(JetMapPages(store, map), before);
    JetMapSet(store, map, before.front(), false);
    QVERIFY(!JetMapHas(store, map, before.front()));
}

void TestJetWriteMaps::referenceMapTakesABitmapPage_data() {
    QTest::addColumn<uint32_t>("noPage");  // what the slot of the page's range holds
    QTest::newRow("a slot of zero") << 0u;
    QTest::newRow("a slot of 0xFFFFFF80") << 0xFFFFFF80u;
}

// A page past the range of a reference map's bitmap pages gets a new bitmap page, whatever
// "no page" value its slot held (which the reader reads as no page, not as damage).
void TestJetWriteMaps::referenceMapTakesABitmapPage() {
    QFETCH(uint32_t, noPage);
    JetMemoryPageStore store(Register());
    const uint32_t map = ItemsHeader(store).ownedMap;
    QCOMPARE(int(MapType(store, map)), 1);
    PutSlot(store, map, 1, noPage);  // pages 32,736 to 65,471
    std::vector<uint32_t> before = JetMapPages(store, map);
    QCOMPARE(ReadBack(store, map), before);
    QVERIFY(!JetMapHas(store, map, 40000));
    const uint32_t pages = store.PageCount();
    JetMapSet(store, map, 40000, true);
    QCOMPARE(store.PageCount(), pages + 1);  // the new bitmap page
    QCOMPARE(uint8_t(store.ReadPage(pages)[0]), uint8_t(0x05));
    std::vector<uint32_t> expected = before;
    expected.push_back(40000);
    QCOMPARE(JetMapPages(store, map), expected);
    QVERIFY(JetMapHas(store, map, 40000));
    QByteArray page = store.ReadPage(map >> 8);
    QCOMPARE(JetReadSlot(JetViewOf(page), int(map & 0xFF)).bytes.U32(1 + 4 * 1), pages);
}

// On 2 KB pages a bitmap page covers 16,352 pages and an inline row the pages its bytes hold:
// the page size is the file's, not a constant.
void TestJetWriteMaps::mapsOnSmallPages() {
    constexpr uint32_t kMap = (1u << 8) | 0;
    SmallPageStore reference(1, 69);
    for (uint32_t page : {5u, 16351u, 16352u, 40000u}) JetMapSet(reference, kMap, page, true);
    QCOMPARE(JetMapPages(reference, kMap), (std::vector<uint32_t>{5, 16351, 16352, 40000}));
    QCOMPARE(reference.PageCount(), 5u);  // bitmap pages for slots 0, 1 and 2
    for (uint32_t number = 2; number < 5; ++number) QCOMPARE(uint8_t(reference.ReadPage(number)[0]), uint8_t(0x05));
    QVERIFY(JetMapHas(reference, kMap, 16352) && !JetMapHas(reference, kMap, 16353));
    JetMapSet(reference, kMap, 16351, false);
    QCOMPARE(JetMapPages(reference, kMap), (std::vector<uint32_t>{5, 16352, 40000}));

    SmallPageStore inlined(0, 69);  // 64 bytes of bits: 512 pages
    JetMapSet(inlined, kMap, 100, true);
    JetMapSet(inlined, kMap, 600, true);  // within 512 of the lowest page: the range moves
    QCOMPARE(JetMapPages(inlined, kMap), (std::vector<uint32_t>{100, 600}));
    JetMapSet(inlined, kMap, 20000, true);  // too far: a reference map of the same row
    QCOMPARE(JetMapPages(inlined, kMap), (std::vector<uint32_t>{100, 600, 20000}));
    QCOMPARE(int(MapType(inlined, kMap)), 1);
}

// The inline global map covers 512 pages. A file grown past them through a write store turns
// it into a reference map; the pages used stay used, and a page freed anywhere below is free
// and found, where the sliding range dropped it.
void TestJetWriteMaps::globalMapBecomesAReferenceMap() {
    JetMemoryPageStore base(Register());
    JetWriteStore store(base);
    const uint32_t count = store.PageCount();
    QVERIFY(!JetGlobalIsFree(store, 5));
    QVERIFY(JetGlobalIsFree(store, count));  // Access marks the pages past the end free
    JetGlobalSetFree(store, 5, true);
    QCOMPARE(JetGlobalFirstFree(store, 3, count), 5u);
    QCOMPARE(store.AllocatePage(), 5u);
    QCOMPARE(JetGlobalFirstFree(store, 3, count), 0u);
    while (store.PageCount() < 1000) store.AllocatePage();
    QCOMPARE(int(MapType(store, kJetGlobalMap)), 1);
    QCOMPARE(JetGlobalFirstFree(store, 3, 1000), 0u);
    QVERIFY(!JetGlobalIsFree(store, 999) && !JetGlobalIsFree(store, 20));
    // The first page freed in a range without a bitmap page becomes that page; later ones are
    // marked free in it.
    JetGlobalSetFree(store, 700, true);
    QCOMPARE(uint8_t(store.ReadPage(700)[0]), uint8_t(0x05));
    QCOMPARE(JetGlobalFirstFree(store, 3, 1000), 0u);
    for (uint32_t page : {20u, 600u, 999u}) JetGlobalSetFree(store, page, true);
    QCOMPARE(JetGlobalFirstFree(store, 3, 1000), 20u);
    QCOMPARE(JetGlobalFirstFree(store, 21, 1000), 600u);
    QCOMPARE(JetGlobalFirstFree(store, 601, 999), 0u);
    JetGlobalSetFree(store, 20, false);
    QCOMPARE(JetGlobalFirstFree(store, 3, 1000), 600u);

    // The reader sees the same map in the pages written.
    JetMemoryPageStore written(base.Bytes());
    for (const auto& [number, page] : store.Pending()) {
        while (written.PageCount() <= number) written.AllocatePage();
        written.WritePage(number, page);
    }
    JetFile file(QStringLiteral("register"), written.Bytes());
    QCOMPARE(JetReadFreePages(file), (std::vector<uint32_t>{600, 999}));
    QCOMPARE(JetUsageMapBitmapPages(file, kJetGlobalMap), std::vector<uint32_t>{700});
}

// A global reference map as Access leaves it: no bitmap page, the last slot 0xFFFFFF80. No
// page is free; pages are allocated past the end, and a page freed becomes a bitmap page.
void TestJetWriteMaps::globalReferenceMapWithoutBitmapPages() {
    QFile f(QStringLiteral(TALVORENT_FIXTURES_DIR "/access/testRefGlobalV2000.mdb"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    JetMemoryPageStore base(f.readAll());
    JetFile file(QStringLiteral("register"), base.Bytes());
    QVERIFY(JetReadFreePages(file).empty());
    QVERIFY(JetUsageMapBitmapPages(file, kJetGlobalMap).empty());
    JetWriteStore store(base);
    const uint32_t count = store.PageCount();
    QCOMPARE(JetGlobalFirstFree(store, 3, count), 0u);
    QCOMPARE(store.AllocatePage(), count);
    store.FreePage(count);  // the range's first freed page: its bitmap page
    store.FreePage(709);
    QCOMPARE(JetGlobalFirstFree(store, 3, count + 1), 709u);
    QVERIFY(JetGlobalIsFree(store, 709) && !JetGlobalIsFree(store, count));
}

QTEST_GUILESS_MAIN(TestJetWriteMaps)
#include "test_jet_write_maps.moc"
