// Index keys: every entry of every index in the fixtures (Access's own files and the registers)
// is the key our encoder computes for its row; a table of values with the keys they take; and
// the values that cannot be put into a key are refused with a message, never given a wrong key.
#include "data/jet/index/JetIndexKey.h"

#include <QTest>
#include <map>

#include "data/jet/index/test_jet_index_fixtures.h"

// Lets addColumn and QFETCH carry a JetCell through QMetaType. The macro has to stand outside any
// namespace, hence the full type name.
Q_DECLARE_METATYPE(tv::JetCell)

using namespace tv;
using namespace tv::indextest;

namespace {

// Builds the key of a one-column index. JetAppendKeyPart adds to the end of what it is given, so
// the key starts empty and holds this one part alone.
QByteArray Key(JetType type, bool ascending, const JetCell& cell) {
    JetColumn column;
    column.name = "c";
    column.type = type;
    // The fields are column number, direction, sort order and its version; 1033 with version 0 is
    // the general sort order that the encoder accepts.
    JetIndexColumn keyColumn{0, ascending, 1033, 0};
    QByteArray key;
    JetAppendKeyPart(key, column, keyColumn, cell);
    return key;
}

}  // namespace

// Checks the encoder from two sides: against the entries stored in real files, which covers whole
// rows and indexes, and against single values with written-out keys, which shows the form of each
// type. The other two pairs cover values the encoder refuses and the text lookup built on these
// keys.
class TestJetIndexKey : public QObject {
    Q_OBJECT
private slots:
    void fixtureEntriesAreOurKeys_data();
    void fixtureEntriesAreOurKeys();
    void keys_data();
    void keys();
    void refused_data();
    void refused();
    void findByText_data();
    void findByText();
};

void TestJetIndexKey::fixtureEntriesAreOurKeys_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("refused");
    // Each file expects an empty list, so a single refused row in any fixture fails the test.
    for (const QString& f : kFixtureFiles) QTest::newRow(qPrintable(f)) << f << QStringList{};
}

void TestJetIndexKey::fixtureEntriesAreOurKeys() {
    // Each row's entry holds the key we compute for the row (Access's file of Unicode text has
    // Finnish, Cyrillic, polytonic Greek, Japanese and every code point up to U+00FF); rows
    // whose text our encoder refuses would be listed.
    QFETCH(QString, file);
    QFETCH(QStringList, refused);
    JetFile jet(file, ReadFixture(file));
    QStringList refusedHere;
    for (const JetCatalogEntry& t : JetReadCatalog(jet)) {
        JetTableDef def;
        try {
            def = JetReadTableDef(jet, t.page);
        } catch (const EJetError&) {
            // Only a system table may be skipped; an unreadable definition of a user's table fails
            // the test here.
            QVERIFY(t.system);  // Access's own storage table has a column type the reader does not read
            continue;
        }
        for (const JetIndexDef& index : JetReadIndexes(jet, def)) {
            std::map<uint32_t, QByteArray> stored;
            // Collects the index's entries by row pointer. emplace reports false for a pointer
            // already present, so a row with two entries in one index fails. QVERIFY leaves just
            // the lambda, so the walk itself goes on.
            JetIndexWalk(JetIndexPagesOf(jet), index.firstPage,
                         [&](const JetIndexEntry& e) { QVERIFY(stored.emplace(e.rowPointer, e.key).second); });
            JetRowDecoder decoder(jet, def);
            std::vector<JetCell> cells;
            size_t rows = 0;
            JetScanRowsAt(jet, def, [&](uint32_t pointer, JetBytes bytes) {
                decoder.Decode(bytes, cells);
                // Counted before the key is computed, so a refused row still counts towards the
                // size check after the scan.
                ++rows;
                QString where = QStringLiteral("%1.%2 row %3").arg(t.name, index.name).arg(pointer, 0, 16);
                QByteArray ours;
                try {
                    ours = JetIndexKey(def, index, cells);
                } catch (const EJetError& e) {
                    // A refused row has no key to compare, so it is noted and left; the list is
                    // checked once at the end.
                    refusedHere.append(where);
                    return;
                }
                // Must come before stored[pointer] below: operator[] would insert an empty entry
                // for a missing pointer and so falsify the size compared after the scan.
                QVERIFY2(stored.count(pointer), qPrintable(where));
                // The place is added to both sides, which does not affect equality but makes a
                // failure name the table, index and row.
                QCOMPARE(ours.toHex(' ') + " " + where.toUtf8(), stored[pointer].toHex(' ') + " " + where.toUtf8());
            });
            // Every row was found above and pointers are unique, so equal counts also prove that
            // the index has no entry without a row.
            QCOMPARE(stored.size(), rows);
        }
    }
    QCOMPARE(refusedHere.join("; "), refused.join("; "));
}

