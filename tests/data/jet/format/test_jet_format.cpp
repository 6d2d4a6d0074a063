// The Jet reader on the format's details: page 0 (version, password, encryption), the value
// forms, compressed text, and rows that the fixture files do not hold as such (a row moved to
// an overflow page, rows that store fewer columns than the table has), made by editing a copy
// of a register file. Also jet-export's exit codes.
#include "data/jet/format/JetCatalog.h"
#include "data/jet/format/JetCsv.h"
#include "data/jet/format/JetDiskStore.h"
#include "data/jet/format/JetHeader.h"
#include "data/jet/format/JetPage.h"
#include "data/jet/format/JetPassStore.h"
#include "data/jet/format/JetRow.h"
#include "data/jet/format/JetText.h"
#include "data/jet/format/JetUsageMap.h"
#include "data/jet/format/JetValueText.h"
#include "support/Jet3Header.h"

#include <QFile>
#include <functional>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

using namespace tv;
using namespace tv::jet3test;

namespace {

const QString kRegisters = QStringLiteral(TALVORENT_FIXTURES_DIR);

QByteArray ReadFixture(const QString& name) {
    QFile f(kRegisters + "/" + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(name));
    return f.readAll();
}

JetBytes Span(const QByteArray& b) { return JetBytes(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())); }

