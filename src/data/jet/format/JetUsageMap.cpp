#include "data/jet/format/JetUsageMap.h"

#include "data/jet/format/JetPage.h"

namespace tv {

namespace {

// Appends the pages whose bits are set in `bitmap`, bit 0 standing for page `first`.
void AddMarkedPages(const JetFile& file, JetBytes bitmap, uint64_t first, std::vector<uint32_t>& pages) {
    for (size_t byte = 0; byte < bitmap.Size(); ++byte) {
        uint8_t bits = bitmap.Data()[byte];
        for (int bit = 0; bits != 0 && bit < 8; ++bit) {
            if (!(bits & (1u << bit))) continue;
            uint64_t page = first + byte * 8 + uint64_t(bit);
            if (page >= file.PageCount()) JetDamaged("a usage map marks a page past the end of the file");
            pages.push_back(uint32_t(page));
        }
    }
}

void ReadReferenceMap(const JetFile& file, JetBytes row, std::vector<uint32_t>& pages) {
    for (size_t at = 1; at + 4 <= row.Size(); at += 4) {
        uint32_t mapPage = row.U32(at);
        if (mapPage == 0) continue;
        JetBytes bitmap = file.Page(mapPage);
        if (bitmap.U8(0) != jetpage::kUsageMapPage) JetDamaged("a usage map names a bitmap page of the wrong type");
        uint64_t first = uint64_t((at - 1) / 4) * file.Format().PagesPerBitmapPage();
        AddMarkedPages(file, bitmap.From(file.Format().bitmapPageHeader), first, pages);
    }
}

}  // namespace

std::vector<uint32_t> JetReadUsageMap(const JetFile& file, uint32_t pointer) {
    JetBytes row = JetRowAt(file, JetRowPointer::FromU32(pointer));
    std::vector<uint32_t> pages;
    switch (row.U8(0)) {
    case 0: AddMarkedPages(file, row.From(5), row.U32(1), pages); break;
    case 1: ReadReferenceMap(file, row, pages); break;
    default: JetDamaged("a usage map has an unknown type");
    }
    return pages;
}

}  // namespace tv
