#include "data/jet/write/JetUsageMapWrite.h"

#include "data/jet/format/JetPage.h"
#include "data/jet/format/JetWriteBytes.h"

#include <algorithm>

namespace tv {

namespace {

constexpr size_t kInlineBitmap = 5;
constexpr size_t kBitmapPageHeader = 4;

// The pages one bitmap page of a reference map covers, for the file's page size.
uint32_t PagesPerBitmapPage(size_t pageSize) { return uint32_t(pageSize - kBitmapPageHeader) * 8; }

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
};

MapRow LoadMap(JetPageStore& store, uint32_t map) {
    MapRow row;
    row.pageNumber = map >> 8;
    row.page = store.ReadPage(row.pageNumber);
    JetBytes page = JetViewOf(row.page);
    if (page.U8(0) != jetpage::kDataPage) JetDamaged("a usage map lies on a page that is not a data page");
    JetRowSlot slot = JetReadSlot(page, int(map & 0xFF));
    if (slot.bytes.Size() < kInlineBitmap) JetDamaged("a usage map row is too short");
    row.start = size_t(slot.bytes.Data() - page.Data());
    row.size = slot.bytes.Size();
    if (row.Type() > 1) JetDamaged("a usage map has an unknown type");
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

// Sets a bit of a type 1 map, allocating the bitmap page of its range when there is none.
void ReferenceSet(JetPageStore& store, MapRow& row, uint32_t page, bool on) {
    size_t slot = page / row.PagesPerSlot();
    if (slot >= row.ReferenceSlots()) throw EJetError(QStringLiteral("the file is too large for a table's usage map"));
    uint32_t bitmap = row.U32(1 + 4 * slot);
    if (bitmap == 0) {
        if (!on) return;
        bitmap = store.AllocatePage();
        QByteArray fresh(row.page.size(), '\0');
        JetWriteBytes header(fresh);
        header.PutU8(0, jetpage::kUsageMapPage);
        header.PutU8(1, 1);
        store.WritePage(bitmap, fresh);
        row.Row().PutU32(1 + 4 * slot, bitmap);
        Save(store, row);
    }
    QByteArray bits = LoadBitmapPage(store, bitmap);
    JetWriteBytes(bits).Sub(kBitmapPageHeader, size_t(bits.size()) - kBitmapPageHeader).SetBit(page % row.PagesPerSlot(), on);
    store.WritePage(bitmap, bits);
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
    bytes.PutU8(0, 1);
    Save(store, row);
    for (uint32_t p : pages) ReferenceSet(store, row, p, true);
}

}  // namespace

std::vector<uint32_t> JetMapPages(JetPageStore& store, uint32_t map) {
    MapRow row = LoadMap(store, map);
    if (row.Type() == 0) return InlineMarked(row);
    std::vector<uint32_t> pages;
    for (size_t slot = 0; slot < row.ReferenceSlots(); ++slot) {
        uint32_t bitmap = row.U32(1 + 4 * slot);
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
    if (row.Type() == 0) {
        uint32_t first = row.U32(1);
        return page >= first && page - first < row.InlinePages() && Bit(row.Bitmap(), page - first);
    }
    size_t slot = page / row.PagesPerSlot();
    if (slot >= row.ReferenceSlots() || row.U32(1 + 4 * slot) == 0) return false;
    QByteArray bits = LoadBitmapPage(store, row.U32(1 + 4 * slot));
    return Bit(JetViewOf(bits).From(kBitmapPageHeader), page % row.PagesPerSlot());
}

void JetMapSet(JetPageStore& store, uint32_t map, uint32_t page, bool on) {
    MapRow row = LoadMap(store, map);
    if (row.Type() == 1) {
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

bool JetGlobalIsFree(JetPageStore& store, uint32_t page) {
    MapRow row = LoadMap(store, kJetGlobalMap);
    if (row.Type() != 0) return JetMapHas(store, kJetGlobalMap, page);
    uint32_t first = row.U32(1);
    if (page < first || page - first >= row.InlinePages()) return true;
    return Bit(row.Bitmap(), page - first);
}

uint32_t JetGlobalFirstFree(JetPageStore& store, uint32_t from, uint32_t below) {
    MapRow row = LoadMap(store, kJetGlobalMap);
    if (row.Type() != 0) {
        for (uint32_t p : JetMapPages(store, kJetGlobalMap))
            if (p >= from && p < below) return p;
        return 0;
    }
    uint32_t first = row.U32(1);
    JetBytes bits = row.Bitmap();
    for (uint32_t i = 0; i < row.InlinePages(); ++i) {
        uint32_t p = first + i;
        if (p >= from && p < below && Bit(bits, i)) return p;
    }
    return 0;
}

void JetGlobalSetFree(JetPageStore& store, uint32_t page, bool free) {
    MapRow row = LoadMap(store, kJetGlobalMap);
    if (row.Type() != 0) {
        ReferenceSet(store, row, page, free);
        return;
    }
    uint32_t first = row.U32(1), count = row.InlinePages();
    if (page >= first && page - first < count) {
        row.WritableBitmap().SetBit(page - first, free);
        Save(store, row);
        return;
    }
    if (free || page < first) return;  // outside the range counts as free already; below it, nothing is tracked
    // Move the range forward so that it covers `page`: pages of the file stay marked as they
    // were (used when the old range did not cover them), pages past its end are free.
    uint32_t newFirst = page > count / 2 ? (page - count / 2) / 8 * 8 : 0;
    newFirst = std::max(newFirst, first);
    QByteArray bits(qsizetype(row.size - kInlineBitmap), '\0');
    JetWriteBytes newBits(bits);
    JetBytes oldBits = row.Bitmap();
    uint32_t pageCount = store.PageCount();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t p = newFirst + i;
        bool isFree = p >= pageCount;
        if (p - first < count) isFree = Bit(oldBits, p - first);
        newBits.SetBit(i, isFree && p != page);
    }
    row.Row().PutU32(1, newFirst);
    row.WritableBitmap().Put(0, bits);
    Save(store, row);
}

}  // namespace tv
