/*
 * Turns a usage map row into a list of page numbers. The three public readers share ReadMap, which
 * picks the inline or reference layout by the row's first byte; both layouts end in
 * AddMarkedPages. Results gather in a MapReading, from which each reader returns one list.
 */
#include "data/jet/format/JetUsageMap.h"

#include "data/jet/format/JetPage.h"

namespace tv {

using namespace jetmap;

namespace {

// What one reading of a map collects, and how it treats a marked page past the file's end.
struct MapReading {
    bool pastEndIsDamage = true;
    std::vector<uint32_t> pages, bitmapPages;
};

// Appends the pages whose bits are set in `bitmap`, bit 0 standing for page `first`.
void AddMarkedPages(const JetFile& file, JetBytes bitmap, uint64_t first, MapReading& out) {
    for (size_t byte = 0; byte < bitmap.Size(); ++byte) {
        uint8_t bits = bitmap.Data()[byte];
        // An empty byte is passed over without testing its bits.
        for (int bit = 0; bits != 0 && bit < 8; ++bit) {
            if (!(bits & (1u << bit))) continue;
            // 64 bits keep a large `first` from wrapping before the check against the page count.
            // With `first` 100, bit 3 of byte 2 is page 100 + 16 + 3 = 119.
            uint64_t page = first + byte * 8 + uint64_t(bit);
            if (page >= file.PageCount()) {
                if (out.pastEndIsDamage) JetDamaged("a usage map marks a page past the end of the file");
                return;  // the bits go up with the page numbers: the rest is past the end too
            }
            out.pages.push_back(uint32_t(page));
        }
    }
}

void ReadReferenceMap(const JetFile& file, JetBytes row, size_t pageSize, MapReading& out) {
    // Slots start after the kind byte; a tail shorter than 4 bytes is ignored.
    for (size_t at = 1; at + 4 <= row.Size(); at += 4) {
        uint32_t mapPage = row.U32(at);
        if (NoBitmapPage(mapPage)) continue;
        if (mapPage >= file.PageCount()) JetDamaged("a usage map names a bitmap page past the end of the file");
        JetBytes bitmap = file.Page(mapPage);
        if (bitmap.U8(0) != jetpage::kUsageMapPage) JetDamaged("a usage map names a bitmap page of the wrong type");
        out.bitmapPages.push_back(mapPage);
        // The range follows from the slot's position, so skipped slots still count: on 4 KB pages
        // slot 2 (`at` 9) starts at page 65,472.
        uint64_t first = uint64_t((at - 1) / 4) * PagesPerBitmapPage(pageSize);
        AddMarkedPages(file, bitmap.From(kBitmapPageHeader), first, out);
    }
}

void ReadMap(const JetFile& file, uint32_t pointer, MapReading& out) {
    JetBytes row = JetRowAt(file, JetRowPointer::FromU32(pointer));
    switch (row.U8(0)) {
    case kInline: AddMarkedPages(file, row.From(kInlineBitmap), row.U32(1), out); break;
    // The upper 24 bits of the pointer name the page holding the map row, whose size sets the
    // range of each slot.
    case kReference: ReadReferenceMap(file, row, file.Page(pointer >> 8).Size(), out); break;
    default: JetDamaged("a usage map has an unknown type");
    }
}

}  // namespace

std::vector<uint32_t> JetReadUsageMap(const JetFile& file, uint32_t pointer) {
    MapReading reading;
    ReadMap(file, pointer, reading);
    return std::move(reading.pages);
}

// The marked pages are gathered and checked here too, so one past the end of the file raises.
std::vector<uint32_t> JetUsageMapBitmapPages(const JetFile& file, uint32_t pointer) {
    MapReading reading;
    ReadMap(file, pointer, reading);
    return std::move(reading.bitmapPages);
}

std::vector<uint32_t> JetReadFreePages(const JetFile& file) {
    MapReading reading;
    // Must be set before ReadMap, which consults it while gathering.
    reading.pastEndIsDamage = false;
    ReadMap(file, kGlobalMap, reading);
    return std::move(reading.pages);
}

}  // namespace tv
