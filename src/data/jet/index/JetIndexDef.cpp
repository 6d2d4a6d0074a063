/*
 * Reads a table definition's indexes by walking its joined pages front to back: column entries,
 * column names, real index blocks, logical index blocks, logical names. Each section's start is
 * computed from the sizes of those before it, so the order of the steps matters. Real indexes are
 * decoded first, then each logical index starts as a copy of the real one it refers to and gets
 * its own number, kind and name.
 */
#include "data/jet/index/JetIndexDef.h"

#include "data/jet/format/JetText.h"

#include <QByteArray>

namespace tv {

namespace {

constexpr int kMaxKeyColumns = 10;
constexpr uint32_t kMaxIndexes = 1000;  // far above what Jet allows; bounds a damaged count

// Real index flags and the logical index kinds.
constexpr uint8_t kUnique = 0x01;
constexpr uint8_t kIgnoreNulls = 0x02;
constexpr uint8_t kRequired = 0x08;
constexpr uint8_t kPrimaryKind = 0x01;
constexpr uint8_t kForeignKind = 0x02;

struct SortOrder {
    int lcid = 0, version = 0;
};

// The sort order of each column entry, by column number.
std::vector<std::pair<int, SortOrder>> ReadSortOrders(JetBytes def, const JetFormat& f, size_t entries, size_t count) {
    std::vector<std::pair<int, SortOrder>> out;
    for (size_t i = 0; i < count; ++i) {
        JetBytes e = def.Sub(entries + i * f.columnEntrySize, f.columnEntrySize);
        // A negative offset means the format has no version field, and the version is then 0.
        int version = f.columnSortVersion < 0 ? 0 : e.U8(size_t(f.columnSortVersion));
        out.push_back({e.U16(f.columnNumber), {e.U16(f.columnSortOrder), version}});
    }
    return out;
}

JetIndexDef ReadRealIndex(JetBytes def, const JetFile& file, const JetTableDef& table, size_t block, int number,
                          const std::vector<std::pair<int, SortOrder>>& orders) {
    const JetFormat& f = file.Format();
    JetBytes b = def.Sub(block, f.realIndexBlockSize);
    JetIndexDef index;
    index.realNumber = number;
    for (int i = 0; i < kMaxKeyColumns; ++i) {
        uint16_t column = b.U16(f.realIndexColumns + size_t(i) * 3);
        // 0xFFFF marks an unused key slot; the later slots are still looked at.
        if (column == 0xFFFF) continue;
        if (JetColumnIndex(table, column) < 0) JetDamaged("an index names a column the table does not have");
        JetIndexColumn c{column, (b.U8(f.realIndexColumns + 2 + size_t(i) * 3) & 0x01) != 0};
        c.jet3 = f.version == 3;
        // Only a pointer is kept, so the codec must outlive the index definition.
        if (c.jet3) c.codec = &file.Text();
        for (const auto& [n, order] : orders) {
            if (n == column) c.sortLcid = order.lcid, c.sortVersion = order.version;
        }
        index.columns.push_back(c);
    }
    index.usageMap = b.U32(f.realIndexUsageMap);
    index.firstPage = b.U32(f.realIndexFirstPage);
    // Relative to the whole joined definition, not to this block, so an update can write the root
    // page number there directly.
    index.firstPageOffset = block + f.realIndexFirstPage;
    uint8_t flags = b.U8(f.realIndexFlags);
    index.unique = (flags & kUnique) != 0;
    index.ignoreNulls = (flags & kIgnoreNulls) != 0;
    index.required = (flags & kRequired) != 0;
    // The distinct-key count lies outside the block, in the entry near the start of the definition
    // that has the same real index number.
    index.uniqueCountOffset = f.tdefIndexEntries + size_t(number) * f.indexEntrySize + f.indexEntryUniqueCount;
    return index;
}

}  // namespace

// A column's number need not equal its position: with columns numbered 0, 2, 3, number 3 is at
// position 2.
int JetColumnIndex(const JetTableDef& table, int number) {
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (table.columns[i].number == number) return int(i);
    }
    return -1;
}

std::vector<JetIndexDef> JetReadIndexes(const JetFile& file, const JetTableDef& table) {
    const JetFormat& f = file.Format();
    QByteArray joined = JetJoinTableDefinition(file, table.page);
    JetBytes def(reinterpret_cast<const uint8_t*>(joined.constData()), size_t(joined.size()));
    uint32_t realCount = def.U32(f.tdefRealIndexCount), logicalCount = def.U32(f.tdefLogicalIndexCount);
    // Tested before the counts are used to compute offsets or to drive the loops.
    if (realCount > kMaxIndexes || logicalCount > kMaxIndexes)
        JetDamaged("a table definition's index count is larger than the definition");
    size_t columns = f.tdefIndexEntries + size_t(realCount) * f.indexEntrySize;
    size_t columnCount = def.U16(f.tdefColumnCount);
    auto orders = ReadSortOrders(def, f, columns, columnCount);
    size_t at = JetSkipNames(def, f, columns + columnCount * f.columnEntrySize, columnCount);
    std::vector<JetIndexDef> real;
    for (uint32_t i = 0; i < realCount; ++i)
        real.push_back(ReadRealIndex(def, file, table, at + i * f.realIndexBlockSize, int(i), orders));
    at += realCount * f.realIndexBlockSize;
    std::vector<JetIndexDef> logical;
    for (uint32_t i = 0; i < logicalCount; ++i) {
        JetBytes b = def.Sub(at + i * f.logicalIndexBlockSize, f.logicalIndexBlockSize);
        uint32_t realNumber = b.U32(f.logicalIndexReal);
        // Must come before the lookup below, which does not check its subscript.
        if (realNumber >= realCount) JetDamaged("a logical index names a real index the table does not have");
        // A copy, because several logical indexes may share one real index and each needs its own
        // name and kind.
        JetIndexDef index = real[realNumber];
        index.logicalNumber = int(b.U32(f.logicalIndexNumber));
        index.primary = b.U8(f.logicalIndexKind) == kPrimaryKind;
        index.foreignKey = b.U8(f.logicalIndexKind) == kForeignKind;
        logical.push_back(std::move(index));
    }
    at += logicalCount * f.logicalIndexBlockSize;
    // The names sit together after the last logical block, in the same order as the blocks, so
    // they need a second pass; each read continues where the one before it ended.
    for (JetIndexDef& index : logical) index.name = JetReadName(def, file, at);
    return logical;
}

}  // namespace tv
