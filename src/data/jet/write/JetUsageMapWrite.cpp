#include "data/jet/write/JetUsageMapWrite.h"

#include "core/Assert.h"

#include "data/jet/format/JetPage.h"
#include "data/jet/format/JetUsageMap.h"
#include "data/jet/format/JetWriteBytes.h"

#include <algorithm>
#include <map>

namespace tv {

namespace {

using namespace jetmap;

// Pages 0 to 2 (the database header, the global map, the catalog's definition) are never free,
// whatever an inline global map says of them.
constexpr uint32_t kFirstFreeable = 3;

bool Bit(JetBytes bits, uint32_t i) { return (bits.U8(i / 8) >> (i % 8)) & 1; }

// One map row, loaded with its page so that it can be changed in place.
struct MapRow {
    uint32_t pageNumber = 0;
    QByteArray page;
    size_t start = 0, size = 0;

    JetBytes View() const { return JetViewOf(page).Sub(start, size); }
    JetWriteBytes Row() { return JetWriteBytes(page).Sub(start, size); }
    uint8_t Type() const { return View().U8(0); }
    uint32_t U32(size_t at) const { return View().U32(at); }
    JetBytes Bitmap() const { return View().From(kInlineBitmap); }
    JetWriteBytes WritableBitmap() { return Row().Sub(kInlineBitmap, size - kInlineBitmap); }
    uint32_t InlinePages() const { return uint32_t(size - kInlineBitmap) * 8; }
    size_t ReferenceSlots() const { return (size - 1) / 4; }
    uint32_t PagesPerSlot() const { return PagesPerBitmapPage(size_t(page.size())); }
    // The bitmap page of reference slot `slot`, or 0 when its range has none.
    uint32_t BitmapPage(size_t slot) const {
        uint32_t number = U32(1 + 4 * slot);
        return NoBitmapPage(number) ? 0 : number;
    }
};

MapRow LoadMap(JetPageStore& store, uint32_t map) {
    MapRow row;
    row.pageNumber = map >> 8;
    row.page = store.ReadPage(row.pageNumber);
    JetBytes page = JetViewOf(row.page);
    if (page.U8(0) != jetpage::kDataPage) JetDamaged("a usage map lies on a page that is not a data page");
    // The map row's page is laid out as the file's data pages are: Jet 3's pages are 2 KB.
    const JetFormat& format = JetFormatOfPageSize(page.Size());
    JetRowSlot slot = JetReadSlot(page, int(map & 0xFF), format);
    if (slot.bytes.Size() < kInlineBitmap) JetDamaged("a usage map row is too short");
    row.start = size_t(slot.bytes.Data() - page.Data());
    row.size = slot.bytes.Size();
    if (row.Type() > kReference) JetDamaged("a usage map has an unknown type");
    return row;
}

void Save(JetPageStore& store, const MapRow& row) { store.WritePage(row.pageNumber, row.page); }

std::vector<uint32_t> InlineMarked(const MapRow& row) {
    std::vector<uint32_t> pages;
    uint32_t first = row.U32(1);
    JetBytes bits = row.Bitmap();
    for (uint32_t i = 0; i < row.InlinePages(); ++i)
        if (Bit(bits, i)) pages.push_back(first + i);
    return pages;
}

QByteArray LoadBitmapPage(JetPageStore& store, uint32_t number) {
    QByteArray page = store.ReadPage(number);
    if (JetViewOf(page).U8(0) != jetpage::kUsageMapPage) JetDamaged("a usage map names a bitmap page of the wrong type");
    return page;
}

// A bitmap page with no bit set, of the map row's page size.
QByteArray EmptyBitmapPage(const MapRow& row) {
    QByteArray page(row.page.size(), '\0');
    JetWriteBytes header(page);
    header.PutU8(0, jetpage::kUsageMapPage);
    header.PutU8(1, 1);
    return page;
}

void SetBitmapBit(JetPageStore& store, uint32_t bitmap, uint32_t bit, bool on) {
    QByteArray bits = LoadBitmapPage(store, bitmap);
    JetWriteBytes(bits).Sub(kBitmapPageHeader, size_t(bits.size()) - kBitmapPageHeader).SetBit(bit, on);
    store.WritePage(bitmap, bits);
}

// Makes `bitmap` the bitmap page of reference slot `slot` (a page no one else uses).
void AttachBitmapPage(JetPageStore& store, MapRow& row, size_t slot, uint32_t bitmap) {
    store.WritePage(bitmap, EmptyBitmapPage(row));
    row.Row().PutU32(1 + 4 * slot, bitmap);
    Save(store, row);
}

// Sets a bit of a type 1 map, allocating the bitmap page of its range when there is none.
void ReferenceSet(JetPageStore& store, MapRow& row, uint32_t page, bool on) {
    size_t slot = page / row.PagesPerSlot();
    if (slot >= row.ReferenceSlots()) throw EJetError(QStringLiteral("the file is too large for a table's usage map"));
    uint32_t bitmap = row.BitmapPage(slot);
    if (bitmap == 0) {
        if (!on) return;
        bitmap = store.AllocatePage();
        AttachBitmapPage(store, row, slot, bitmap);
    }
    SetBitmapBit(store, bitmap, page % row.PagesPerSlot(), on);
}

// Rewrites an inline map to cover `pages` from `first` on.
void WriteInline(MapRow& row, uint32_t first, const std::vector<uint32_t>& pages) {
    row.Row().PutU32(1, first);
    JetWriteBytes bits = row.WritableBitmap();
    bits.Fill(0, bits.Size(), 0);
    for (uint32_t p : pages) bits.SetBit(p - first, true);
}

// Marks a page outside an inline table map's range: moves the range, or turns the map into a
// reference map when the pages no longer fit one range.
void InlineAddOutside(JetPageStore& store, MapRow& row, uint32_t page) {
    std::vector<uint32_t> pages = InlineMarked(row);
    pages.push_back(page);
    std::sort(pages.begin(), pages.end());
    uint32_t first = pages.front() / 8 * 8;
    if (pages.back() - first < row.InlinePages()) {
        WriteInline(row, first, pages);
        Save(store, row);
        return;
    }
    JetWriteBytes bytes = row.Row();
    bytes.Fill(0, bytes.Size(), 0);
    bytes.PutU8(0, kReference);
    Save(store, row);
    for (uint32_t p : pages) ReferenceSet(store, row, p, true);
}

}  // namespace

std::vector<uint32_t> JetMapPages(JetPageStore& store, uint32_t map) {
    MapRow row = LoadMap(store, map);
    if (row.Type() == kInline) return InlineMarked(row);
    std::vector<uint32_t> pages;
    for (size_t slot = 0; slot < row.ReferenceSlots(); ++slot) {
        uint32_t bitmap = row.BitmapPage(slot);
        if (bitmap == 0) continue;
        QByteArray page = LoadBitmapPage(store, bitmap);
        JetBytes bits = JetViewOf(page).From(kBitmapPageHeader);
        for (uint32_t i = 0; i < row.PagesPerSlot(); ++i)
            if (bits.U8(i / 8) && Bit(bits, i)) pages.push_back(uint32_t(slot) * row.PagesPerSlot() + i);
    }
    return pages;
}

bool JetMapHas(JetPageStore& store, uint32_t map, uint32_t page) {
    MapRow row = LoadMap(store, map);
    if (row.Type() == kInline) {
        uint32_t first = row.U32(1);
        return page >= first && page - first < row.InlinePages() && Bit(row.Bitmap(), page - first);
    }
    size_t slot = page / row.PagesPerSlot();
    if (slot >= row.ReferenceSlots() || row.BitmapPage(slot) == 0) return false;
    QByteArray bits = LoadBitmapPage(store, row.BitmapPage(slot));
    return Bit(JetViewOf(bits).From(kBitmapPageHeader), page % row.PagesPerSlot());
}

void JetMapSet(JetPageStore& store, uint32_t map, uint32_t page, bool on) {
    MapRow row = LoadMap(store, map);
    if (row.Type() == kReference) {
        ReferenceSet(store, row, page, on);
        return;
    }
    uint32_t first = row.U32(1);
    if (page >= first && page - first < row.InlinePages()) {
        row.WritableBitmap().SetBit(page - first, on);
        Save(store, row);
    } else if (on) {
        InlineAddOutside(store, row, page);
    }
}

namespace {

// The global map as a reference map: a set bit marks a free page; a range without a bitmap
// page has no free page. Freeing a page of such a range makes the page itself the range's
// bitmap page (it is no longer used, and the range needs one before any page can be marked
// free), so no page is ever allocated for the map while a page is allocated or freed.
void GlobalReferenceSet(JetPageStore& store, MapRow& row, uint32_t page, bool free) {
    size_t slot = page / row.PagesPerSlot();
    if (slot >= row.ReferenceSlots()) return;  // past the reach of the map: never handed out again
    uint32_t bitmap = row.BitmapPage(slot);
    if (bitmap == 0) {
        if (free) AttachBitmapPage(store, row, slot, page);
        return;
    }
    SetBitmapBit(store, bitmap, page % row.PagesPerSlot(), free);
}

// Turns the inline global map into a reference map of the same row that marks the same pages
// of the file free (pages past the end are not kept), and `freed` as well when it is not 0.
// The lowest free page of each range becomes that range's bitmap page.
void PromoteGlobal(JetPageStore& store, MapRow& row, uint32_t freed) {
    std::map<size_t, std::vector<uint32_t>> freeByRange;
    const uint32_t first = row.U32(1), pageCount = store.PageCount(), perSlot = row.PagesPerSlot();
    JetBytes bits = row.Bitmap();
    for (uint32_t i = 0; i < row.InlinePages() && first + uint64_t(i) < pageCount; ++i)
        if (Bit(bits, i) && first + i >= kFirstFreeable) freeByRange[(first + i) / perSlot].push_back(first + i);
    if (freed != 0) freeByRange[freed / perSlot].push_back(freed);
    JetWriteBytes bytes = row.Row();
    bytes.Fill(0, bytes.Size(), 0);
    bytes.PutU8(0, kReference);
    Save(store, row);
    for (auto& [slot, pages] : freeByRange) {
        if (slot >= row.ReferenceSlots()) continue;
        std::sort(pages.begin(), pages.end());
        AttachBitmapPage(store, row, slot, pages.front());
        QByteArray bitmap = store.ReadPage(pages.front());
        JetWriteBytes marks = JetWriteBytes(bitmap).Sub(kBitmapPageHeader, size_t(bitmap.size()) - kBitmapPageHeader);
        for (size_t i = 1; i < pages.size(); ++i) marks.SetBit(pages[i] % perSlot, true);
        store.WritePage(pages.front(), bitmap);
    }
}

// The first page in [from, below) that bitmap page `bitmap` of the range from `base` marks.
uint32_t FirstMarked(JetBytes bits, uint32_t base, uint32_t from, uint32_t below) {
    uint64_t lo = std::max<uint64_t>(from, base), hi = std::min<uint64_t>(below, base + uint64_t(bits.Size()) * 8);
    for (uint64_t p = lo; p < hi;) {
        uint64_t i = p - base;
        if (i % 8 == 0 && bits.U8(size_t(i / 8)) == 0) {
            p += 8;
            continue;
        }
        if (Bit(bits, uint32_t(i))) return uint32_t(p);
        ++p;
    }
    return 0;
}

}  // namespace

bool JetGlobalIsFree(JetPageStore& store, uint32_t page) {
    MapRow row = LoadMap(store, kJetGlobalMap);
    if (row.Type() == kReference) return JetMapHas(store, kJetGlobalMap, page);
    uint32_t first = row.U32(1);
    if (page < first) return false;
    if (page - first >= row.InlinePages()) return true;
    return Bit(row.Bitmap(), page - first);
}

uint32_t JetGlobalFirstFree(JetPageStore& store, uint32_t from, uint32_t below) {
    MapRow row = LoadMap(store, kJetGlobalMap);
    if (row.Type() == kInline) return FirstMarked(row.Bitmap(), row.U32(1), from, below);
    const uint32_t perSlot = row.PagesPerSlot();
    for (size_t slot = from / perSlot; slot < row.ReferenceSlots() && uint64_t(slot) * perSlot < below; ++slot) {
        uint32_t bitmap = row.BitmapPage(slot);
        if (bitmap == 0) continue;
        QByteArray page = LoadBitmapPage(store, bitmap);
        JetBytes bits = JetViewOf(page).From(kBitmapPageHeader);
        if (uint32_t found = FirstMarked(bits, uint32_t(slot) * perSlot, from, below)) return found;
    }
    return 0;
}

void JetGlobalSetFree(JetPageStore& store, uint32_t page, bool free) {
    TV_ASSERT(page > 1, "the header and the global map's own page are never freed or allocated");
    MapRow row = LoadMap(store, kJetGlobalMap);
    if (row.Type() == kInline) {
        uint32_t first = row.U32(1);
        if (page >= first && page - first < row.InlinePages()) {
            row.WritableBitmap().SetBit(page - first, free);
            Save(store, row);
            return;
        }
        if (!free && page < first) return;  // below the range no page counts as free
        // A page the range does not reach: the map becomes a reference map, which covers the
        // whole file, so that no page freed is ever dropped.
        PromoteGlobal(store, row, free ? page : 0);
        if (free) return;
        row = LoadMap(store, kJetGlobalMap);
    }
    GlobalReferenceSet(store, row, page, free);
}

}  // namespace tv
