// Row encoding against the rows real files hold: every row of every table of every fixture,
// decoded, encoded again and decoded once more, gives the same cells; where Jet's choices are
// fixed (no long value moved out of the row, text compressed by the usual rule) the encoded
// bytes are the stored ones. Also the value rules: declared lengths, ranges, null and empty.
#include "data/jet/format/JetDatabase.h"
#include "data/jet/write/JetLongValueWrite.h"
#include "data/jet/format/JetTableScan.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace tv;

namespace {

const QString kFixtures = QStringLiteral(TALVORENT_FIXTURES_DIR);

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

JetBytes Span(const QByteArray& b) { return JetBytes(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())); }

bool SameCells(const JetCell& a, const JetCell& b) {
    return a.null == b.null && a.i == b.i && (a.d == b.d || (a.d != a.d && b.d != b.d)) && a.text == b.text &&
           a.bytes == b.bytes;
}

QString Describe(const JetColumn& c, const JetCell& a, const JetCell& b) {
    return QStringLiteral("%1: null %2/%3 i %4/%5 d %6/%7 text '%8'/'%9'")
        .arg(c.name)
        .arg(a.null)
        .arg(b.null)
        .arg(a.i)
        .arg(b.i)
        .arg(a.d)
        .arg(b.d)
        .arg(QString::fromUtf8(a.text.left(40)), QString::fromUtf8(b.text.left(40)));
}

// Whether a stored row keeps every long value inline or has none (its bytes are then
// determined by its cells alone).
bool OnlyInlineLongValues(const JetTableDef& def, JetBytes row, const std::vector<JetCell>& cells) {
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const JetColumn& c = def.columns[i];
        if ((c.type == JetType::Memo || c.type == JetType::Ole) && !cells[i].null) {
            QByteArray data = c.type == JetType::Memo ? JetEncodeText(cells[i].text, c.compressed) : cells[i].bytes;
            if (data.size() > 64) return false;
        }
    }
    return true;
}

// The stored row with the space of its null fixed columns zeroed: what a writer leaves there
// is not part of the value.
QByteArray WithoutNullFixedBytes(const JetTableDef& def, JetBytes row, const std::vector<JetCell>& cells) {
    QByteArray out(reinterpret_cast<const char*>(row.Data()), qsizetype(row.Size()));
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const JetColumn& c = def.columns[i];
        if (c.fixed && cells[i].null && c.type != JetType::Boolean)
            out.replace(2 + c.fixedOffset, JetFixedSize(c), QByteArray(JetFixedSize(c), '\0'));
    }
    return out;
}

JetCell Text(const char* utf8) {
    JetCell c;
    c.null = false;
    c.text = utf8;
    return c;
}

JetCell Number(int64_t v) {
    JetCell c;
    c.null = false;
    c.i = v;
    return c;
}

JetColumn Column(JetType type, int length = 0, bool fixed = false) {
    JetColumn c;
    c.name = QStringLiteral("c");
    c.type = type;
    c.length = length;
    c.fixed = fixed;
    c.precision = 10;
    c.scale = 2;
    return c;
}

}  // namespace

class TestJetWriteRows : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void everyKind();
    void rowLimit_data();
    void rowLimit();
    void textForms_data();
    void textForms();
    void cellChecks_data();
    void cellChecks();
};

void TestJetWriteRows::roundTrip_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("jet4-small") << kFixtures + "/jet4-small.mdb";
    QTest::newRow("jet4-large") << kFixtures + "/jet4-large.mdb";
    for (const QString& name : QDir(kFixtures + "/access").entryList({QStringLiteral("*.mdb")}))
        QTest::newRow(qPrintable(name)) << kFixtures + "/access/" + name;
}