void PutU16(QByteArray& b, qsizetype at, uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void PutU32(QByteArray& b, qsizetype at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Each row of table `items` as text cells, \N for null.
QList<QStringList> Rows(const JetDatabase& db) {
    JetTableDef def = db.Table(QStringLiteral("items"));
    QList<QStringList> rows;
    db.ReadRows(def, [&](const std::vector<JetCell>& cells) {
        QStringList row;
        for (size_t i = 0; i < cells.size(); ++i) {
            const JetCell& c = cells[i];
            JetType t = def.columns[i].type;
            row.append(c.null                   ? QStringLiteral("\\N")
                       : t == JetType::DateTime ? QString::number(c.d)
                       : t == JetType::Long     ? QString::number(c.i)
                                                : QString::fromUtf8(c.text));
        }
        rows.append(row);
    });
    return rows;
}

// The data pages of `items` in jet4-small.mdb, in scan order.
std::vector<uint32_t> ItemPages(const QByteArray& bytes) {
    JetFile file(QStringLiteral("copy"), bytes);
    uint32_t tdef = 0;
    for (const JetCatalogEntry& e : JetReadCatalog(file))
        if (e.name == QLatin1String("items")) tdef = e.page;
    std::vector<uint32_t> pages;
    for (uint32_t p : JetReadUsageMap(file, JetReadTableDef(file, tdef).usageMap)) {
        JetBytes page = file.Page(p);
        if (page.U8(0) == jetpage::kDataPage && page.U32(jetpage::kOwner) == tdef) pages.push_back(p);
    }
    return pages;
}

struct SlotRef {
    qsizetype slotAt;  // file offset of the slot
    qsizetype start;   // file offset of the row
    qsizetype end;
};

SlotRef Slot(const QByteArray& bytes, uint32_t page, int index) {
    qsizetype base = qsizetype(page) * 4096;
    JetBytes p = Span(bytes).Sub(size_t(base), 4096);
    qsizetype slotAt = base + 0x0E + 2 * index;
    qsizetype start = base + (p.U16(size_t(slotAt - base)) & 0x1FFF);
    qsizetype end = index == 0 ? base + 4096 : base + (p.U16(size_t(slotAt - base - 2)) & 0x1FFF);
    return {slotAt, start, end};
}

// Replaces the row in a slot by `row` (not longer than it), aligned to the row's end.
void ReplaceRow(QByteArray& bytes, const SlotRef& s, const QByteArray& row) {
    qsizetype start = s.end - row.size();
    QVERIFY(start >= s.start);
    bytes.replace(start, row.size(), row);
    PutU16(bytes, s.slotAt, uint16_t(start - (s.slotAt - (s.slotAt % 4096))));
}

// Rewrites the last row of the first data page of `items` with `shorten` (which gives an
// empty result for a row it does not expect) and checks that it reads as before except for
// `nullColumns`, which it no longer stores. (Only the last row of a page can be rewritten
// shorter: the row stored before it ends where it starts.)
void CheckShortenedRow(const std::function<QByteArray(const QByteArray&)>& shorten, const QList<int>& nullColumns) {
    QByteArray bytes = ReadFixture(QStringLiteral("jet4-small.mdb"));
    QList<QStringList> expected = Rows(JetDatabase(QStringLiteral("a"), bytes));
    uint32_t page = ItemPages(bytes)[0];
    int last = Span(bytes).U16(size_t(page) * 4096 + 0x0C) - 1;
    SlotRef s = Slot(bytes, page, last);
    QByteArray shorter = shorten(bytes.mid(s.start, s.end - s.start));
    QVERIFY2(!shorter.isEmpty(), "the row is not laid out as the test expects");
    ReplaceRow(bytes, s, shorter);
    for (int c : nullColumns) {
        QVERIFY(expected[last][c] != QLatin1String("\\N"));
        expected[last][c] = QStringLiteral("\\N");
    }
    QCOMPARE(Rows(JetDatabase(QStringLiteral("b"), bytes)), expected);
}

// Sets the password field of page 0 to `password`, masked as Jet 4.0 masks it.
void SetPassword(QByteArray& bytes, const QString& password) {
    uint8_t* page0 = reinterpret_cast<uint8_t*>(bytes.data());
    ToggleJetHeaderMask(page0, 4096);
    int32_t days = int32_t(Span(bytes).F64(jetheader::kCreationDate));
    for (int i = 0; i < int(jetheader::kPasswordLength); ++i) {
        char16_t ch = i / 2 < password.size() ? password[i / 2].unicode() : 0;
        uint8_t b = i % 2 ? uint8_t(ch >> 8) : uint8_t(ch);
        page0[jetheader::kPassword + size_t(i)] = b ^ uint8_t(uint32_t(days) >> (8 * (i % 4)));
    }
    ToggleJetHeaderMask(page0, 4096);
}

QString OpenError(const QByteArray& bytes) {
    try {
        JetDatabase db(QStringLiteral("copy.mdb"), bytes);
        return {};
    } catch (const EJetError& e) {
        return e.Message();
    }
}

// The same for the bytes written to a file named copy.mdb and opened from disk.
QString OpenFileError(const QByteArray& bytes) {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("copy.mdb")));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write the copy");
    f.close();
    try {
        JetDatabase db(f.fileName());
        return {};
    } catch (const EJetError& e) {
        return QString(e.Message()).replace(f.fileName(), QStringLiteral("copy.mdb"));
    }
}

}  // namespace

class TestJetFormat : public QObject {
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void numberText_data();
    void numberText();
    void valueTexts();
    void dateTimeText_data();
    void dateTimeText();
    void compressedText();
    void utf16Text_data();
    void utf16Text();
    void overflowRowIsFollowed();
    void rowWithFewerColumns();
    void rowWithFewerVariableColumns();
    void damagedRow_data();
    void damagedRow();
    void exportTool_data();
    void exportTool();
    void diskStoreReadsOnDemand();
    void diskStoreNoticesShortenedFile();
    void passStoreReadsRunsAsTheFileHoldsThem();
};