void TestJetIndexKey::keys_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<JetCell>("value");
    QTest::addColumn<QByteArray>("key");  // hex
    const int text = int(JetType::Text), lng = int(JetType::Long), date = int(JetType::DateTime);
    // Text: the first from the register's producer index; the rest follow the same codes.
    QTest::newRow("Ан-2, hyphen unprintable")
        << text << true << Text("Ан-2") << QByteArray("7f792f79443a01010101800f068200");
    // The hyphen has no code between those of the letters and the digit: 7944 for н is followed
    // directly by 3a for 2. It shows only in the bytes at the end, which keeps this key apart from
    // that of Ан2.
    QTest::newRow("ан-2, case does not count")
        << text << true << Text("ан-2") << QByteArray("7f792f79443a01010101800f068200");
    QTest::newRow("АН-2") << text << true << Text("АН-2") << QByteArray("7f792f79443a01010101800f068200");
    // Each byte of the ascending key is complemented, 7f to 80 and 79 to 86, including the closing
    // 00, which becomes ff; a plain 00 then follows.
    QTest::newRow("Ан-2 descending") << text << false << Text("Ан-2") << QByteArray("8086d086bbc5fefefefe7ff0f97dff00");
    QTest::newRow("empty text") << text << true << Text("") << QByteArray("7f0100");
    // Trailing blanks are dropped, so a text of blanks gets the key of an empty one. Both differ
    // from a null, which is the single byte 00.
    QTest::newRow("blanks only") << text << true << Text("   ") << QByteArray("7f0100");
    QTest::newRow("trailing blanks dropped, inner kept") << text << true << Text("a b  ") << QByteArray("7f4a074c0100");
    QTest::newRow("Ёж: Е with an accent") << text << true << Text("Ёж")
                                          << QByteArray(
                                                 "7f7936793801130"
                                                 "0");
    QTest::newRow("ёж as Ёж") << text << true << Text("ёж") << QByteArray("7f79367938011300");
    QTest::newRow("Еж: no accent") << text << true << Text("Еж") << QByteArray("7f793679380100");
    // Both letters have the code 7936. After the 01 comes 02 for the plain first letter, then 13
    // for the accent of the second; without the 02 the accent would seem to belong to the first,
    // as in Ёж.
    QTest::newRow("еЁ: a placeholder before the accent") << text << true << Text("еЁ") << QByteArray("7f7936793601021300");
    QTest::newRow("é") << text << true << Text("é") << QByteArray("7f51010e00");
    QTest::newRow("e and a combining acute: as é") << text << true << Text("e\u0301") << QByteArray("7f51010e00");
    QTest::newRow("a character the sort order leaves out") << text << true << Text("a\u0378") << QByteArray("7f4a0100");
    QTest::newRow("Ё-ж: the place counts the accent bytes")
        << text << true << Text("Ё-ж") << QByteArray("7f793679380113010101800b068200");
    QTest::newRow("digits and №") << text << true << Text("№ 12") << QByteArray("7f630207383a0100");
    QTest::newRow("guillemets") << text << true << Text("«Ан»")
                                << QByteArray(
                                       "7f3305792f79443307"
                                       "0100");
    QTest::newRow("300 characters: the first 255")
        << text << true << Text(QString(300, u'a')) << QByteArray("7f") + QByteArray(255, '\x4a').toHex() + "0100";
    // The text has 256 characters. Cutting to 255 removes the b and leaves a blank at the end,
    // which is then dropped, so 254 codes remain. Trimming before the cut would leave that blank's
    // 07 in the key.
    QTest::newRow("cut at 255, then a trailing blank dropped")
        << text << true << Text(QString(254, u'a') + " b") << QByteArray("7f") + QByteArray(254, '\x4a').toHex() + "0100";
    QTest::newRow("memo as text") << int(JetType::Memo) << true << Text("Ан-2")
                                  << QByteArray("7f792f79443a01010101800f068200");
    // Nulls.
    QTest::newRow("null ascending") << text << true << JetCell() << QByteArray("00");
    // A null is one byte with no value after it. Ascending, 00 sorts before the 7f that starts a
    // value; descending, ff sorts after the 80, so nulls move to the other end.
    QTest::newRow("null descending") << lng << false << JetCell() << QByteArray("ff");
    // Numbers: the register's primary key, Access's descending index.
    QTest::newRow("long 1") << lng << true << Number(1) << QByteArray("7f80000001");
    // Numbers are stored high byte first with the sign bit flipped, so that plain byte comparison
    // orders them: -1 is ffffffff and becomes 7fffffff, just below 80000000 for 0.
    QTest::newRow("long -1") << lng << true << Number(-1) << QByteArray("7f7fffffff");
    // 19 ascending would be 7f 80000013; descending complements every byte, which gives 80
    // 7fffffec.
    QTest::newRow("long 19 descending") << lng << false << Number(19) << QByteArray("807fffffec");
    QTest::newRow("integer -2") << int(JetType::Integer) << true << Number(-2) << QByteArray("7f7ffe");
    // A byte is unsigned, so there is no sign bit to flip: 200 is simply c8.
    QTest::newRow("byte 200") << int(JetType::Byte) << true << Number(200) << QByteArray("7fc8");
    QTest::newRow("byte 200 descending") << int(JetType::Byte) << false << Number(200) << QByteArray("8037");
    // The cell holds currency in ten-thousandths, so 3.5 is 35000, or 88b8 in hex, in eight bytes
    // with the sign bit flipped.
    QTest::newRow("currency 3.5") << int(JetType::Currency) << true << Number(35000) << QByteArray("7f80000000000088b8");
    QTest::newRow("currency -3.5") << int(JetType::Currency) << true << Number(-35000) << QByteArray("7f7fffffffffff7748");
    // A positive double has just its sign bit flipped: 407bc8... becomes c07bc8...
    QTest::newRow("double 444.555") << int(JetType::Double) << true << Real(444.555) << QByteArray("7fc07bc8e147ae147b");
    // A negative double has all its bits complemented, since a larger magnitude must sort lower:
    // -2 is c000000000000000 and becomes 3fffffffffffffff.
    QTest::newRow("double -2") << int(JetType::Double) << true << Real(-2.0) << QByteArray("7f3fffffffffffffff");
    QTest::newRow("single 1") << int(JetType::Single) << true << Real(1.0) << QByteArray("7fbf800000");
    QTest::newRow("date 1899-12-30") << date << true << Real(0.0) << QByteArray("7f8000000000000000");
    // Dates before the zero day are negative doubles and follow the same rule: -1.0 is
    // bff0000000000000, complemented to 400fffffffffffff.
    QTest::newRow("date 1899-12-29, before 1900") << date << true << Real(-1.0) << QByteArray("7f400fffffffffffff");
    QTest::newRow("date 1800-01-01") << date << true << Real(-36522.0) << QByteArray("7f3f1e2abfffffffff");
    QTest::newRow("date 1899-12-30 descending") << date << false << Real(0.0) << QByteArray("807fffffffffffffff");
    // Yes/no and GUIDs.
    QTest::newRow("yes") << int(JetType::Boolean) << true << Number(1) << QByteArray("7f00");
    // Yes is 00 and no is ff, so yes sorts first in an ascending index.
    QTest::newRow("no") << int(JetType::Boolean) << true << Number(0) << QByteArray("7fff");
    QTest::newRow("yes descending") << int(JetType::Boolean) << false << Number(1) << QByteArray("80ff");
    // The sixteen bytes go in two groups of eight, each followed by a marker: 09 after the group
    // that another follows, 08 after the last, which is full.
    QTest::newRow("GUID") << int(JetType::Guid) << true << Text("{01234567-89AB-CDEF-0123-456789ABCDEF}")
                          << QByteArray("7f0123456789abcdef090123456789abcdef08");
    // The 09 between the groups stays as it is in a descending key, while the data and the last
    // marker are complemented, 08 to f7.
    QTest::newRow("GUID descending") << int(JetType::Guid) << false << Text("{01234567-89AB-CDEF-0123-456789ABCDEF}")
                                     << QByteArray("80fedcba987654321009fedcba9876543210f7");
    // A short last group is filled with zeros to eight bytes and its marker gives the bytes in
    // use, here 03, so values that differ only in trailing zeros get different keys.
    QTest::newRow("binary of 3 bytes") << int(JetType::Binary) << true << Bytes(QByteArray("\x01\x02\x03", 3))
                                       << QByteArray("7f010203000000000003");
}

