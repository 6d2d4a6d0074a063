// jet-check: "ok" and exit 0 on every fixture file; on copies damaged in one place each, the
// problem named in one line and exit 1; a file that is not a database and a wrong command line.
#include "data/jet/index/JetIndexDef.h"
#include "data/jet/format/JetPage.h"
#include "data/jet/format/JetTableDef.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kFixtures = QStringLiteral(TALVORENT_FIXTURES_DIR);
const QString kTool = QStringLiteral(TALVORENT_BINARY_DIR "/tools/jet-check");
constexpr qsizetype kPage = 4096;

QByteArray ReadFixture(const QString& name) {
    QFile f(kFixtures + "/" + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(name));
    return f.readAll();
}

struct Run {
    int exitCode = -1;
    QString output;
};

Run Check(const QStringList& args) {
    QProcess tool;
    tool.start(kTool, args);
    if (!tool.waitForFinished(-1)) qFatal("jet-check did not run");
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput())};
}

Run CheckBytes(const QByteArray& bytes) {
    QTemporaryDir dir;
    QString path = dir.filePath("copy.mdb");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write the copy");
    f.close();
    return Check({path});
}

void PutU32(QByteArray& b, qsizetype at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// The offset in the file of the row a row pointer names, from its page's slot table.
qsizetype RowOffset(const QByteArray& bytes, uint32_t pointer) {
    tv::JetRowPointer at = tv::JetRowPointer::FromU32(pointer);
    qsizetype slot = qsizetype(at.page) * kPage + 0x0E + 2 * at.slot;
    return qsizetype(at.page) * kPage + ((uint8_t(bytes[slot]) | uint8_t(bytes[slot + 1]) << 8) & 0x1FFF);
}

// Damages of the register jet4-small.mdb: `items` is defined on page 24, its rows are on
// pages 29, 31 and 36 (the first eight rows on page 29), its primary key is page 26 and its
// producer index page 27.
using Damage = std::function<void(QByteArray&)>;

}  // namespace

Q_DECLARE_METATYPE(Damage)

class TestJetCheck : public QObject {
    Q_OBJECT
private slots:
    void okOnFixtures_data();
    void okOnFixtures();
    void findsDamage_data();
    void findsDamage();
    void treeThatLoops();
    void notADatabase();
    void usage();
};

void TestJetCheck::okOnFixtures_data() {
    QTest::addColumn<QString>("file");
    for (const char* f :
         {"jet4-small.mdb", "jet4-large.mdb", "jet4-no-items.mdb", "jet4-no-producer.mdb", "access/compIndexTestV2003.mdb",
          "access/delTestV2003.mdb", "access/fixedNumericTestV2003.mdb", "access/fixedTextTestV2000.mdb",
          "access/indexTestV2003.mdb", "access/test2V2000.mdb", "access/testUnicodeCompV2003.mdb", "access/testV2003.mdb"})
        QTest::newRow(qPrintable(QString(f))) << QString(f);
}

void TestJetCheck::okOnFixtures() {
    QFETCH(QString, file);
    Run r = Check({kFixtures + "/" + file});
    QCOMPARE(r.output, QStringLiteral("ok\n"));
    QCOMPARE(r.exitCode, 0);
}

