// The Jet reader on damaged files: every register file cut at every page boundary, and with
// bits flipped in every header field (page 0, table definitions and their column entries,
// usage maps, data page headers and row slots). Each damaged file must either read or raise
// a tv::Exception: never crash, hang or raise anything else. Files crafted to make the
// reader spend more than their size fail at once with a clear message.
#include "data/jet/format/JetCatalog.h"
#include "data/jet/format/JetDatabase.h"
#include "data/jet/sql/JetEngine.h"
#include "data/jet/format/JetPage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;

namespace {

const QString kRegisters = QStringLiteral(TALVORENT_FIXTURES_DIR);
// The large register is cut at this many evenly spread page boundaries, not at all of them.
constexpr int kLargeFileCuts = 24;
// The masks each header byte is XOR-ed with in turn.
constexpr uint8_t kFlips[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFF};

struct Field {
    qsizetype offset;
    qsizetype length;
};

void ReadTable(const JetDatabase& db, const QString& name) {
    try {
        db.ReadRows(db.Table(name), [](const std::vector<JetCell>&) {});
    } catch (const Exception&) {}
}

// Reads every table of `bytes` (without copying them) to the end. False when something other
// than a tv::Exception was raised.
bool ReadsOrRaises(const QByteArray& bytes, qsizetype size) {
    try {
        JetDatabase db(QStringLiteral("damaged.mdb"), QByteArray::fromRawData(bytes.constData(), size));
        for (const QString& name : db.TableNames()) ReadTable(db, name);
        ReadTable(db, QStringLiteral("MSysObjects"));
    } catch (const Exception&) {
    } catch (...) {
        return false;
    }
    return true;
}

// The file offset of the row that row pointer `pointer` names (its slot's start).
qsizetype RowOffset(const JetFile& file, uint32_t pointer) {
    JetRowPointer at = JetRowPointer::FromU32(pointer);
    JetBytes page = file.Page(at.page);
    return qsizetype(at.page) * qsizetype(JetFile::kPageSize) +
           (page.U16(jetpage::kSlots + 2 * size_t(at.slot)) & jetpage::kOffsetMask);
}

// The header fields of table `page`: the definition's header and column entries on its first
// page, its usage map row, and the header and slots of its first data page.
void AddTableFields(const JetFile& file, uint32_t page, std::vector<Field>& fields) {
    qsizetype base = qsizetype(page) * qsizetype(JetFile::kPageSize);
    JetTableDef def = JetReadTableDef(file, page);
    JetBytes first = file.Page(page);
    size_t columns = 0x3F + size_t(first.U32(0x33)) * 12;
    size_t end = std::min(JetFile::kPageSize, columns + def.columns.size() * 25 + 2);
    fields.push_back({base, qsizetype(end)});
    JetBytes map = JetRowAt(file, JetRowPointer::FromU32(def.usageMap));
    fields.push_back({RowOffset(file, def.usageMap), qsizetype(std::min<size_t>(map.Size(), 16))});
    fields.push_back({base + 8, 4});  // the next definition page
    for (uint32_t p = 0; p < file.PageCount(); ++p) {
        JetBytes data = file.Page(p);
        if (data.U8(0) == jetpage::kDataPage && data.U32(jetpage::kOwner) == page) {
            fields.push_back(
                {qsizetype(p) * qsizetype(JetFile::kPageSize), qsizetype(0x0E + 2 * std::min<int>(JetRowCount(data), 32))});
            return;
        }
    }
}

// Every header field of the file: page 0's identity, key, password start and creation date,
// then the fields of each table the catalog names.
std::vector<Field> HeaderFields(const QByteArray& bytes) {
    std::vector<Field> fields = {{0, 0x18}, {0x3E, 6}, {0x72, 8}};
    JetFile file(QStringLiteral("intact"), QByteArray::fromRawData(bytes.constData(), bytes.size()));
    AddTableFields(file, 2, fields);
    for (const JetCatalogEntry& e : JetReadCatalog(file)) {
        if (!e.system) AddTableFields(file, e.page, fields);
    }
    return fields;
}

QStringList Fixtures() {
    QStringList files;
    for (const QString& dir : {kRegisters, kRegisters + "/access"})
        for (const QString& f : QDir(dir).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name))
            files.append(dir + "/" + f);
    return files;
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// `bytes` with every row slot of the first data page of items turned into a moved row whose
// pointer names the first row of the next page: one row reached from every slot.
QByteArray MovedRowsToOnePlace(QByteArray bytes) {
    uint32_t first = 0, target = 0;
    {
        JetDatabase db(QStringLiteral("intact"), bytes);
        JetTableDef def = db.Table(QStringLiteral("items"));
        JetReadBudget budget(db.File());
        JetRowCursor rows(db.File(), def, budget);
        if (!rows.Next()) qFatal("items has no rows");
        first = rows.Key() >> 8;
        while (rows.Next() && rows.Key() >> 8 == first) {}
        target = rows.Key();
    }
    const qsizetype base = qsizetype(first) * qsizetype(JetFile::kPageSize);
    JetBytes page(reinterpret_cast<const uint8_t*>(bytes.constData()) + base, JetFile::kPageSize);
    const int count = JetRowCount(page);
    for (int i = 0; i < count; ++i) {
        const qsizetype slotAt = base + qsizetype(jetpage::kSlots) + 2 * i;
        const uint16_t start = page.U16(size_t(slotAt - base)) & jetpage::kOffsetMask;
        const uint16_t moved = start | jetpage::kOverflowFlag;
        for (int b = 0; b < 4; ++b) bytes[base + start + b] = char(target >> (8 * b));
        bytes[slotAt] = char(moved & 0xFF);
        bytes[slotAt + 1] = char(moved >> 8);
    }
    return bytes;
}

}  // namespace

