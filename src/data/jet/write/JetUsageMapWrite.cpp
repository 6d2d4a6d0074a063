#include "data/jet/write/JetUsageMapWrite.h"

#include "data/jet/format/JetBytes.h"
#include "data/jet/format/JetPage.h"

#include <algorithm>

namespace tv {

namespace {

constexpr size_t kInlineBitmap = 5;
constexpr size_t kBitmapPageHeader = 4;
constexpr uint32_t kPagesPerBitmapPage = (JetPageStore::kPageSize - kBitmapPageHeader) * 8;

// One map row, loaded with its page so that it can be changed in place.
struct MapRow {
    uint32_t pageNumber = 0;
    QByteArray page;
    size_t start = 0, end = 0;

    uint8_t Type() const { return uint8_t(page[qsizetype(start)]); }
    size_t Size() const { return end - start; }
    uint32_t U32(size_t at) const {
        return JetBytes(reinterpret_cast<const uint8_t*>(page.constData()), page.size()).U32(start + at);
    }
    void PutU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) page[qsizetype(start + at + i)] = char((v >> (8 * i)) & 0xFF);
    }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(page.data()) + start; }
};

MapRow LoadMap(JetPageStore& store, uint32_t map) {
    MapRow row;
    row.pageNumber = map >> 8;
    row.page = store.ReadPage(row.pageNumber);
    JetBytes page(reinterpret_cast<const uint8_t*>(row.page.constData()), size_t(row.page.size()));
    if (page.U8(0) != jetpage::kDataPage) JetDamaged("a usage map lies on a page that is not a data page");
    JetRowSlot slot = JetReadSlot(page, int(map & 0xFF));
    if (slot.bytes.Size() < kInlineBitmap) JetDamaged("a usage map row is too short");
    row.start = size_t(slot.bytes.Data() - page.Data());
    row.end = row.start + slot.bytes.Size();
    if (row.Type() > 1) JetDamaged("a usage map has an unknown type");
    return row;
}

void Save(JetPageStore& store, const MapRow& row) { store.WritePage(row.pageNumber, row.page); }

uint32_t InlinePages(const MapRow& row) { return uint32_t(row.Size() - kInlineBitmap) * 8; }
size_t ReferenceSlots(const MapRow& row) { return (row.Size() - 1) / 4; }

bool GetBit(const uint8_t* bits, uint32_t i) { return (bits[i / 8] >> (i % 8)) & 1; }
void PutBit(uint8_t* bits, uint32_t i, bool on) {
    if (on) bits[i / 8] |= uint8_t(1u << (i % 8));
    else bits[i / 8] &= uint8_t(~(1u << (i % 8)));
}

std::vector<uint32_t> InlineMarked(MapRow& row) {
    std::vector<uint32_t> pages;
    uint32_t first = row.U32(1);
    for (uint32_t i = 0; i < InlinePages(row); ++i)
        if (GetBit(row.Bytes() + kInlineBitmap, i)) pages.push_back(first + i);
    return pages;
}

QByteArray LoadBitmapPage(JetPageStore& store, uint32_t number) {
    QByteArray page = store.ReadPage(number);
    if (uint8_t(page[0]) != jetpage::kUsageMapPage) JetDamaged("a usage map names a bitmap page of the wrong type");
    return page;
}

// Sets a bit of a type 1 map, allocating the bitmap page of its range when there is none.
void ReferenceSet(JetPageStore& store, MapRow& row, uint32_t page, bool on) {
    size_t slot = page / kPagesPerBitmapPage;
    if (slot >= ReferenceSlots(row)) throw EJetError(QStringLiteral("the file is too large for a table's usage map"));
    uint32_t bitmap = row.U32(1 + 4 * slot);
    if (bitmap == 0) {
        if (!on) return;
        bitmap = store.AllocatePage();
        QByteArray fresh(JetPageStore::kPageSize, '\0');
        fresh[0] = char(jetpage::kUsageMapPage);
        fresh[1] = 1;
        store.WritePage(bitmap, fresh);
        row.PutU32(1 + 4 * slot, bitmap);
        Save(store, row);
    }
    QByteArray bits = LoadBitmapPage(store, bitmap);
    PutBit(reinterpret_cast<uint8_t*>(bits.data()) + kBitmapPageHeader, page % kPagesPerBitmapPage, on);
    store.WritePage(bitmap, bits);
}

// Rewrites an inline map to cover `pages` from `first` on.
void WriteInline(MapRow& row, uint32_t first, const std::vector<uint32_t>& pages) {
    row.PutU32(1, first);
    std::fill(row.Bytes() + kInlineBitmap, row.Bytes() + row.Size(), uint8_t(0));
    for (uint32_t p : pages) PutBit(row.Bytes() + kInlineBitmap, p - first, true);
}

