#include "data/jet/index/JetIndexDef.h"

#include "data/jet/format/JetText.h"

#include <QByteArray>

namespace tv {

namespace {

using namespace jettdef;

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
std::vector<std::pair<int, SortOrder>> ReadSortOrders(JetBytes def, size_t entries, size_t count) {
    std::vector<std::pair<int, SortOrder>> out;
    for (size_t i = 0; i < count; ++i) {
        JetBytes e = def.Sub(entries + i * kColumnEntrySize, kColumnEntrySize);
        out.push_back({e.U16(5), {e.U16(11), e.U8(14)}});
    }
    return out;
}

JetIndexDef ReadRealIndex(JetBytes def, const JetTableDef& table, size_t block, int number,
                          const std::vector<std::pair<int, SortOrder>>& orders) {
    JetBytes b = def.Sub(block, kRealIndexBlockSize);
    JetIndexDef index;
    index.realNumber = number;
    for (int i = 0; i < kMaxKeyColumns; ++i) {
        uint16_t column = b.U16(4 + size_t(i) * 3);
        if (column == 0xFFFF) continue;
        if (JetColumnIndex(table, column) < 0) JetDamaged("an index names a column the table does not have");
        JetIndexColumn c{column, (b.U8(6 + size_t(i) * 3) & 0x01) != 0};
        for (const auto& [n, order] : orders) {
            if (n == column) c.sortLcid = order.lcid, c.sortVersion = order.version;
        }
        index.columns.push_back(c);
    }
    index.usageMap = b.U32(34);
    index.firstPage = b.U32(38);
    index.firstPageOffset = block + 38;
    uint8_t flags = b.U8(46);
    index.unique = (flags & kUnique) != 0;
    index.ignoreNulls = (flags & kIgnoreNulls) != 0;
    index.required = (flags & kRequired) != 0;
    index.uniqueCountOffset = kIndexEntries + size_t(number) * kIndexEntrySize + 4;
    return index;
}

}  // namespace

int JetColumnIndex(const JetTableDef& table, int number) {
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (table.columns[i].number == number) return int(i);
    }
    return -1;
}

std::vector<JetIndexDef> JetReadIndexes(const JetFile& file, const JetTableDef& table) {
    QByteArray joined = JetJoinTableDefinition(file, table.page);
    JetBytes def(reinterpret_cast<const uint8_t*>(joined.constData()), size_t(joined.size()));
    uint32_t realCount = def.U32(kRealIndexCount), logicalCount = def.U32(kLogicalIndexCount);
    if (realCount > kMaxIndexes || logicalCount > kMaxIndexes)
        JetDamaged("a table definition's index count is larger than the definition");
    size_t columns = kIndexEntries + size_t(realCount) * kIndexEntrySize;
    size_t columnCount = def.U16(kColumnCount);
    auto orders = ReadSortOrders(def, columns, columnCount);
    size_t at = SkipNames(def, columns + columnCount * kColumnEntrySize, columnCount);
    std::vector<JetIndexDef> real;
    for (uint32_t i = 0; i < realCount; ++i)
        real.push_back(ReadRealIndex(def, table, at + i * kRealIndexBlockSize, int(i), orders));
    at += realCount * kRealIndexBlockSize;
    std::vector<JetIndexDef> logical;
    for (uint32_t i = 0; i < logicalCount; ++i) {
        JetBytes b = def.Sub(at + i * kLogicalIndexBlockSize, kLogicalIndexBlockSize);
        uint32_t realNumber = b.U32(8);
        if (realNumber >= realCount) JetDamaged("a logical index names a real index the table does not have");
        JetIndexDef index = real[realNumber];
        index.logicalNumber = int(b.U32(4));
        index.primary = b.U8(23) == kPrimaryKind;
        index.foreignKey = b.U8(23) == kForeignKind;
        logical.push_back(std::move(index));
    }
    at += logicalCount * kLogicalIndexBlockSize;
    for (JetIndexDef& index : logical) {
        size_t length = def.U16(at);
        index.name = JetDecodeText(def.Sub(at + 2, length));
        at += 2 + length;
    }
    return logical;
}

}  // namespace tv