void TestJetFormat::header_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QByteArray small = ReadFixture(QStringLiteral("jet4-small.mdb"));
    QByteArray withPassword = small;
    SetPassword(withPassword, QStringLiteral("secret"));
    QByteArray encrypted = small;
    ToggleJetHeaderMask(reinterpret_cast<uint8_t*>(encrypted.data()), 4096);
    encrypted[qsizetype(jetheader::kEncodingKey)] = 0x21;
    ToggleJetHeaderMask(reinterpret_cast<uint8_t*>(encrypted.data()), 4096);
    QByteArray ace = small, ace2 = small;
    ace[qsizetype(jetheader::kVersion)] = 2;
    ace2.replace(4, 15, "Standard ACE DB");
    QTest::newRow("password") << withPassword << "Cannot open database 'copy.mdb': the database is protected by a password";
    QTest::newRow("encrypted") << encrypted << "Cannot open database 'copy.mdb': the database is encrypted";
    QTest::newRow("ACE version") << ace << "Cannot open database 'copy.mdb': unsupported format: Access 2007";
    QTest::newRow("ACE name") << ace2 << "Cannot open database 'copy.mdb': unsupported format: Access 2007";
    QTest::newRow("not Jet") << QByteArray(8192, 'x') << "Cannot open database 'copy.mdb': not a Jet database";
    QTest::newRow("empty") << QByteArray() << "Cannot open database 'copy.mdb': not a Jet database";
    QTest::newRow("one page") << small.left(4096) << "Cannot open database 'copy.mdb': damaged file";
    QTest::newRow("half a page") << small.left(3000) << "Cannot open database 'copy.mdb': damaged file";
    // Access 97 (Jet 3): 2048-byte pages, a password of 20 bytes without the date's mask.
    const QByteArray jet3 = ReadFixture(QStringLiteral("access97/testV1997.mdb"));
    QByteArray password = jet3;
    EditHeader(password, [](uint8_t* p) { std::memcpy(p + 0x42, "secret", 6); });
    QByteArray lastByte = jet3;
    EditHeader(lastByte, [](uint8_t* p) { p[0x42 + 19] = 'x'; });
    QByteArray unknownCodePage = jet3;
    SetCodePage(unknownCodePage, 936);
    QByteArray ace97 = jet3;
    ace97.replace(4, 15, "Standard ACE DB");
    QByteArray ace2010 = jet3;
    ace2010[0x14] = 3;
    QTest::newRow("Jet 3 password") << password
                                    << "Cannot open database 'copy.mdb': the database is protected by a password";
    QTest::newRow("Jet 3 password, last byte")
        << lastByte << "Cannot open database 'copy.mdb': the database is protected by a password";
    QTest::newRow("Jet 3 code page") << unknownCodePage
                                     << "Cannot open database 'copy.mdb': the database's text is in code page 936, which "
                                        "cannot be decoded here";
    QTest::newRow("ACE name, Access 97 pages")
        << ace97 << "Cannot open database 'copy.mdb': unsupported format: Access 2007 or later (ACE, an .accdb";
    QTest::newRow("ACE 2010 version")
        << ace2010 << "Cannot open database 'copy.mdb': unsupported format: Access 2007 or later (ACE, an .accdb";
    QTest::newRow("Jet 3, half a page") << jet3.left(2000) << "Cannot open database 'copy.mdb': damaged file";
}

void TestJetFormat::header() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QString error = OpenError(bytes);
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QCOMPARE(OpenFileError(bytes), error);
}

void TestJetFormat::numberText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("fraction") << 444.555 << QByteArray("444.555");
    QTest::newRow("whole") << 100000.0 << QByteArray("100000");
    QTest::newRow("negative") << -0.5 << QByteArray("-0.5");
    QTest::newRow("zero") << 0.0 << QByteArray("0");
    QTest::newRow("single") << double(0.1f) << QByteArray("0.10000000149011612");
    QTest::newRow("1e20") << 1e20 << QByteArray("100000000000000000000");
    QTest::newRow("1e21") << 1e21 << QByteArray("1e+21");
    QTest::newRow("small") << 0.000001 << QByteArray("0.000001");
    QTest::newRow("smaller") << 1.5e-7 << QByteArray("1.5e-7");
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray("Infinity");
}

void TestJetFormat::numberText() {
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(JetNumberText(value), text);
}

