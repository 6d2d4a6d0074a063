// Access 97 (Jet 3) files: text in the database's code page, index lookups in Jet 3's general sort order, and the engine over
// such a file: queries with the case rule, and writes to a table with a text column in an unknown sort order refused
// with the reason.
#include "data/jet/format/JetCodePage.h"
#include "data/jet/format/JetDatabase.h"
#include "data/jet/format/JetHeader.h"
#include "data/jet/format/JetPage.h"
#include "data/jet/format/JetUsageMap.h"
#include "data/jet/index/JetIndexKey.h"
#include "data/jet/index/test_jet_index_fixtures.h"
#include "data/jet/sql/JetEngine.h"
#include "support/Jet3Header.h"
#include "support/Jet3Register.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace tv;
using namespace tv::indextest;
using namespace tv::jet3test;

namespace {

// The text of `column` in the first row of `table`.
QString FirstText(const JetDatabase& db, const QString& table, const QString& column) {
    JetTableDef def = db.Table(table);
    size_t at = 0;
    while (at < def.columns.size() && def.columns[at].name != column) ++at;
    QString text;
    bool first = true;
    db.ReadRows(def, [&](const std::vector<JetCell>& row) {
        if (first) text = QString::fromUtf8(row.at(at).text);
        first = false;
    });
    return text;
}

QString WriteTemp(const QTemporaryDir& dir, const QByteArray& bytes) {
    QString path = dir.filePath(QStringLiteral("merovane.mdb"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
    return path;
}

}  // namespace

class TestJet3 : public QObject {
    Q_OBJECT

private slots:
    void textInCodePage_data();
    void textInCodePage();
    void codePageTables();
    void indexLookupFindsEveryRow();
    void engineQueriesWithTheCaseRule_data();
    void engineQueriesWithTheCaseRule();
    void engineRefusesWrites();
    void generatedRegisterReadsBack();
    void largeRegisterIsQueried();
    void damagedLongRowFailsAsDamage();
};

void TestJet3::textInCodePage_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("text");  // the currency symbol of test2V1997.mdb, stored as byte A3
    QTest::newRow("Western") << 1252 << QStringLiteral("£");
    QTest::newRow("none given") << 0 << QStringLiteral("£");
    QTest::newRow("Cyrillic") << 1251 << QStringLiteral("Ј");
    QTest::newRow("Central European") << 1250 << QStringLiteral("Ł");
    QTest::newRow("Greek") << 1253 << QStringLiteral("£");
}

void TestJet3::textInCodePage() {
    QFETCH(int, codePage);
    QFETCH(QString, text);
    QByteArray bytes = ReadFixture(QStringLiteral("access97/test2V1997.mdb"));
    SetCodePage(bytes, codePage);
    JetDatabase db(QStringLiteral("copy.mdb"), bytes);
    QCOMPARE(FirstText(db, QStringLiteral("MSP_PROJECTS"), QStringLiteral("PROJ_OPT_CURRENCY_SYMBOL")), text);
}

void TestJet3::codePageTables() {
    // Every byte of the Cyrillic code page decodes to one character, the letters where Windows
    // has them; a byte the code page leaves undefined is the control character of its number.
    const JetTextCodec& cyrillic = JetTextCodec::ForCodePage(1251);
    uint8_t all[256];
    for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
    QString decoded = cyrillic.Decode(JetBytes(all, sizeof all));
    QCOMPARE(decoded.size(), 256);
    QCOMPARE(decoded.mid(0xC0, 2), QStringLiteral("АБ"));
    QCOMPARE(decoded.mid(0xFE, 2), QStringLiteral("юя"));
    QCOMPARE(decoded[0xA8], QChar(u'Ё'));
    QCOMPARE(decoded[0x98], QChar(0x98));
    QCOMPARE(decoded.left(0x80), QString::fromLatin1(reinterpret_cast<const char*>(all), 0x80));
    uint8_t byte = 0;
    QVERIFY(cyrillic.Encode(u'я', byte));
    QCOMPARE(byte, uint8_t(0xFF));
    QVERIFY(!cyrillic.Encode(u'Ł', byte));
    QCOMPARE(JetTextCodec::ForCodePage(1252).Decode(JetBytes(all + 0x80, 1)), QStringLiteral("€"));
}

void TestJet3::indexLookupFindsEveryRow() {
    // Table1 of testIndexCodesV1997.mdb has an index on `data`, whose texts hold every character
    // Access 97's general sort order gives a code; each row is found through the index.
    JetFile file(kFixtures + "/access97/testIndexCodesV1997.mdb");
    JetTableDef def = JetReadTableDef(file, TablePage(file, QStringLiteral("Table1")));
    std::vector<JetIndexDef> indexes = JetReadIndexes(file, def);
    const JetColumn& data = def.columns.at(1);
    QCOMPARE(data.name, QStringLiteral("data"));
    JetRowDecoder decoder(file, def);
    std::vector<JetCell> cells;
    int rows = 0;
    JetScanRowsAt(file, def, [&](uint32_t home, JetBytes row) {
        decoder.Decode(row, cells);
        if (cells[1].null) return;
        auto found = JetFindByText(file, def, indexes, data.number, QString::fromUtf8(cells[1].text));
        QVERIFY2(found && std::find(found->begin(), found->end(), home) != found->end(),
                 qPrintable(QString::fromUtf8(cells[0].text)));
        ++rows;
    });
    QCOMPARE(rows, 274);  // two rows are null
}

void TestJet3::engineQueriesWithTheCaseRule_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    // With the Cyrillic code page the stored bytes C0 and E0 of "AAÀAA" and "AAàAA" are А and а.
    QTest::newRow("= Cyrillic") << "SELECT name FROM Table1 WHERE data = 'aaаaa' ORDER BY name"
                                << QStringList{"row192", "row224"};
    QTest::newRow("LIKE Cyrillic") << "SELECT name FROM Table1 WHERE data LIKE 'AAА%' ORDER BY name"
                                   << QStringList{"row192", "row224"};
    QTest::newRow("= Latin") << "SELECT name FROM Table1 WHERE data = 'aAeAa' ORDER BY name"
                             << QStringList{"row101", "row69"};
}