// Marks a page outside an inline table map's range: moves the range, or turns the map into a
// reference map when the pages no longer fit one range.
void InlineAddOutside(JetPageStore& store, MapRow& row, uint32_t page) {
    std::vector<uint32_t> pages = InlineMarked(row);
    pages.push_back(page);
    std::sort(pages.begin(), pages.end());
    uint32_t first = pages.front() / 8 * 8;
    if (pages.back() - first < InlinePages(row)) {
        WriteInline(row, first, pages);
        Save(store, row);
        return;
    }
    std::fill(row.Bytes(), row.Bytes() + row.Size(), uint8_t(0));
    row.Bytes()[0] = 1;
    Save(store, row);
    for (uint32_t p : pages) ReferenceSet(store, row, p, true);
}

}  // namespace

std::vector<uint32_t> JetMapPages(JetPageStore& store, uint32_t map) {
    MapRow row = LoadMap(store, map);
    if (row.Type() == 0) return InlineMarked(row);
    std::vector<uint32_t> pages;
    for (size_t slot = 0; slot < ReferenceSlots(row); ++slot) {
        uint32_t bitmap = row.U32(1 + 4 * slot);
        if (bitmap == 0) continue;
        QByteArray bits = LoadBitmapPage(store, bitmap);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(bits.constData()) + kBitmapPageHeader;
        for (uint32_t i = 0; i < kPagesPerBitmapPage; ++i)
            if (b[i / 8] && GetBit(b, i)) pages.push_back(uint32_t(slot) * kPagesPerBitmapPage + i);
    }
    return pages;
}

bool JetMapHas(JetPageStore& store, uint32_t map, uint32_t page) {
    MapRow row = LoadMap(store, map);
    if (row.Type() == 0) {
        uint32_t first = row.U32(1);
        return page >= first && page - first < InlinePages(row) && GetBit(row.Bytes() + kInlineBitmap, page - first);
    }
    size_t slot = page / kPagesPerBitmapPage;
    if (slot >= ReferenceSlots(row) || row.U32(1 + 4 * slot) == 0) return false;
    QByteArray bits = LoadBitmapPage(store, row.U32(1 + 4 * slot));
    return GetBit(reinterpret_cast<const uint8_t*>(bits.constData()) + kBitmapPageHeader, page % kPagesPerBitmapPage);
}

void JetMapSet(JetPageStore& store, uint32_t map, uint32_t page, bool on) {
    MapRow row = LoadMap(store, map);
    if (row.Type() == 1) {
        ReferenceSet(store, row, page, on);
        return;
    }
    uint32_t first = row.U32(1);
    if (page >= first && page - first < InlinePages(row)) {
        PutBit(row.Bytes() + kInlineBitmap, page - first, on);
        Save(store, row);
    } else if (on) {
        InlineAddOutside(store, row, page);
    }
}

bool JetGlobalIsFree(JetPageStore& store, uint32_t page) {
    MapRow row = LoadMap(store, kJetGlobalMap);
    if (row.Type() != 0) return JetMapHas(store, kJetGlobalMap, page);
    uint32_t first = row.U32(1);
    if (page < first || page - first >= InlinePages(row)) return true;
    return GetBit(row.Bytes() + kInlineBitmap, page - first);
}

uint32_t JetGlobalFirstFree(JetPageStore& store, uint32_t from, uint32_t below) {
    MapRow row = LoadMap(store, kJetGlobalMap);
    if (row.Type() != 0) {
        for (uint32_t p : JetMapPages(store, kJetGlobalMap))
            if (p >= from && p < below) return p;
        return 0;
    }
    uint32_t first = row.U32(1);
    for (uint32_t i = 0; i < InlinePages(row); ++i) {
        uint32_t p = first + i;
        if (p >= from && p < below && GetBit(row.Bytes() + kInlineBitmap, i)) return p;
    }
    return 0;
}

void JetGlobalSetFree(JetPageStore& store, uint32_t page, bool free) {
    MapRow row = LoadMap(store, kJetGlobalMap);
    if (row.Type() != 0) {
        ReferenceSet(store, row, page, free);
        return;
    }
    uint32_t first = row.U32(1), count = InlinePages(row);
    if (page >= first && page - first < count) {
        PutBit(row.Bytes() + kInlineBitmap, page - first, free);
        Save(store, row);
        return;
    }
    if (free || page < first) return;  // outside the range counts as free already; below it, nothing is tracked
    // Move the range forward so that it covers `page`: pages of the file stay marked as they
    // were (used when the old range did not cover them), pages past its end are free.
    uint32_t newFirst = page > count / 2 ? (page - count / 2) / 8 * 8 : 0;
    newFirst = std::max(newFirst, first);
    std::vector<uint8_t> bits(row.Size() - kInlineBitmap, 0);
    uint32_t pageCount = store.PageCount();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t p = newFirst + i;
        bool isFree = p >= pageCount;
        if (p - first < count) isFree = GetBit(row.Bytes() + kInlineBitmap, p - first);
        PutBit(bits.data(), i, isFree && p != page);
    }
    row.PutU32(1, newFirst);
    std::copy(bits.begin(), bits.end(), row.Bytes() + kInlineBitmap);
    Save(store, row);
}

}  // namespace tv