void TestJetFormat::valueTexts() {
    QByteArray numeric(17, 0);
    numeric[13] = char(0x5E);  // 350 in the least significant word
    numeric[14] = char(0x01);
    QCOMPARE(JetNumericText(Span(numeric), 2), QStringLiteral("3.50"));
    QCOMPARE(JetNumericText(Span(numeric), 4), QStringLiteral("0.0350"));
    numeric[0] = char(0x80);
    QCOMPARE(JetNumericText(Span(numeric), 0), QStringLiteral("-350"));
    numeric[1] = char(0x01);  // 2^96 + 350 in the most significant word
    QCOMPARE(JetNumericText(Span(numeric), 0), QStringLiteral("-79228162514264337593543950686"));
    QCOMPARE(JetCurrencyText(35000), QStringLiteral("3.5000"));
    QCOMPARE(JetCurrencyText(-1), QStringLiteral("-0.0001"));
    QByteArray guid = QByteArray::fromHex("33221100554477668899aabbccddeeff");
    QCOMPARE(JetGuidText(Span(guid)), QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
}

void TestJetFormat::dateTimeText_data() {
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("text");
    QTest::newRow("epoch") << 0.0 << "1899-12-30 00:00:00";
    QTest::newRow("noon") << 1.5 << "1899-12-31 12:00:00";
    QTest::newRow("before") << -1.0 << "1899-12-29 00:00:00";
    // Before the epoch the fraction is still the time of day, counted forwards.
    QTest::newRow("before, morning") << -1.25 << "1899-12-29 06:00:00";
    QTest::newRow("before, rounded to midnight") << -1.9999999999 << "1899-12-30 00:00:00";
    QTest::newRow("before, a day earlier") << -2.75 << "1899-12-28 18:00:00";
    QTest::newRow("leap day") << 36585.25 << "2000-02-29 06:00:00";
    QTest::newRow("milliseconds") << 2.0 + 1.5 / 86400 << "1900-01-01 00:00:01.500";
    QTest::newRow("last") << 2958465.0 << "9999-12-31 00:00:00";
    QTest::newRow("too late") << 2958466.0 << "";
    QTest::newRow("nan") << std::nan("") << "";
}

void TestJetFormat::dateTimeText() {
    QFETCH(double, days);
    QFETCH(QString, text);
    QByteArray out;
    QCOMPARE(JetDateTimeText(days, ' ', out), !text.isEmpty());
    QCOMPARE(QString::fromLatin1(out), text);
}

void TestJetFormat::compressedText() {
    QCOMPARE(JetDecodeText(Span(QByteArray::fromHex("fffe41420000"))), QStringLiteral("AB"));
    QCOMPARE(JetDecodeText(Span(QByteArray::fromHex("fffe41001f04200400"))), QStringLiteral("A\u041f\u0420"));
    QCOMPARE(JetDecodeText(Span(QByteArray::fromHex("fffe4100"))), QStringLiteral("A"));
    QCOMPARE(JetDecodeText(Span(QByteArray::fromHex("1f04200441"))), QStringLiteral("\u041f\u0420"));
    QCOMPARE(JetDecodeText(Span(QByteArray::fromHex("fffe"))), QString());
    QVERIFY(JetDecodeText(Span(QByteArray())).isEmpty());
}

void TestJetFormat::utf16Text_data() {
    // Stored UTF-16LE and the text it holds; runs of ASCII of every length around the four
    // units converted at once, before and after other characters.
    QTest::addColumn<QString>("text");
    for (const char* t : {"A", "ABC", "ABCD", "ABCDE", "ABCDEFGH", "ABCDEFGHI", "СССР-65011", "RA-65011, СССР", "ABCDEFЖ",
                          "ABCDEFGЖ", "ЖABCDEFGH",
                          "a\xe2\x82\xac"
                          "b",
                          "ABCDEFG\xf0\x9f\x98\x80", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80"})
        QTest::newRow(t) << QString::fromUtf8(t);
}

void TestJetFormat::utf16Text() {
    QFETCH(QString, text);
    const QByteArray stored(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QByteArray utf8 = "left over";
    JetDecodeTextUtf8(Span(stored), utf8);
    QCOMPARE(utf8, text.toUtf8());
    // An unpaired surrogate after the text becomes U+FFFD; an odd last byte is dropped.
    JetDecodeTextUtf8(Span(stored + QByteArray::fromHex("00d8") + "x"), utf8);
    QCOMPARE(utf8, (text + QChar(0xFFFD)).toUtf8());
}

void TestJetFormat::overflowRowIsFollowed() {
    QByteArray bytes = ReadFixture(QStringLiteral("jet4-small.mdb"));
    QList<QStringList> before = Rows(JetDatabase(QStringLiteral("a"), bytes));
    std::vector<uint32_t> pages = ItemPages(bytes);
    QVERIFY(pages.size() >= 2);
    int firstPageRows = Span(bytes).U16(size_t(pages[0]) * 4096 + 0x0C);
    // Row 0 of the first page moves to slot 1 of the second page, which is flagged deleted
    // there as Jet flags a moved row.
    SlotRef from = Slot(bytes, pages[0], 0), to = Slot(bytes, pages[1], 1);
    PutU32(bytes, from.start, (pages[1] << 8) | 1);
    PutU16(bytes, from.slotAt, uint16_t(Span(bytes).U16(size_t(from.slotAt)) | jetpage::kOverflowFlag));
    PutU16(bytes, to.slotAt, uint16_t(Span(bytes).U16(size_t(to.slotAt)) | jetpage::kDeletedFlag));
    QList<QStringList> expected = before;
    expected[0] = before[firstPageRows + 1];
    expected.removeAt(firstPageRows + 1);
    QCOMPARE(Rows(JetDatabase(QStringLiteral("b"), bytes)), expected);
}

void TestJetFormat::rowWithFewerColumns() {
    // As written when the table had 7 columns: the count is 7 and the null mask one byte.
    CheckShortenedRow(
        [](const QByteArray& row) {
            if (Span(row).U16(0) != 9) return QByteArray();
            QByteArray shorter = row.left(row.size() - 1);
            PutU16(shorter, 0, 7);
            shorter[shorter.size() - 1] = row[row.size() - 2];
            return shorter;
        },
        {7, 8});
}

void TestJetFormat::rowWithFewerVariableColumns() {
    // As written when only the first four variable columns existed: the two last offsets
    // (and the old end of data) are gone, offset 4 is the end of the data.
    CheckShortenedRow(
        [](const QByteArray& row) {
            qsizetype countAt = row.size() - 2 - 2;
            if (Span(row).U16(size_t(countAt)) != 6) return QByteArray();
            qsizetype table = countAt - 2 * 7;
            QByteArray shorter = row.left(table) + row.mid(table + 4, countAt - table - 4);
            shorter += QByteArray(2, 0) + row.right(2);
            PutU16(shorter, shorter.size() - 4, 4);
            return shorter;
        },
        {5, 6});
}

void TestJetFormat::damagedRow_data() {
    // A row of a table (long, text, text, yes/no) with bytes changed at one place. The sound row:
    // count 4 | 42 | "A" | "BC" | offsets from the end backwards: end of data 12, 8, 6 | 2
    // variable columns | null mask 0x0F.
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("put");
    QTest::addColumn<QString>("cells");  // or the error
    QTest::newRow("sound") << 0 << QByteArray() << QStringLiteral("42|A|BC|1");
    QTest::newRow("a null text") << 20 << QByteArray("\x0d") << QStringLiteral("42|\\N|BC|1");
    QTest::newRow("one variable column stored") << 18 << QByteArray("\x01\x00", 2) << QStringLiteral("42|A|\\N|1");
    QTest::newRow("two columns stored") << 0 << QByteArray("\x02\x00", 2) << QStringLiteral("42|A|\\N|\\N");
    QTest::newRow("column count past the row")
        << 0 << QByteArray("\xff\xff") << QStringLiteral("damaged file: a row is shorter than its null mask");
    QTest::newRow("variable count past the row")
        << 18 << QByteArray("\x00\x01", 2)
        << QStringLiteral("damaged file: a row's variable column table is larger than the row");
    QTest::newRow("variable count just past the row")
        << 18 << QByteArray("\x08\x00", 2)
        << QStringLiteral("damaged file: a row's variable column table is larger than the row");
    const QString outside = QStringLiteral("damaged file: a variable column lies outside its row");
    QTest::newRow("offset past the data") << 14 << QByteArray("\x20\x00", 2) << outside;
    QTest::newRow("end of data past the table") << 12 << QByteArray("\x00\x01", 2) << outside;
    QTest::newRow("offsets decreasing") << 16 << QByteArray("\x0a\x00", 2) << outside;
    QTest::newRow("offset into the count") << 16 << QByteArray("\x01\x00", 2) << outside;
    QTest::newRow("data ending in the fixed part")
        << 12 << QByteArray("\x04\x00", 2) << QStringLiteral("damaged file: a fixed column lies outside its row");
}

void TestJetFormat::damagedRow() {
    QFETCH(int, at);
    QFETCH(QByteArray, put);
    QFETCH(QString, cells);
    JetTableDef def;
    def.varColumnCount = 2;
    auto add = [&](JetType type, bool fixed, int varIndex) {
        JetColumn c;
        c.type = type;
        c.number = int(def.columns.size());
        c.fixed = fixed;
        c.varIndex = varIndex;
        def.columns.push_back(c);
    };
    add(JetType::Long, true, 0);
    add(JetType::Text, false, 0);
    add(JetType::Text, false, 1);
    add(JetType::Boolean, true, 0);
    QByteArray row = QByteArray::fromHex(
        "0400"
        "2a000000"
        "4100"
        "42004300"
        "0c00"
        "0800"
        "0600"
        "0200"
        "0f");
    row.replace(at, put.size(), put);
    JetFile file(QStringLiteral("register"), ReadFixture(QStringLiteral("jet4-small.mdb")));
    JetRowDecoder decoder(file, def);
    QStringList got;
    try {
        std::vector<JetCell> decoded;
        decoder.Decode(Span(row), decoded);
        for (size_t i = 0; i < decoded.size(); ++i)
            got.append(decoded[i].null    ? QStringLiteral("\\N")
                       : i == 1 || i == 2 ? QString::fromUtf8(decoded[i].text)
                                          : QString::number(decoded[i].i));
    } catch (const EJetError& e) {
        got = QStringList{e.Message()};
    }
    QCOMPARE(got.join(u'|'), cells);
}

void TestJetFormat::exportTool_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("table") << QStringList{kRegisters + "/access/delTestV2003.mdb", "Table"} << 0 << "a,b\r\nz,y\r\nv,u\r\n"
                           << "";
    QTest::newRow("no table") << QStringList{kRegisters + "/jet4-no-items.mdb", "items"} << 1 << ""
                              << "has no table 'items'";
    QTest::newRow("not Jet") << QStringList{kRegisters + "/access/README.md", "items"} << 1 << ""
                             << "not a Jet database";
    QTest::newRow("missing") << QStringList{kRegisters + "/nothing.mdb", "items"} << 1 << ""
                             << "cannot read the file";
    QTest::newRow("usage") << QStringList{"x"} << 2 << ""
                           << "usage: jet-export FILE TABLE";
}

void TestJetFormat::exportTool() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess tool;
    tool.start(QStringLiteral(TALVORENT_BINARY_DIR "/tools/jet-export"), args);
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()), out);
    QString error = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(error.contains(err), qPrintable(error));
}