void TestJetCheck::findsDamage_data() {
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("problem");  // one line of the output
    QTest::newRow("row count") << Damage([](QByteArray& b) { PutU32(b, 24 * kPage + 0x10, 61); })
                               << "items: the definition counts 61 rows, the pages hold 60";
    QTest::newRow("a key byte of an entry") << Damage([](QByteArray& b) { b[27 * kPage + 0x1E0 + 5 + 2] = 0x30; })
                                            << "items: index producer: the entry of row 36:1 has the key";
    QTest::newRow("a row deleted under its entries")
        << Damage([](QByteArray& b) { b[29 * kPage + 0x0E + 1] = char(uint8_t(b[29 * kPage + 0x0E + 1]) | 0x80); })
        << "items: index PrimaryKey: an entry names row 29:0, which is not a row of the table with an entry";
    QTest::newRow("leaf chain") << Damage([](QByteArray& b) { PutU32(b, 27 * kPage + 0x10, 26); })
                                << "items: index producer: leaf page 27 links to 0 and 26, not to 0 and 0";
    QTest::newRow("index page of another table") << Damage([](QByteArray& b) { PutU32(b, 27 * kPage + 4, 2); })
                                                 << "items: index producer: page 27 belongs to another table";
    QTest::newRow("usage map") << Damage([](QByteArray& b) {
        // The table's map is a reference map: its bitmap for the first pages is page 30.
        qsizetype at = 30 * kPage + 4 + 29 / 8;
        b[at] = char(uint8_t(b[at]) & ~(1u << (29 % 8)));
    }) << "items: page 29 holds rows of the table but the usage map does not mark it";
    QTest::newRow("index usage map") << Damage([](QByteArray& b) {
        qsizetype map = RowOffset(b, 0x1902);  // the primary key's map: starts at page 26
        b[map + 5] = char(uint8_t(b[map + 5]) & ~1u);
    }) << "items: index PrimaryKey: the usage map does not mark page 26 of the index";
    QTest::newRow("long values") << Damage([](QByteArray& b) {
        for (qsizetype p = 0; p < b.size() / kPage; ++p) {
            if (b[p * kPage] == 1 && b.mid(p * kPage + 4, 4) == "LVAL") b[p * kPage] = 0x04;
        }
    }) << "items: row 29:";
    QTest::newRow("long-value row over the limit") << Damage([](QByteArray& b) {
        // Page 32 holds one piece of a memo's chain, 4076 bytes, the most a long-value row may
        // hold: its start is moved 4 bytes towards the slot table.
        b[32 * kPage + 0x0E] = char(uint8_t(b[32 * kPage + 0x0E]) - 4);
    }) << "long-value row 32:0 holds 4080 bytes, more than the 4076";
    QTest::newRow("free map") << Damage([](QByteArray& b) {
        qsizetype map = RowOffset(b, 1 << 8);
        b[map + 5 + 27 / 8] = char(uint8_t(b[map + 5 + 27 / 8]) | (1u << (27 % 8)));
    }) << "page 27 is used by items: index producer but the map of free pages marks it free";
    QTest::newRow("page claimed twice") << Damage([](QByteArray& b) {
        // The primary key's root is made the producer index's root page.
        tv::JetFile file("f", b);
        for (const tv::JetIndexDef& index : tv::JetReadIndexes(file, tv::JetReadTableDef(file, 24))) {
            if (index.primary) PutU32(b, 24 * kPage + qsizetype(index.firstPageOffset), 27);
        }
    }) << "page 27 is used by both items: index PrimaryKey and items: index producer";
}

void TestJetCheck::findsDamage() {
    QFETCH(Damage, damage);
    QFETCH(QString, problem);
    QByteArray bytes = ReadFixture("jet4-small.mdb");
    damage(bytes);
    Run r = CheckBytes(bytes);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(!r.output.startsWith("ok"), qPrintable(r.output));
    bool found = false;
    for (const QString& line : r.output.split('\n')) found = found || line.startsWith(problem);
    QVERIFY2(found, qPrintable(r.output));
}

void TestJetCheck::treeThatLoops() {
    // The large register's producer index: root 27, an intermediate page, its tail page 1350
    // another; 1350's tail is made the root again.
    QByteArray bytes = ReadFixture("jet4-large.mdb");
    PutU32(bytes, 1350 * kPage + 0x14, 27);
    Run r = CheckBytes(bytes);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.output.contains("items: index producer uses page 27 twice"), qPrintable(r.output));
}

void TestJetCheck::notADatabase() {
    Run r = CheckBytes(QByteArray(8192, 'x'));
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.output.startsWith("not a Jet database"), qPrintable(r.output));
}

void TestJetCheck::usage() {
    QCOMPARE(Check({}).exitCode, 2);
    QCOMPARE(Check({"a", "b"}).exitCode, 2);
}

QTEST_APPLESS_MAIN(TestJetCheck)
#include "test_jet_check.moc"
