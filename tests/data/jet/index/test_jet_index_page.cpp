// Index pages: every index of the fixtures read whole (leaves, an intermediate page with a
// tail child, prefix-compressed entries), pages written back byte for byte as they were,
// lookups from the root that find every entry, and damaged pages that give an error.
#include "data/jet/index/JetIndexDef.h"
#include "data/jet/index/JetIndexPage.h"

#include <QTest>

#include "data/jet/index/test_jet_index_fixtures.h"

using namespace tv;
using namespace tv::indextest;

namespace {

// Gathers the entries in the order the walk reaches them, starting from page root. The order and
// lookup tests use that order as it comes, and an error raised on a damaged page passes through to
// the caller.
std::vector<JetIndexEntry> Entries(const JetFile& file, uint32_t root) {
    std::vector<JetIndexEntry> all;
    JetIndexWalk(JetIndexPagesOf(file), root, [&](const JetIndexEntry& e) { all.push_back(e); });
    return all;
}

// Overwrites four bytes in place, lowest byte first: 27 becomes 1B 00 00 00. The array must
// already reach at + 3.
void PutU32(QByteArray& b, qsizetype at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Qt Test runs each private slot as a test and pairs it with the slot of the same name ending in
// _data, once per row. A failed QCOMPARE or QVERIFY returns from the slot, so later lines can rely
// on earlier checks.
class TestJetIndexPage : public QObject {
    Q_OBJECT
private slots:
    void walksEveryEntry_data();
    void walksEveryEntry();
    // Shares the rows of the walk test; the entries and firstKey columns are simply not fetched.
    void findsEveryEntryFromTheRoot_data() { walksEveryEntry_data(); }
    void findsEveryEntryFromTheRoot();
    void writesPagesAsTheyWere_data();
    void writesPagesAsTheyWere();
    void damagedPagesRaise_data();
    void damagedPagesRaise();
};

void TestJetIndexPage::walksEveryEntry_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("index");
    QTest::addColumn<int>("entries");
    // Left empty where the first key is not checked.
    QTest::addColumn<QString>("firstKey");  // hex
    QTest::newRow("primary key") << "jet4-small.mdb"
                                 << "items"
                                 << "PrimaryKey" << 60 << "7f80000001";
    QTest::newRow("text, a null first") << "jet4-small.mdb"
                                        << "items"
                                        << "producer" << 60 << "00";
    QTest::newRow("descending, intermediate page, prefixes") << "access/compIndexTestV2003.mdb"
                                                             << "Table1"
                                                             << "CD_AGENTE" << 512 << "807fffed32";
    QTest::newRow("date") << "access/fixedTextTestV2000.mdb"
                          << "users"
                          << "Users2_9_idx" << 2 << "";
    QTest::newRow("large register, text") << "jet4-large.mdb"
                                          << "items"
                                          << "producer" << 100000 << "";
    QTest::newRow("large register, primary key") << "jet4-large.mdb"
                                                 << "items"
                                                 << "PrimaryKey" << 100000 << "7f80000001";
}

void TestJetIndexPage::walksEveryEntry() {
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QString, index);
    QFETCH(int, entries);
    QFETCH(QString, firstKey);
    JetFile jet(file, ReadFixture(file));
    std::vector<JetIndexEntry> all = Entries(jet, IndexOf(jet, table, index).firstPage);
    QCOMPARE(int(all.size()), entries);
    if (!firstKey.isEmpty()) QCOMPARE(all.front().key.toHex(), firstKey.toLatin1());
    // Strictly ascending by key, then by row pointer: equal keys may follow one another, but the
    // same pair of key and row pointer twice fails.
    for (size_t i = 1; i < all.size(); ++i)
        QVERIFY(JetIndexEntry::Compare(all[i - 1].key, all[i - 1].rowPointer, all[i].key, all[i].rowPointer) < 0);
}

void TestJetIndexPage::findsEveryEntryFromTheRoot() {
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QString, index);
    JetFile jet(file, ReadFixture(file));
    uint32_t root = IndexOf(jet, table, index).firstPage;
    std::vector<JetIndexEntry> all = Entries(jet, root);
    JetIndexPages pages = JetIndexPagesOf(jet);
    // Every distinct key once: the lookup gives exactly the walk's run of entries with it.
    for (size_t i = 0; i < all.size();) {
        // Equal keys lie side by side in the walk, so one run holds them all. For keys A, A, B the
        // first pass stops with j at 2 and two row pointers, and the next starts at B. The run has
        // at least the entry at i, so the outer loop moves on.
        size_t j = i;
        std::vector<uint32_t> rows;
        for (; j < all.size() && all[j].key == all[i].key; ++j) rows.push_back(all[j].rowPointer);
        QCOMPARE(JetIndexFind(pages, root, all[i].key), rows);
        i = j;
    }
    // Nine bytes of FF, a key meant to sort after all those stored: the lookup must come back
    // empty rather than give the last entry.
    QByteArray past(1, char(0xFF));
    past.append(QByteArray(8, char(0xFF)));
    QVERIFY(JetIndexFind(pages, root, past).empty());
}