void TestJetFormat::diskStoreReadsOnDemand() {
    const QString path = kRegisters + "/jet4-small.mdb";
    QByteArray bytes = ReadFixture(QStringLiteral("jet4-small.mdb"));
    JetDiskStore store(path, 3);
    QCOMPARE(qsizetype(store.PageCount()), bytes.size() / 4096);
    QCOMPARE(store.CachedPages(), 0);
    // Forwards, backwards and again: every page as in the file, the cache never over its size,
    // and a page held across many evictions keeps its bytes.
    QByteArray held = store.ReadPage(2);
    for (int pass = 0; pass < 3; ++pass) {
        for (uint32_t i = 0; i < store.PageCount(); ++i) {
            uint32_t p = pass == 1 ? store.PageCount() - 1 - i : i;
            QCOMPARE(store.ReadPage(p), bytes.mid(qsizetype(p) * 4096, 4096));
            QVERIFY(store.CachedPages() <= 3);
        }
    }
    QCOMPARE(held, bytes.mid(2 * 4096, 4096));
    // Rows decoded through a one-page cache are the rows decoded from memory.
    JetDiskStore tiny(path, 1);
    QCOMPARE(Rows(JetDatabase(path, tiny)), Rows(JetDatabase(path, bytes)));
    QVERIFY_THROWS_EXCEPTION(EJetError, store.ReadPage(store.PageCount()));
    QVERIFY_THROWS_EXCEPTION(EJetError, store.WritePage(1, held));
    QVERIFY_THROWS_EXCEPTION(EJetError, store.AllocatePage());
    QCOMPARE(store.PageCount(), uint32_t(bytes.size() / 4096));
}

