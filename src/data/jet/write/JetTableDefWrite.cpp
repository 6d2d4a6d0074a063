#include "data/jet/write/JetTableDefWrite.h"

#include "data/jet/format/JetBytes.h"
#include "data/jet/format/JetTableDef.h"
#include "data/jet/format/JetWriteBytes.h"

namespace tv {

namespace {

using namespace jettdef;

constexpr uint16_t kEndOfList = 0xFFFF;
constexpr size_t kFlagsAt = 15;
constexpr size_t kSortOrderAt = 11;
constexpr uint8_t kFlagReplication = 0x10;
constexpr uint16_t kGeneralSortOrder = 0x409;

}  // namespace

JetTableHeader JetReadTableHeader(const JetFile& file, uint32_t page) {
    QByteArray joined = JetJoinTableDefinition(file, page);
    JetBytes def = JetViewOf(joined);
    JetTableHeader h;
    h.page = page;
    h.rowCount = def.U32(kRowCount);
    h.lastAutonumber = def.U32(kAutonumber);
    h.rowColumns = def.U16(kMaxColumns);
    h.ownedMap = def.U32(kUsageMap);
    h.freeMap = def.U32(kFreeMap);
    h.logicalIndexes = int(def.U32(kLogicalIndexCount));
    h.realIndexes = int(def.U32(kRealIndexCount));
    size_t columns = def.U16(kColumnCount);
    if (h.logicalIndexes < 0 || h.realIndexes < 0 || h.logicalIndexes > 1000 || h.realIndexes > 1000)
        JetDamaged("a table definition's index count is out of range");
    size_t at = kIndexEntries + size_t(h.realIndexes) * kIndexEntrySize + columns * kColumnEntrySize;
    at = SkipNames(def, at, columns);
    at += size_t(h.realIndexes) * kRealIndexBlockSize + size_t(h.logicalIndexes) * kLogicalIndexBlockSize;
    at = SkipNames(def, at, size_t(h.logicalIndexes));
    while (def.Contains(at, 2) && def.U16(at) != kEndOfList) {
        h.longValueMaps[def.U16(at)] = {def.U32(at + 2), def.U32(at + 6)};
        at += 10;
    }
    return h;
}

QString JetWriteBlocker(const JetFile& file, const JetTableDef& table) {
    QByteArray joined = JetJoinTableDefinition(file, table.page);
    JetBytes def = JetViewOf(joined);
    size_t columns = def.U16(kColumnCount);
    size_t at = 0x3F + size_t(def.U32(kRealIndexCount)) * kIndexEntrySize;
    for (size_t i = 0; i < columns; ++i, at += kColumnEntrySize) {
        uint8_t type = def.U8(at), flags = def.U8(at + kFlagsAt);
        if (flags & kFlagReplication) return QStringLiteral("the table is replicated");
        uint16_t order = def.U16(at + kSortOrderAt);
        if ((type == uint8_t(JetType::Text) || type == uint8_t(JetType::Memo)) && order != kGeneralSortOrder && order != 0)
            return QStringLiteral("a text column is sorted in an order other than the general one (0x%1)").arg(order, 0, 16);
    }
    return {};
}

void JetWriteTableCounts(JetPageStore& store, const JetTableHeader& h) {
    QByteArray page = store.ReadPage(h.page);
    JetWriteBytes out(page);
    out.PutU32(kRowCount, h.rowCount);
    out.PutU32(kAutonumber, h.lastAutonumber);
    store.WritePage(h.page, page);
}

}  // namespace tv