// decode(encode(cells)) == cells for every row; encode(decode(row)) == row where Jet's forms
// are fixed. The long values go to a copy of the file, where the second decoding reads them.
void TestJetWriteRows::roundTrip() {
    QFETCH(QString, file);
    QByteArray bytes = ReadFile(file);
    JetDatabase db(file);
    JetFile original(file, bytes);
    int rows = 0, sameBytes = 0, comparable = 0;
    for (const QString& name : db.TableNames()) {
        JetTableDef def = db.Table(name);
        JetMemoryPageStore store(bytes);
        JetFile pages(file, store);
        JetTableHeader header = JetReadTableHeader(pages, def.page);
        JetLongValueWriter sink(store, header);
        std::vector<std::pair<QByteArray, std::vector<JetCell>>> encoded;
        std::vector<QByteArray> stored;
        JetRowDecoder decoder(original, def);
        JetScanRows(original, def, decoder.Budget(), [&](JetBytes row) {
            std::vector<JetCell> cells;
            decoder.Decode(row, cells);
            QByteArray again = JetEncodeRow(def, header.rowColumns, cells, sink);
            QByteArray was = WithoutNullFixedBytes(def, row, cells);
            if (OnlyInlineLongValues(def, row, cells)) {
                ++comparable;
                sameBytes += again == was;
            }
            encoded.emplace_back(again, std::move(cells));
        });
        JetFile written(file, store.Bytes());
        JetRowDecoder check(written, def);
        for (const auto& [row, cells] : encoded) {
            std::vector<JetCell> back;
            check.Decode(Span(row), back);
            for (size_t i = 0; i < cells.size(); ++i)
                QVERIFY2(SameCells(cells[i], back[i]),
                         qPrintable(name + ": " + Describe(def.columns[i], cells[i], back[i])));
            ++rows;
        }
    }
    qInfo("%d rows; %d of %d with fixed forms encode to the stored bytes", rows, sameBytes, comparable);
    // The register files were written with Jet's own choices throughout.
    if (!file.contains(QLatin1String("/access/"))) QCOMPARE(sameBytes, comparable);
}

// A made-up table with a column of every kind, fixed and variable, some null, some at their
// limits: the row decodes to the cells it was made from.
void TestJetWriteRows::everyKind() {
    std::vector<JetColumn> columns;
    auto add = [&](JetType type, bool fixed, int length = 0) {
        JetColumn c = Column(type, length, fixed);
        c.number = int(columns.size());
        columns.push_back(c);
    };
    add(JetType::Boolean, true);
    add(JetType::Byte, true);
    add(JetType::Integer, true);
    add(JetType::Long, true);
    add(JetType::Currency, true);
    add(JetType::Single, true);
    add(JetType::Double, true);
    add(JetType::DateTime, true);
    add(JetType::Guid, true);
    add(JetType::Numeric, true);
    add(JetType::Text, true, 16);
    add(JetType::Binary, true, 4);
    add(JetType::Text, false, 40);
    add(JetType::Binary, false, 10);
    add(JetType::Long, true);       // null
    add(JetType::Text, false, 40);  // empty, not null
    add(JetType::Text, false, 40);  // null
    JetTableDef def;
    int fixedAt = 0, varIndex = 0;
    for (JetColumn& c : columns) {
        if (c.fixed && c.type != JetType::Boolean) {
            c.fixedOffset = fixedAt;
            fixedAt += JetFixedSize(c);
        } else if (!c.fixed) {
            c.varIndex = varIndex++;
        }
    }
    def.columns = columns;
    def.varColumnCount = varIndex;
    std::vector<JetCell> cells(columns.size());
    auto set = [&](size_t i, int64_t n, double d, const char* text, const QByteArray& bytes = {}) {
        cells[i].null = false;
        cells[i].i = n;
        cells[i].d = d;
        cells[i].text = text;
        cells[i].bytes = bytes;
    };
    set(0, 1, 0, "");
    set(1, 255, 0, "");
    set(2, -32768, 0, "");
    set(3, 2147483647, 0, "");
    set(4, -922337203685477580LL, 0, "");
    set(5, 0, double(1.5f), "");
    set(6, 0, -1e300, "");
    set(7, 0, 36525.999988426, "");
    set(8, 0, 0, "{0123ABCD-4567-89AB-CDEF-0123456789AB}");
    set(9, 0, 0, "-12345678.90");
    set(10, 0, 0, "Ан-2    ");
    set(11, 0, 0, "", QByteArray("\x01\x02\x03\x04", 4));
    set(12, 0, 0, "Ту-154 and Boeing");
    set(13, 0, 0, "", QByteArray("\0\xFF\0", 3));
    set(15, 0, 0, "");
    JetFile file(QStringLiteral("register"), ReadFile(kFixtures + "/jet4-small.mdb"));
    JetInlineOnlySink sink;
    QByteArray row = JetEncodeRow(def, int(columns.size()), cells, sink);
    std::vector<JetCell> back;
    JetRowDecoder(file, def).Decode(Span(row), back);
    for (size_t i = 0; i < cells.size(); ++i)
        QVERIFY2(SameCells(cells[i], back[i]),
                 qPrintable(QString::number(i) + " " + Describe(def.columns[i], cells[i], back[i])));
}