void TestJetIndexKey::keys() {
    QFETCH(int, type);
    QFETCH(bool, ascending);
    QFETCH(JetCell, value);
    QFETCH(QByteArray, key);
    // toHex writes lower-case digits without separators, so the expected keys must be written that
    // way too.
    QCOMPARE(Key(JetType(type), ascending, value).toHex(), key);
}

void TestJetIndexKey::refused_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<JetCell>("value");
    QTest::addColumn<int>("lcid");
    QTest::addColumn<QString>("message");
    const int text = int(JetType::Text);
    // The character is two UTF-16 units, and the message has to name the whole code point, not one
    // surrogate.
    QTest::newRow("a character outside the basic plane")
        << text << Text(QString::fromUtf8("Ан\xF0\x9F\x98\x80")) << 1033
        << "the value of column c cannot be put into an index: the sort order has no code for the character U+1F600";
    // The text "a" has a key under 1033, so the sort order alone is the reason for the refusal.
    QTest::newRow("another sort order") << text << Text("a") << 1049
                                        << "the value of column c cannot be put into an index: its sort order 1049 (version "
                                           "0) is not the general sort order";
    QTest::newRow("a numeric value") << int(JetType::Numeric) << Text("1") << 1033
                                     << "the value of column c cannot be put into an index: its type has no key form here";
    QTest::newRow("not a GUID") << int(JetType::Guid) << Text("{0123}") << 1033
                                << "the value of column c cannot be put into an index: it is not a GUID";
}