class TestJetHardening : public QObject {
    Q_OBJECT

private slots:
    void truncated_data();
    void truncated();
    void flippedHeaderBits_data();
    void flippedHeaderBits();
    void movedRowsToOnePlace();
};

void TestJetHardening::truncated_data() {
    QTest::addColumn<QString>("file");
    for (const QString& f : Fixtures()) QTest::newRow(qPrintable(QFileInfo(f).fileName())) << f;
}

void TestJetHardening::truncated() {
    QFETCH(QString, file);
    QByteArray bytes = Read(file);
    QVERIFY(!bytes.isEmpty());
    qsizetype pages = bytes.size() / qsizetype(JetFile::kPageSize);
    qsizetype step = file.endsWith(QLatin1String("jet4-large.mdb")) ? pages / kLargeFileCuts : 1;
    for (qsizetype p = 0; p < pages; p += step) {
        if (!ReadsOrRaises(bytes, p * qsizetype(JetFile::kPageSize)))
            QFAIL(qPrintable(QStringLiteral("cut after page %1").arg(p)));
    }
}

void TestJetHardening::flippedHeaderBits_data() {
    QTest::addColumn<QString>("file");
    for (const QString& f : Fixtures()) {
        if (!f.endsWith(QLatin1String("jet4-large.mdb"))) QTest::newRow(qPrintable(QFileInfo(f).fileName())) << f;
    }
}

void TestJetHardening::flippedHeaderBits() {
    QFETCH(QString, file);
    QByteArray bytes = Read(file);
    for (const Field& field : HeaderFields(bytes)) {
        for (qsizetype at = field.offset; at < field.offset + field.length; ++at) {
            for (uint8_t mask : kFlips) {
                bytes[at] = char(bytes[at] ^ mask);
                bool ok = ReadsOrRaises(bytes, bytes.size());
                bytes[at] = char(bytes[at] ^ mask);
                if (!ok) QFAIL(qPrintable(QStringLiteral("byte 0x%1 ^ 0x%2").arg(at, 0, 16).arg(mask, 0, 16)));
            }
        }
    }
}

void TestJetHardening::movedRowsToOnePlace() {
    const QString kMessage = QStringLiteral("damaged file: two rows are moved to the same place");
    QByteArray bytes = MovedRowsToOnePlace(Read(kRegisters + "/jet4-small.mdb"));
    // The reader stops at the second slot that names the row.
    JetDatabase db(QStringLiteral("crafted.mdb"), bytes);
    try {
        db.ReadRows(db.Table(QStringLiteral("items")), [](const std::vector<JetCell>&) {});
        QFAIL("read");
    } catch (const EJetError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Cannot open database 'crafted.mdb': ") + kMessage);
    }
    // So does a query of the engine, naming the file.
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("merovane.mdb")));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    f.close();
    try {
        OpenJetDatabase(f.fileName(), 30)
            ->Execute(QStringLiteral("select * from items where producer = ?"), {{QString(), QStringLiteral("Ан-2")}});
        QFAIL("queried");
    } catch (const Exception& e) {
        QCOMPARE(e.Message(), QStringLiteral("Cannot open database '%1': ").arg(f.fileName()) + kMessage);
    }
}

QTEST_GUILESS_MAIN(TestJetHardening)
#include "test_jet_hardening.moc"
