/*
 * Reads the fields of a table definition that row writing needs, tells whether a table can be
 * written at all, and stores the changed counts back. Both reading functions work on the
 * definition joined from its pages and step through its variable-length parts by the format's
 * sizes. JetWriteTableCounts touches only the definition's first page.
 */
#include "data/jet/write/JetTableDefWrite.h"

#include "data/jet/format/JetBytes.h"
#include "data/jet/format/JetTableDef.h"
#include "data/jet/format/JetWriteBytes.h"

namespace tv {

namespace {

constexpr uint16_t kEndOfList = 0xFFFF;
constexpr uint8_t kFlagReplication = 0x10;
constexpr uint16_t kGeneralSortOrder = 0x409;

}  // namespace

JetTableHeader JetReadTableHeader(const JetFile& file, uint32_t page) {
    QByteArray joined = JetJoinTableDefinition(file, page);
    JetBytes def = JetViewOf(joined);
    const JetFormat& f = file.Format();
    JetTableHeader h;
    h.page = page;
    h.rowCount = def.U32(f.tdefRowCount);
    h.lastAutonumber = def.U32(f.tdefAutonumber);
    h.rowColumns = def.U16(f.tdefMaxColumns);
    h.ownedMap = def.U32(f.tdefUsageMap);
    h.freeMap = def.U32(f.tdefFreeMap);
    h.logicalIndexes = int(def.U32(f.tdefLogicalIndexCount));
    h.realIndexes = int(def.U32(f.tdefRealIndexCount));
    size_t columns = def.U16(f.tdefColumnCount);
    // The counts are unsigned in the file, so one above 0x7FFFFFFF turns negative here. The limit
    // also keeps the offsets computed from them small.
    if (h.logicalIndexes < 0 || h.realIndexes < 0 || h.logicalIndexes > 1000 || h.realIndexes > 1000)
        JetDamaged("a table definition's index count is out of range");
    // The long-value maps have no stored offset and are found by passing what precedes them in
    // order: index entries, column entries, column names, real index blocks, logical index blocks,
    // index names.
    size_t at = f.tdefIndexEntries + size_t(h.realIndexes) * f.indexEntrySize + columns * f.columnEntrySize;
    at = JetSkipNames(def, f, at, columns);
    at += size_t(h.realIndexes) * f.realIndexBlockSize + size_t(h.logicalIndexes) * f.logicalIndexBlockSize;
    at = JetSkipNames(def, f, at, size_t(h.logicalIndexes));
    // An entry takes 10 bytes, a 2-byte key and two 4-byte values, so two entries put the end mark
    // 20 bytes on. The list also ends where the data does.
    while (def.Contains(at, 2) && def.U16(at) != kEndOfList) {
        h.longValueMaps[def.U16(at)] = {def.U32(at + 2), def.U32(at + 6)};
        at += 10;
    }
    return h;
}

// Returns the first obstacle found, or an empty string when there is none.
QString JetWriteBlocker(const JetFile& file, const JetTableDef& table) {
    QByteArray joined = JetJoinTableDefinition(file, table.page);
    JetBytes def = JetViewOf(joined);
    const JetFormat& f = file.Format();
    size_t columns = def.U16(f.tdefColumnCount);
    size_t at = f.tdefIndexEntries + size_t(def.U32(f.tdefRealIndexCount)) * f.indexEntrySize;
    for (size_t i = 0; i < columns; ++i, at += f.columnEntrySize) {
        uint8_t type = def.U8(at), flags = def.U8(at + f.columnFlags);
        if (flags & kFlagReplication) return QStringLiteral("the table is replicated");
        uint16_t order = def.U16(at + f.columnSortOrder);
        // The sort order counts only for text and memo columns, and 0 is accepted too. A text
        // column with order 0x407 gives a message ending in (0x407).
        if ((type == uint8_t(JetType::Text) || type == uint8_t(JetType::Memo)) && order != kGeneralSortOrder && order != 0)
            return QStringLiteral("a text column is sorted in an order other than the general one (0x%1)").arg(order, 0, 16);
    }
    return {};
}

// The page is read afresh and just two fields are replaced, so other changes made to the header in
// memory are not saved here.
void JetWriteTableCounts(JetPageStore& store, const JetTableHeader& h) {
    QByteArray page = store.ReadPage(h.page);
    const JetFormat& f = JetFormatOfPageSize(size_t(page.size()));
    JetWriteBytes out(page);
    out.PutU32(f.tdefRowCount, h.rowCount);
    out.PutU32(f.tdefAutonumber, h.lastAutonumber);
    store.WritePage(h.page, page);
}

}  // namespace tv