void TestJetIndexKey::refused() {
    QFETCH(int, type);
    QFETCH(JetCell, value);
    QFETCH(int, lcid);
    QFETCH(QString, message);
    JetColumn column;
    column.name = "c";
    column.type = JetType(type);
    JetIndexColumn keyColumn{0, true, lcid, 0};
    QByteArray key;
    try {
        JetAppendKeyPart(key, column, keyColumn, value);
        // Reached when nothing was thrown. QFAIL records the failure and returns, so a value that
        // quietly gets a key cannot pass.
        QFAIL("no error");
    } catch (const EJetError& e) {
        QCOMPARE(e.Message(), message);
    }
}

void TestJetIndexKey::findByText_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");  // -1: no lookup through an index
    // The large register's producers: Ан-2 20,001 times, ан-2 497 times, no other case variant.
    QTest::newRow("Ан-2 and ан-2") << "producer"
                                   << "Ан-2" << 20498;
    // Case and trailing blanks do not enter the key, so this finds the same rows as above: 20001 +
    // 497 = 20498.
    QTest::newRow("upper case, trailing blanks") << "producer"
                                                 << "АН-2   " << 20498;
    QTest::newRow("with an apostrophe") << "producer"
                                        << "Ил-14 'Крейт'" << 426;
    // Zero rows, although Ан-2 is there 20,001 times: the bytes that the hyphen leaves at the end
    // of a key keep the two texts apart.
    QTest::newRow("the hyphen counts") << "producer"
                                       << "Ан2" << 0;
    // Zero means that the index was searched and holds no such key, which differs from the -1 of
    // the rows below.
    QTest::newRow("absent") << "producer"
                            << "Бе-200" << 0;
    // No key can be made for this text, so the index cannot answer; the lookup must say so instead
    // of reporting that no rows match.
    QTest::newRow("a character without code") << "producer"
                                              << "Ан-2\U0001F600" << -1;
    QTest::newRow("a column without an index") << "reg"
                                               << "СССР-07845" << -1;
}

void TestJetIndexKey::findByText() {
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(int, rows);
    JetFile jet("jet4-large.mdb", ReadFixture("jet4-large.mdb"));
    JetTableDef def = JetReadTableDef(jet, TablePage(jet, "items"));
    int number = -1;
    for (const JetColumn& c : def.columns) {
        if (c.name == column) number = c.number;
    }
    // An empty optional becomes -1 in the next line and an empty vector 0, so the test tells
    // "cannot use an index" from "no matching rows".
    std::optional<std::vector<uint32_t>> found = JetFindByText(jet, def, JetReadIndexes(jet, def), number, text);
    QCOMPARE(found ? int(found->size()) : -1, rows);
}

QTEST_APPLESS_MAIN(TestJetIndexKey)
#include "test_jet_index_key.moc"