void TestJetIndexPage::writesPagesAsTheyWere_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("sameBytes");  // Access compresses as we do; the other library did not
    QTest::newRow("leaf") << "jet4-small.mdb" << 26 << false;
    QTest::newRow("text leaf") << "jet4-small.mdb" << 27 << false;
    QTest::newRow("leaf with a shared prefix, Access") << "access/compIndexTestV2003.mdb" << 32 << true;
    QTest::newRow("tail leaf, Access") << "access/compIndexTestV2003.mdb" << 33 << true;
}

void TestJetIndexPage::writesPagesAsTheyWere() {
    QFETCH(QString, file);
    QFETCH(int, page);
    QFETCH(bool, sameBytes);
    JetFile jet(file, ReadFixture(file));
    JetBytes original = jet.Page(uint32_t(page));
    JetIndexPage parsed = JetReadIndexPage(original);
    QByteArray written = JetWriteIndexPage(parsed);
    JetIndexPage again = JetReadIndexPage(JetBytes(reinterpret_cast<const uint8_t*>(written.constData()), 4096));
    // Compared first because the loop indexes again.entries by the count of parsed.entries.
    QCOMPARE(again.entries.size(), parsed.entries.size());
    for (size_t i = 0; i < parsed.entries.size(); ++i) {
        QCOMPARE(again.entries[i].key, parsed.entries[i].key);
        QCOMPARE(again.entries[i].rowPointer, parsed.entries[i].rowPointer);
    }
    QCOMPARE(again.next, parsed.next);
    QCOMPARE(again.prev, parsed.prev);
    if (!sameBytes) return;
    // Header, bitmap and entries as they were; what lies past the entries is not looked at.
    size_t used = jetindexpage::kEntriesStart + JetIndexPageUsed(parsed);
    // Both sides are cut to the same length and shown as hex, so that a mismatch can be read in
    // the test's output.
    QCOMPARE(written.left(qsizetype(used)).toHex(),
             QByteArray(reinterpret_cast<const char*>(original.Data()), qsizetype(used)).toHex());
}

void TestJetIndexPage::damagedPagesRaise_data() {
    // Edits of the register's producer index root (page 27), a single leaf.
    QTest::addColumn<int>("offset");
    // Width 1 stores the low byte alone, width 2 the low byte and a zero after it, width 4 the
    // whole value.
    QTest::addColumn<uint32_t>("value");
    QTest::addColumn<int>("width");
    QTest::newRow("not an index page") << 0 << 0x01u << 1;
    QTest::newRow("prefix longer than the first entry") << 0x18 << 0x10u << 2;
    QTest::newRow("entry shorter than its row pointer") << 0x1B << 0x02u << 1;  // first entry 1 byte long
    // The last byte of the entry bitmap, at 27 + 452 = 479, just before the entries at 0x1E0
    // (480). Its top bit is number 452 * 8 + 7 = 3623, which puts an entry boundary at 480 + 3623
    // = 4103, beyond the 4096 bytes of the page.
    QTest::newRow("entry past the end of the page") << 0x1B + 452 << 0x80u << 1;
    QTest::newRow("entries out of order") << 0x1E0 + 5 + 1 << 0xFFu << 1;
    // The page's link to the next leaf names the page itself, so a walk that did not notice would
    // never end.
    QTest::newRow("leaf chain loops") << 0x10 << 27u << 4;
}

void TestJetIndexPage::damagedPagesRaise() {
    QFETCH(int, offset);
    QFETCH(uint32_t, value);
    QFETCH(int, width);
    QByteArray bytes = ReadFixture("jet4-small.mdb");
    // Offset within the whole file: for 0x18 it is 27 * 4096 + 24 = 110616. The edit is made to
    // bytes in memory, not to the fixture on disk.
    qsizetype at = 27 * 4096 + offset;
    if (width == 4) PutU32(bytes, at, value);
    else if (width == 2) bytes[at] = char(value), bytes[at + 1] = 0;
    else bytes[at] = char(value);
    JetFile jet("damaged", bytes);
    // The error has to come from the walk: one raised while constructing JetFile falls outside
    // this check and fails the test.
    QVERIFY_THROWS_EXCEPTION(EJetError, Entries(jet, 27));
}

QTEST_APPLESS_MAIN(TestJetIndexPage)
#include "test_jet_index_page.moc"