void TestJetWriteRows::rowLimit_data() {
    QTest::addColumn<int>("fullColumns");     // text columns holding 100 bytes each
    QTest::addColumn<int>("memoCharacters");  // of Cyrillic text (two bytes each); -1: null
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("memoInRow");
    // 39 full columns and the row's own bytes make 3994: a short memo fits beside them...
    QTest::newRow("short memo beside a wide row") << 39 << 20 << true << true;
    // ...one of 60 bytes does not, and leaves the row for a long-value page.
    QTest::newRow("memo moved out of a row near the limit") << 39 << 30 << true << false;
    QTest::newRow("text alone over the limit") << 41 << -1 << false << false;
    QTest::newRow("text over the limit, memo out of the row") << 41 << 30 << false << false;
}

// A made-up table of 41 text columns and a memo: a row up to the limit of 4060 bytes is
// written, its memo moved out of the row when the row has no room left for it; a row over the
// limit is refused with Jet's message.
void TestJetWriteRows::rowLimit() {
    QFETCH(int, fullColumns);
    QFETCH(int, memoCharacters);
    QFETCH(bool, accepted);
    QFETCH(bool, memoInRow);
    JetTableDef def;
    for (int i = 0; i <= 41; ++i) {
        JetColumn c = Column(i < 41 ? JetType::Text : JetType::Memo, i < 41 ? 100 : 0);
        c.number = i;
        c.varIndex = i;
        def.columns.push_back(c);
    }
    def.varColumnCount = 42;
    QByteArray full;
    for (int i = 0; i < 50; ++i) full += "ж";
    std::vector<JetCell> cells(def.columns.size());
    for (int i = 0; i < fullColumns; ++i) cells[size_t(i)] = Text(full.constData());
    if (memoCharacters >= 0) cells[41] = Text(full.left(2 * memoCharacters).constData());
    JetMemoryPageStore store(ReadFile(kFixtures + "/jet4-small.mdb"));
    const uint32_t pagesBefore = store.PageCount();
    JetTableHeader header;  // the memo column has no maps: a value out of the row gets a page of its own
    JetLongValueWriter sink(store, header);
    QByteArray row;
    try {
        row = JetEncodeRow(def, 42, cells, sink);
    } catch (const EJetError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Record is too large"));
        QVERIFY(!accepted);
        return;
    }
    QVERIFY2(accepted, qPrintable(QStringLiteral("a row of %1 bytes was encoded").arg(row.size())));
    QVERIFY(size_t(row.size()) <= kJetMaxRowSize);
    QCOMPARE(store.PageCount() == pagesBefore, memoInRow);
    std::vector<JetCell> back;
    JetRowDecoder(JetFile(QStringLiteral("register"), store.Bytes()), def).Decode(Span(row), back);
    for (size_t i = 0; i < cells.size(); ++i)
        QVERIFY2(SameCells(cells[i], back[i]), qPrintable(Describe(def.columns[i], cells[i], back[i])));
}

