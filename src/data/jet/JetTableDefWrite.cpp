/*
 * Reads the counts and map locations out of a table definition that may span several pages, and
 * writes the row count and last autonumber back. Reading joins the page chain into one buffer and
 * steps over the variable-length parts; writing touches the first page alone.
 */
#include "data/jet/JetTableDefWrite.h"

#include "data/jet/JetBytes.h"
#include "data/jet/JetPage.h"

#include <unordered_set>

namespace tv {

namespace {

// Offsets up to kFreeMap count from the start of the definition's first page; numbers are
// little-endian.
constexpr size_t kNextPage = 0x04;
constexpr size_t kRowCount = 0x10;
constexpr size_t kAutonumber = 0x14;
constexpr size_t kMaxColumns = 0x29;
constexpr size_t kColumnCount = 0x2D;
constexpr size_t kLogicalIndexCount = 0x2F;
constexpr size_t kRealIndexCount = 0x33;
constexpr size_t kOwnedMap = 0x37;
constexpr size_t kFreeMap = 0x3B;
constexpr size_t kRealIndexEntry = 12;
constexpr size_t kColumnEntry = 25;
constexpr size_t kRealIndexBlock = 52;
constexpr size_t kLogicalIndexBlock = 28;
constexpr size_t kLaterPageHeader = 8;
constexpr uint16_t kEndOfList = 0xFFFF;

QByteArray Joined(JetPageStore& store, uint32_t first) {
    QByteArray joined;
    // Without this record, a chain that points back to itself would grow the buffer forever.
    std::unordered_set<uint32_t> seen;
    for (uint32_t page = first; page != 0;) {
        if (!seen.insert(page).second)
            JetDamaged("a table definition's page chain loops");
        QByteArray bytes = store.ReadPage(page);
        if (uint8_t(bytes[0]) != jetpage::kTableDefinitionPage)
            JetDamaged("a table definition page has the wrong page type");
        // Later pages lose their 8-byte header so that the content runs on: offset 4096 of the
        // result is byte 8 of the second page.
        joined += page == first ? bytes : bytes.mid(kLaterPageHeader);
        page = JetBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())).U32(kNextPage);
    }
    return joined;
}

// Skips `count` names (a 16-bit length, then the name) from `at` on.
size_t SkipNames(JetBytes def, size_t at, size_t count) {
    for (size_t i = 0; i < count; ++i)
        at += 2 + def.U16(at);
    return at;
}

}  // namespace

JetTableHeader JetReadTableHeader(JetPageStore& store, uint32_t page) {
    QByteArray joined = Joined(store, page);
    JetBytes def(reinterpret_cast<const uint8_t*>(joined.constData()), size_t(joined.size()));
    JetTableHeader h;
    h.page = page;
    h.rowCount = def.U32(kRowCount);
    h.lastAutonumber = def.U32(kAutonumber);
    h.rowColumns = def.U16(kMaxColumns);
    h.ownedMap = def.U32(kOwnedMap);
    h.freeMap = def.U32(kFreeMap);
    h.logicalIndexes = int(def.U32(kLogicalIndexCount));
    h.realIndexes = int(def.U32(kRealIndexCount));
    size_t columns = def.U16(kColumnCount);
    // A stored count above the int range turns negative in the cast and is caught here, before the
    // counts size the skips below.
    if (h.logicalIndexes < 0 || h.realIndexes < 0 || h.logicalIndexes > 1000 || h.realIndexes > 1000)
        JetDamaged("a table definition's index count is out of range");
    // Two real indexes and three columns give 63 + 24 + 75 = 162, where the column names start.
    size_t at = 0x3F + size_t(h.realIndexes) * kRealIndexEntry + columns * kColumnEntry;
    at = SkipNames(def, at, columns);
    at += size_t(h.realIndexes) * kRealIndexBlock + size_t(h.logicalIndexes) * kLogicalIndexBlock;
    at = SkipNames(def, at, size_t(h.logicalIndexes));
    // Each entry takes 10 bytes: a 16-bit key and two 32-bit values. The list ends at FFFF or
    // where the definition does.
    while (def.Contains(at, 2) && def.U16(at) != kEndOfList) {
        h.longValueMaps[def.U16(at)] = {def.U32(at + 2), def.U32(at + 6)};
        at += 10;
    }
    return h;
}

// Expects h.page to be the definition's first page, as JetReadTableHeader sets it. The page is
// read afresh, so its other bytes are kept; a row count of 300 is stored as 2C 01 00 00.
void JetWriteTableCounts(JetPageStore& store, const JetTableHeader& h) {
    QByteArray page = store.ReadPage(h.page);
    for (int i = 0; i < 4; ++i) {
        page[qsizetype(kRowCount + i)] = char((h.rowCount >> (8 * i)) & 0xFF);
        page[qsizetype(kAutonumber + i)] = char((h.lastAutonumber >> (8 * i)) & 0xFF);
    }
    store.WritePage(h.page, page);
}

}  // namespace tv