void TestJetFormat::diskStoreNoticesShortenedFile() {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("merovane.mdb"));
    QVERIFY(QFile::copy(kRegisters + "/jet4-small.mdb", path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    JetDatabase db(path);
    QFile f(path);
    QVERIFY(f.resize(3 * 4096));
    try {
        Rows(db);
        QFAIL("read a shortened file");
    } catch (const EJetError& e) {
        QVERIFY2(e.Message().contains(QLatin1String("damaged file")) && e.Message().contains(path), qPrintable(e.Message()));
    }
}

void TestJetFormat::passStoreReadsRunsAsTheFileHoldsThem() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("merovane.mdb"));
    QVERIFY(QFile::copy(kRegisters + "/jet4-small.mdb", path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = ReadFixture(QStringLiteral("jet4-small.mdb"));
    auto filePage = [&](uint32_t p) { return bytes.mid(qsizetype(p) * 4096, 4096); };
    JetDiskStore disk(path, 4);
    QVERIFY(disk.PageCount() > 2 * JetPassStore::kRun);
    {
        // Forwards (runs, with a far page read between two data pages as a long value is),
        // backwards (single pages), and a page held while the ring reuses its buffers.
        JetPassStore pass(disk);
        const QByteArray held = pass.ReadPage(1);
        for (uint32_t p = 2; p < disk.PageCount(); ++p) {
            QCOMPARE(pass.ReadPage(p), filePage(p));
            if (p % 5 == 0) QCOMPARE(pass.ReadPage(disk.PageCount() - 1), filePage(disk.PageCount() - 1));
        }
        for (uint32_t p = disk.PageCount() - 1; p > 0; --p) QCOMPARE(pass.ReadPage(p), filePage(p));
        QCOMPARE(held, filePage(1));
        QCOMPARE(disk.CachedPages(), 0);
        QVERIFY_THROWS_EXCEPTION(EJetError, pass.ReadPage(disk.PageCount()));
    }
    // A file cut short while a run is read: the pages before the cut as they were, the first
    // one past it damage, whether asked for in a run or alone.
    JetPassStore pass(disk);
    QFile f(path);
    const uint32_t kept = JetPassStore::kRun + 4;
    QVERIFY(f.resize(qint64(kept) * 4096));
    for (uint32_t p = 1; p < kept; ++p) QCOMPARE(pass.ReadPage(p), filePage(p));
    for (uint32_t p : {kept, kept + 1, kept}) {
        try {
            pass.ReadPage(p);
            QFAIL("read a page past the end of a shortened file");
        } catch (const EJetError& e) {
            QVERIFY2(e.Message().contains(QLatin1String("damaged file")), qPrintable(e.Message()));
        }
    }
}

QTEST_GUILESS_MAIN(TestJetFormat)
#include "test_jet_format.moc"