void TestJetWriteRows::textForms_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("compressible");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("empty") << QByteArray("") << true << QByteArray();
    QTest::newRow("two characters stay wide") << QByteArray("ab") << true << QByteArray("a\0b\0", 4);
    QTest::newRow("three are compressed") << QByteArray("abc") << true
                                          << QByteArray(
                                                 "\xFF\xFE"
                                                 "abc");
    QTest::newRow("Latin-1 is compressed") << QByteArray("\xC3\xA4\xC3\xA4k") << true << QByteArray("\xFF\xFE\xE4\xE4k");
    QTest::newRow("Cyrillic stays wide") << QByteArray("\xD0\x9C\xD0\xB8\xD1\x80") << true
                                         << QByteArray("\x1C\x04\x38\x04\x40\x04", 6);
    QTest::newRow("column without compression") << QByteArray("abc") << false << QByteArray("a\0b\0c\0", 6);
}

void TestJetWriteRows::textForms() {
    QFETCH(QByteArray, text);
    QFETCH(bool, compressible);
    QFETCH(QByteArray, stored);
    QCOMPARE(JetEncodeText(text, compressible), stored);
}

void TestJetWriteRows::cellChecks_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qlonglong>("number");
    QTest::addColumn<bool>("accepted");
    auto add = [](const char* name, JetType t, int length, const char* text, qlonglong n, bool ok) {
        QTest::newRow(name) << int(t) << length << QByteArray(text) << n << ok;
    };
    add("text at its length", JetType::Text, 6, "\xD0\x9C\xD0\xB8\xD1\x80", 0, true);
    add("text past its length", JetType::Text, 6, "abcd", 0, false);
    add("byte 255", JetType::Byte, 1, "", 255, true);
    add("byte 256", JetType::Byte, 1, "", 256, false);
    add("byte -1", JetType::Byte, 1, "", -1, false);
    add("integer -32768", JetType::Integer, 2, "", -32768, true);
    add("integer 32768", JetType::Integer, 2, "", 32768, false);
    add("long 2^31", JetType::Long, 4, "", 2147483648LL, false);
    add("guid", JetType::Guid, 16, "{0123ABCD-4567-89AB-CDEF-0123456789AB}", 0, true);
    add("guid without braces", JetType::Guid, 16, "0123ABCD-4567-89AB-CDEF-0123456789AB", 0, true);
    add("guid too short", JetType::Guid, 16, "{0123ABCD-4567-89AB-CDEF-0123456789A}", 0, false);
    add("guid not hex", JetType::Guid, 16, "{0123ABCD-4567-89AB-CDEF-0123456789AX}", 0, false);
    add("numeric", JetType::Numeric, 17, "-12.50", 0, true);
    add("numeric at its precision", JetType::Numeric, 17, "99999999.99", 0, true);
    add("numeric past its precision", JetType::Numeric, 17, "999999999.99", 0, false);
    add("numeric with too many decimals", JetType::Numeric, 17, "1.234", 0, false);
    add("numeric not a number", JetType::Numeric, 17, "1x", 0, false);
}

void TestJetWriteRows::cellChecks() {
    QFETCH(int, type);
    QFETCH(int, length);
    QFETCH(QByteArray, text);
    QFETCH(qlonglong, number);
    QFETCH(bool, accepted);
    JetColumn c = Column(JetType(type), length);
    JetCell cell = text.isEmpty() ? Number(number) : Text(text.constData());
    bool ok = true;
    try {
        JetCheckCell(c, cell);
    } catch (const EJetError&) {
        ok = false;
    }
    QCOMPARE(ok, accepted);
}

QTEST_GUILESS_MAIN(TestJetWriteRows)
#include "test_jet_write_rows.moc"
