// Usage maps as the writer changes them, on a copy of a register held in memory: an inline
// map whose range moves or that becomes a reference map, a reference map that takes a new
// bitmap page, and the global map of free pages whose range follows the file's end.
#include "data/jet/format/JetDatabase.h"
#include "data/jet/format/JetPage.h"
#include "data/jet/write/JetTableDefWrite.h"
#include "data/jet/write/JetUsageMapWrite.h"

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
    JetFile file(QStringLiteral("register"), store);
    JetBytes page = file.Page(map >> 8);
    return JetReadSlot(page, int(map & 0xFF)).bytes.U8(0);
}

}  // namespace

class TestJetWriteMaps : public QObject {
    Q_OBJECT

private slots:
    void inlineMap_data();
    void inlineMap();
    void referenceMapTakesABitmapPage();
    void globalMapFollowsTheEnd();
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

// A page past the range of a reference map's bitmap pages gets a new bitmap page.
void TestJetWriteMaps::referenceMapTakesABitmapPage() {
    JetMemoryPageStore store(Register());
    const uint32_t map = ItemsHeader(store).ownedMap;
    QCOMPARE(int(MapType(store, map)), 1);
    std::vector<uint32_t> before = JetMapPages(store, map);
    const uint32_t pages = store.PageCount();
    JetMapSet(store, map, 40000, true);
    QCOMPARE(store.PageCount(), pages + 1);  // the new bitmap page
    QCOMPARE(uint8_t(store.ReadPage(pages)[0]), uint8_t(0x05));
    std::vector<uint32_t> expected = before;
    expected.push_back(40000);
    QCOMPARE(JetMapPages(store, map), expected);
}

// The global map marks free pages; a page used past its range moves the range, and every page
// of the file below stays used, every page past the end free.
void TestJetWriteMaps::globalMapFollowsTheEnd() {
    JetMemoryPageStore store(Register());
    const uint32_t count = store.PageCount();
    QVERIFY(!JetGlobalIsFree(store, 5));
    QVERIFY(JetGlobalIsFree(store, count));
    JetGlobalSetFree(store, 5, true);
    QVERIFY(JetGlobalIsFree(store, 5));
    QCOMPARE(JetGlobalFirstFree(store, 3, count), 5u);
    JetGlobalSetFree(store, 5, false);
    QCOMPARE(JetGlobalFirstFree(store, 3, count), 0u);
    // A file grown far past the range: the range moves to cover the page now used.
    while (store.PageCount() < 1000) store.AllocatePage();
    JetGlobalSetFree(store, 999, false);
    QVERIFY(!JetGlobalIsFree(store, 999));
    QVERIFY(JetGlobalIsFree(store, 1000));
    QCOMPARE(JetGlobalFirstFree(store, 3, 1000), 0u);
}

QTEST_GUILESS_MAIN(TestJetWriteMaps)
#include "test_jet_write_maps.moc"