void TestJet3::engineQueriesWithTheCaseRule() {
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    QByteArray bytes = ReadFixture(QStringLiteral("access97/testIndexCodesV1997.mdb"));
    SetCodePage(bytes, 1251);
    auto jet = OpenJetDatabase(WriteTemp(dir, bytes), 30);
    auto s = jet->Execute(sql, {});
    QStringList got;
    for (int r = 0; r < s->RowCount(); ++r) got.append(s->Value(r, 0).toString());
    QCOMPARE(got, names);
}

void TestJet3::engineRefusesWrites() {
    // Table1's text column A given a sort order the writer does not know: the table reads as
    // before, and every write is refused naming the order.
    QTemporaryDir dir;
    QByteArray bytes = ReadFixture(QStringLiteral("access97/testV1997.mdb"));
    {
        const JetFormat& f = JetFormat::Jet3();
        JetFile file(QStringLiteral("f"), bytes);
        const uint32_t page = TablePage(file, QStringLiteral("Table1"));
        const JetBytes def = file.Page(page);
        const size_t column = f.tdefIndexEntries + size_t(def.U32(f.tdefRealIndexCount)) * f.indexEntrySize;
        QCOMPARE(def.U8(column), uint8_t(JetType::Text));  // A is the first column
        const qsizetype at = qsizetype(size_t(page) * f.pageSize + column + f.columnSortOrder);
        bytes[at] = char(0x19);  // 0x0419, Russian: not Access 97's general order
        bytes[at + 1] = char(0x04);
    }
    const QString path = WriteTemp(dir, bytes);
    auto jet = OpenJetDatabase(path, 30);
    auto s = jet->Execute(QStringLiteral("SELECT A, B FROM Table1"), {});
    QCOMPARE(s->RowCount(), 2);
    const auto refused = [&](const std::function<void()>& write) {
        try {
            write();
        } catch (const EEngineError& e) {
            return e.Message();
        }
        return QString();
    };
    const QString why = QStringLiteral(
        "The table 'Table1' cannot be changed: a text column is sorted in an order other "
        "than the general one (0x419)");
    QCOMPARE(refused([&] { jet->UpdateRow(*s, 0, {{0, QStringLiteral("x")}}); }), why);
    QCOMPARE(refused([&] { jet->InsertRow(*s, 0, {{0, QStringLiteral("x")}}); }), why);
    QCOMPARE(refused([&] { jet->DeleteRow(*s, 0); }), why);
    QCOMPARE(s->RowCount(), 2);
    QCOMPARE(s->Value(0, 0).toString(), QStringLiteral("a"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
}

void TestJet3::generatedRegisterReadsBack() {
    // The test's own Access 97 register, read by our reader, jet-check and mdbtools alike.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("merovane.mdb"));
    const auto item = [](int64_t i) {
        Jet3Item it;
        it.id = int32_t(i + 1);
        it.producer = i % 2 ? QStringLiteral("Ан-2") : QStringLiteral("Як-12");
        it.reg = QStringLiteral("СССР-%1").arg(i);
        it.regHistory = QStringLiteral("СССР-%1, RA-%1 «ё»").arg(i);
        if (i % 3) it.comment = QStringLiteral("борт №%1").arg(i);
        if (i % 7 == 0) {
            // Rows of 256 bytes and more, with their jump tables: one, and two entries.
            it.regHistory = it.regHistory.repeated(i % 2 ? 4 : 9).left(255);
            it.comment = QStringLiteral("Авиахимработы, ").repeated(int(i % 30));
        }
        it.built = i % 5 ? 30000.5 : std::nan("");
        it.seats = int32_t(i);
        return it;
    };
    const int rows = 3000;  // more pages than one bitmap byte maps
    WriteJet3Register(path, rows, item);
    QFile::remove(QStringLiteral(TALVORENT_JET_OUT "/test_jet3-generated.mdb"));
    QVERIFY(QFile::copy(path, QStringLiteral(TALVORENT_JET_OUT "/test_jet3-generated.mdb")));
    JetDatabase db(path);
    QCOMPARE(db.TableNames(), QStringList{"items"});
    JetTableDef def = db.Table(QStringLiteral("items"));
    QCOMPARE(int(def.rowCount), rows);
    QStringList ours;
    int n = 0;
    db.ReadRows(def, [&](const std::vector<JetCell>& c) {
        const Jet3Item want = item(n++);
        QCOMPARE(c[0].i, int64_t(want.id));
        QCOMPARE(QString::fromUtf8(c[4].text), want.regHistory);
        QCOMPARE(c[6].null, want.comment.isNull());
        QCOMPARE(QString::fromUtf8(c[6].text), want.comment.isNull() ? QString() : want.comment);
        QCOMPARE(c[7].null, std::isnan(want.built));
        ours << QString::fromUtf8(c[4].text) + u'|' + QString::fromUtf8(c[6].text);
    });
    QCOMPARE(n, rows);
    QProcess check;
    check.start(QStringLiteral(TALVORENT_BINARY_DIR "/tools/jet-check"), {path});
    QVERIFY(check.waitForFinished(120000));
    QCOMPARE(QString::fromUtf8(check.readAllStandardOutput()), QStringLiteral("ok\n"));
    QProcess mdb;
    mdb.start(QStringLiteral("mdb-export"), {QStringLiteral("-H"), QStringLiteral("-Q"), QStringLiteral("-d"),
                                             QStringLiteral("\t"), path, QStringLiteral("items")});
    QVERIFY(mdb.waitForFinished(120000));
    QStringList theirs;
    for (const QString& line : QString::fromUtf8(mdb.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        theirs << line.split(u'\t').value(4) + u'|' + line.split(u'\t').value(6);
    QCOMPARE(theirs, ours);
}

void TestJet3::largeRegisterIsQueried() {
    // More pages than half the page cache: the engine's passes read them past the cache.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("merovane.mdb"));
    const int rows = 30000;
    WriteJet3Register(path, rows, [](int64_t i) {
        Jet3Item it;
        it.id = int32_t(i + 1);
        it.producer = i % 3 ? QStringLiteral("Ан-2") : QStringLiteral("Ми-8");
        it.regHistory = QStringLiteral("СССР-%1, RA-%1").arg(i);
        if (i % 2) it.comment = QStringLiteral("борт №%1, авиахимработы").arg(i);
        it.built = std::nan("");
        return it;
    });
    JetFile file(path);
    QVERIFY(file.LargePass(JetReadUsageMap(file, JetReadTableDef(file, TablePage(file, "items")).usageMap).size()));
    auto jet = OpenJetDatabase(path, 30);
    auto s = jet->Execute(QStringLiteral("SELECT count(*), count(comment) FROM items WHERE producer = 'ми-8' OR "
                                         "reg_history LIKE '%ra-2999%'"),
                          {});
    // The rows of Ми-8, and of RA-2999 and RA-29990 to RA-29999 the eight not of it.
    QCOMPARE(s->Value(0, 0).toInt(), rows / 3 + 8);
    auto all = jet->Execute(QStringLiteral("SELECT id, comment FROM items"), {});
    QCOMPARE(all->RowCount(), rows);
    QCOMPARE(all->Value(rows - 1, 1).toString(), QStringLiteral("борт №29999, авиахимработы"));
}

void TestJet3::damagedLongRowFailsAsDamage() {
    // The one row of MSP_PROJECTS (test2V1997.mdb) has 74 columns and a jump table. Each of its
    // bytes set to 00 and to FF in turn, the row either decodes or fails as damaged.
    const QByteArray bytes = ReadFixture(QStringLiteral("access97/test2V1997.mdb"));
    JetFile file(QStringLiteral("f"), bytes);
    const JetTableDef def = JetReadTableDef(file, TablePage(file, QStringLiteral("MSP_PROJECTS")));
    uint32_t home = 0;
    size_t length = 0;
    JetScanRowsAt(file, def, [&](uint32_t at, JetBytes row) {
        home = at;
        length = row.Size();
    });
    QVERIFY(length > 256);
    const JetRowPointer at = JetRowPointer::FromU32(home);
    const JetBytes page = file.Page(at.page);
    const size_t start = page.U16(JetFormat::Jet3().dataSlots + 2 * size_t(at.slot)) & jetpage::kOffsetMask;
    int decoded = 0, damaged = 0;
    for (size_t i = 0; i < length; ++i) {
        for (char value : {'\x00', '\xFF'}) {
            QByteArray copy = bytes;
            copy[qsizetype(size_t(at.page) * 2048 + start + i)] = value;
            JetFile damagedFile(QStringLiteral("f"), copy);
            JetRowDecoder decoder(damagedFile, def);
            std::vector<JetCell> cells;
            try {
                decoder.Decode(JetRowAt(damagedFile, at), cells);
                ++decoded;
            } catch (const EJetError& e) {
                QVERIFY2(QString(e.Message()).startsWith("damaged file"), qPrintable(e.Message()));
                ++damaged;
            }
        }
    }
    QVERIFY(decoded > 0 && damaged > 0);
}

QTEST_GUILESS_MAIN(TestJet3)
#include "test_jet3.moc"
