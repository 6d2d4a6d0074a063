/*
 * Turns the chained pages of a table definition into a JetTableDef. JetReadTableDef joins the
 * pages, takes the header fields at the offsets given by the file's JetFormat, then walks two
 * parallel lists: the fixed-size column entries and, after the last entry, the column names. Names
 * vary in length, so a running offset is carried from one to the next. Broken structure raises, so
 * no half-filled table is returned.
 */
#include "data/jet/format/JetTableDef.h"

#include "data/jet/format/JetPage.h"
#include "data/jet/format/JetText.h"

#include <QByteArray>
#include <algorithm>
#include <unordered_set>

namespace tv {

namespace {

using namespace jettdef;

constexpr size_t kLaterPageHeader = 8;

// Column flags (byte 15 of an entry) and extended flags (byte 16).
constexpr uint8_t kFlagFixed = 0x01;
constexpr uint8_t kFlagNullable = 0x02;
constexpr uint8_t kFlagAutoLong = 0x04;
constexpr uint8_t kFlagAutoGuid = 0x40;
constexpr uint8_t kExtCompressed = 0x01;

// Follows the links from `first` until a link of 0. Remembering the visited pages makes a looping
// chain raise instead of growing the result without end.
QByteArray JoinPages(const JetFile& file, uint32_t first) {
    QByteArray joined;
    std::unordered_set<uint32_t> seen;
    for (uint32_t page = first; page != 0;) {
        if (!seen.insert(page).second) JetDamaged("a table definition's page chain loops");
        JetBytes bytes = file.Page(page);
        if (bytes.U8(0) != jetpage::kTableDefinitionPage) JetDamaged("a table definition page has the wrong page type");
        // The header fields are counted from the start of the first page, so it stays whole; a
        // later header left in would split an entry or name that runs across two pages.
        size_t skip = page == first ? 0 : kLaterPageHeader;
        joined.append(reinterpret_cast<const char*>(bytes.Data()) + skip, qsizetype(bytes.Size() - skip));
        page = bytes.U32(kNextPage);
    }
    return joined;
}

// 0x0D and 0x0E have no JetType value, so ParseColumn's cast yields a named type only after this
// test.
bool KnownType(uint8_t t) { return (t >= 0x01 && t <= 0x0C) || t == 0x0F || t == 0x10; }

JetColumn ParseColumn(JetBytes entry, const JetFormat& f) {
    uint8_t type = entry.U8(f.columnType);
    if (!KnownType(type)) throw EJetError(QStringLiteral("unsupported column type 0x%1").arg(type, 2, 16, QLatin1Char('0')));
    JetColumn c;
    c.type = JetType(type);
    c.number = entry.U16(f.columnNumber);
    c.varIndex = entry.U16(f.columnVarIndex);
    c.precision = entry.U8(f.columnPrecision);
    c.scale = entry.U8(f.columnScale);
    uint8_t flags = entry.U8(f.columnFlags);
    c.fixed = (flags & kFlagFixed) != 0;
    c.nullable = (flags & kFlagNullable) != 0;
    c.autoLong = (flags & kFlagAutoLong) != 0;
    c.autoGuid = (flags & kFlagAutoGuid) != 0;
    // A negative offset means the format has no such byte. It is tested before the cast to size_t,
    // which would make it huge.
    c.compressed = f.columnExtFlags >= 0 && (entry.U8(size_t(f.columnExtFlags)) & kExtCompressed) != 0;
    c.fixedOffset = entry.U16(f.columnFixedOffset);
    // A yes/no value lives in the null mask and takes no bytes of the row.
    c.length = c.type == JetType::Boolean ? 0 : entry.U16(f.columnLength);
    return c;
}

size_t NameLength(JetBytes def, const JetFormat& format, size_t at) {
    return format.nameLengthSize == 1 ? def.U8(at) : def.U16(at);
}

}  // namespace

// Reads the counts, not the text: with two-byte counts, a name of 8 bytes moves `at` by 10.
size_t JetSkipNames(JetBytes def, const JetFormat& format, size_t at, size_t count) {
    for (size_t i = 0; i < count; ++i) at += format.nameLengthSize + NameLength(def, format, at);
    return at;
}

QString JetReadName(JetBytes def, const JetFile& file, size_t& at) {
    const JetFormat& format = file.Format();
    size_t length = NameLength(def, format, at);
    QString name = file.Text().Decode(def.Sub(at + format.nameLengthSize, length));
    at += format.nameLengthSize + length;
    return name;
}

JetTableDef JetReadTableDef(const JetFile& file, uint32_t page) {
    const JetFormat& f = file.Format();
    QByteArray joined = JoinPages(file, page);
    JetBytes def(reinterpret_cast<const uint8_t*>(joined.constData()), size_t(joined.size()));
    JetTableDef table;
    table.page = page;
    table.rowCount = def.U32(f.tdefRowCount);
    table.usageMap = def.U32(f.tdefUsageMap);
    table.varColumnCount = def.U16(f.tdefVarColumnCount);
    size_t columnCount = def.U16(f.tdefColumnCount);
    // The 32-bit count comes from the file, so the product is formed in 64 bits and checked before
    // it is narrowed.
    uint64_t entries = f.tdefIndexEntries + uint64_t(def.U32(f.tdefRealIndexCount)) * f.indexEntrySize;
    if (entries > def.Size()) JetDamaged("a table definition's index count is larger than the definition");
    // With the Jet 4.0 sizes, 2 real indexes and 3 columns put the entries at 63 + 2 * 12 = 87 and
    // the names at 87 + 3 * 25 = 162.
    size_t names = size_t(entries) + columnCount * f.columnEntrySize;
    for (size_t i = 0; i < columnCount; ++i) {
        JetColumn c = ParseColumn(def.Sub(size_t(entries) + i * f.columnEntrySize, f.columnEntrySize), f);
        // Name i belongs to entry i; each call leaves `names` at the next one.
        c.name = JetReadName(def, file, names);
        table.columns.push_back(std::move(c));
    }
    // Sorting has to wait until names and entries are paired by position. Columns with equal
    // numbers keep their stored order.
    std::stable_sort(table.columns.begin(), table.columns.end(),
                     [](const JetColumn& a, const JetColumn& b) { return a.number < b.number; });
    return table;
}

QByteArray JetJoinTableDefinition(const JetFile& file, uint32_t page) { return JoinPages(file, page); }

int JetFixedSize(const JetColumn& column) {
    switch (column.type) {
    case JetType::Boolean: return 0;
    case JetType::Byte: return 1;
    case JetType::Integer: return 2;
    case JetType::Long: return 4;
    case JetType::Single: return 4;
    case JetType::Currency:
    case JetType::Double:
    case JetType::DateTime: return 8;
    case JetType::Guid: return 16;
    case JetType::Numeric: return 17;
    // Here the size depends on the column, not on its type alone.
    default: return column.length;
    }
}

}  // namespace tv
