/*
 * Stores long values as inline bytes, a single row or a chain of rows, and frees them again from
 * the reference kept in the table's row. Store picks the form and builds the reference; Free reads
 * the form back from the top two bits of its first word. Both go through the page store and the
 * column's two usage maps, found by column number in the table header, and these maps have to stay
 * in step with the pages.
 */
#include "data/jet/write/JetLongValueWrite.h"

#include "data/jet/format/JetWriteBytes.h"
#include "data/jet/write/JetRowWrite.h"
#include "data/jet/write/JetUsageMapWrite.h"

#include <unordered_set>

namespace tv {

namespace {

constexpr size_t kReferenceSize = 12;
constexpr size_t kMaxInline = 64;
// The top two bits of the reference's first word give the form and the other 30 the length.
// Neither bit set means a chain.
constexpr uint32_t kKindMask = 0xC0000000u;
constexpr uint32_t kInline = 0x80000000u;
constexpr uint32_t kSinglePage = 0x40000000u;

void AppendU32(QByteArray& b, uint32_t v) { JetAppendLE(b, v, 4); }

// The page goes above the low 8 bits, which hold the slot: page 5, slot 3 gives 0x503. The page
// number therefore has to fit in 24 bits and the slot in 8.
uint32_t ToU32(JetRowPointer p) { return (p.page << 8) | uint32_t(p.slot); }

// The largest long-value row a page of `store` takes: 4076 bytes on Jet 4.0, 2028 on Jet 3.
size_t MaxRow(const JetPageStore& store) { return size_t(store.PageSize()) - 20; }

}  // namespace

QByteArray JetStoredField(const JetFile& file, const JetTableDef& table, JetBytes row, const JetColumn& c) {
    if (c.fixed || table.varColumnCount == 0) return {};
    const JetRowDecoder decoder(file, table);
    const JetRowDecoder::Layout l = decoder.ReadLayout(row);
    if (!l.HasBit(c.number) || c.varIndex >= l.varCount) return {};
    const size_t start = l.VarOffset(c.varIndex), end = l.VarOffset(c.varIndex + 1);
    if (start > end || end > l.dataEnd) JetDamaged("a variable column lies outside its row");
    JetBytes field = row.Sub(start, end - start);
    // Copies the bytes, so the result does not depend on the buffer behind `row`.
    return QByteArray(reinterpret_cast<const char*>(field.Data()), qsizetype(field.Size()));
}

JetRowPointer JetLongValueWriter::Place(const JetColumn& column, const QByteArray& row) {
    auto maps = header_.longValueMaps.find(column.number);
    uint32_t page = 0;
    if (maps != header_.longValueMaps.end()) {
        page = JetPageWithRoom(store_, maps->second.first, maps->second.second, kJetLongValueOwner, size_t(row.size()));
    } else {
        // A column without maps of its own: each value gets pages of its own.
        page = store_.AllocatePage();
        store_.WritePage(page,
                         JetDataPage::Empty(kJetLongValueOwner, JetFormatOfPageSize(size_t(store_.PageSize()))).Serialize());
    }
    return JetAddToPage(store_, page, row, 0);
}

QByteArray JetLongValueWriter::Store(const JetColumn& column, const QByteArray& data, size_t roomInRow) {
    size_t length = size_t(data.size());
    // A 64-byte value needs 76 bytes of room to stay inline; with 75 it goes to a page.
    if (length <= kMaxInline && kReferenceSize + length <= roomInRow) return JetInlineLongValue(data);
    QByteArray ref;
    const size_t maxRow = MaxRow(store_), chainPiece = maxRow - 4;
    if (length <= maxRow) {
        JetRowPointer at = Place(column, data);
        AppendU32(ref, uint32_t(length) | kSinglePage);
        AppendU32(ref, ToU32(at));
    } else {
        // The pieces are placed from the last to the first, so each knows where the next is.
        uint32_t next = 0;
        // Rounds up: on Jet 4.0 a 10000-byte value takes (10000 + 4071) / 4072 = 3 rows, holding
        // 4072, 4072 and 1856 bytes. The 1856-byte piece is placed first, with a next pointer of 0
        // that ends the chain.
        size_t pieces = (length + chainPiece - 1) / chainPiece;
        for (size_t i = pieces; i-- > 0;) {
            QByteArray row;
            AppendU32(row, next);
            row.append(data.mid(qsizetype(i * chainPiece), qsizetype(chainPiece)));
            next = ToU32(Place(column, row));
        }
        AppendU32(ref, uint32_t(length));
        AppendU32(ref, next);
    }
    AppendU32(ref, 0);
    return ref;
}

void JetLongValueWriter::FreeRow(const JetColumn& column, JetRowPointer at) {
    JetDeleteSlot(store_, at);
    JetDataPage page = JetDataPage::Parse(store_.ReadPage(at.page));
    auto maps = header_.longValueMaps.find(column.number);
    bool tracked = maps != header_.longValueMaps.end();
    if (page.LiveRows() > 0) {
        if (tracked) JetMapSet(store_, maps->second.second, at.page, true);
        return;
    }
    if (tracked) {
        // Both marks are cleared before the page is freed; otherwise a map could offer this column
        // a page that has since been given to something else.
        JetMapSet(store_, maps->second.first, at.page, false);
        JetMapSet(store_, maps->second.second, at.page, false);
    }
    store_.FreePage(at.page);
}

void JetLongValueWriter::Free(const JetColumn& column, const QByteArray& field) {
    if (field.isEmpty()) return;
    JetBytes ref = JetViewOf(field);
    uint32_t head = ref.U32(0);
    switch (head & kKindMask) {
    case kInline: return;
    case kSinglePage: FreeRow(column, JetRowPointer::FromU32(ref.U32(4))); return;
    case 0: break;
    default: JetDamaged("a long value reference has an unknown kind");
    }
    std::unordered_set<uint32_t> seen;
    size_t length = head, freed = 0;
    for (uint32_t at = ref.U32(4); at != 0 && freed < length;) {
        // A row of 4 bytes adds nothing to `freed`, so the length alone would not stop a loop
        // among such rows.
        if (!seen.insert(at).second) JetDamaged("a long value's page chain loops");
        JetRowPointer p = JetRowPointer::FromU32(at);
        JetDataPage page = JetDataPage::Parse(store_.ReadPage(p.page));
        if (p.slot >= int(page.entries.size()) || page.entries[size_t(p.slot)].bytes.size() < 4)
            JetDamaged("a long value's page chain names a row that is not there");
        // The next pointer has to be taken before FreeRow deletes the row and perhaps gives up its
        // page.
        at = JetViewOf(page.entries[size_t(p.slot)].bytes).U32(0);
        freed += size_t(page.entries[size_t(p.slot)].bytes.size()) - 4;
        FreeRow(column, p);
    }
}

}  // namespace tv
