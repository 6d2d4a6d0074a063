// Row slots of data pages (type 0x01), which hold table rows, long values and usage maps.
//
// A data page starts with its type, the page of its table's definition (or "LVAL") and a row
// count (where the count and the slots lie is the format's: JetFormat::dataRowCount and
// dataSlots), followed by one 16-bit slot per row: the row's start in the page (low 13 bits) and
// two flags. Rows are stored from the end of the page backwards, so a row ends where the row
// before it starts.
#pragma once

#include "data/jet/format/JetFile.h"

namespace tv {

namespace jetpage {
constexpr uint8_t kDataPage = 0x01;
constexpr uint8_t kTableDefinitionPage = 0x02;
constexpr uint8_t kUsageMapPage = 0x05;
constexpr size_t kOwner = 4;
constexpr size_t kRowCount = 0x0C;
constexpr size_t kSlots = 0x0E;
constexpr uint16_t kDeletedFlag = 0x8000;
constexpr uint16_t kOverflowFlag = 0x4000;
constexpr uint16_t kOffsetMask = 0x1FFF;
}  // namespace jetpage

// A place of a row in the file: page and slot, as a 4-byte row pointer holds them
// (slot in the low byte, page in the upper three).
struct JetRowPointer {
    uint32_t page = 0;
    int slot = 0;
    static JetRowPointer FromU32(uint32_t v) { return {v >> 8, int(v & 0xFF)}; }
};

struct JetRowSlot {
    bool deleted = false;
    bool overflow = false;  // the row holds a row pointer to where the row now lives
    JetBytes bytes;         // empty for a deleted row whose space was reclaimed
};

// The number of row slots on a data page of a file of `format`; raises EJetError when the
// slot table would not fit.
int JetRowCount(const JetBytes& page, const JetFormat& format = JetFormat::Jet4());
// The slot `index` of a data page, its bytes bounds-checked.
// Raises EJetError for a slot past the count or a row that overlaps the slot table.
JetRowSlot JetReadSlot(const JetBytes& page, int index, const JetFormat& format = JetFormat::Jet4());
// The same on a page whose row count JetRowCount gave as `count` (read once for all its slots).
JetRowSlot JetReadCountedSlot(const JetBytes& page, int index, int count, const JetFormat& format);
// The bytes of the row a pointer names, whatever its flags. Raises EJetError when the page
// is not a data page or the row is out of bounds.
JetBytes JetRowAt(const JetFile& file, JetRowPointer at);

}  // namespace tv
