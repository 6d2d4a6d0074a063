// The cells of a pass read ahead (JetReadAhead.h), as the worker stores them in a batch and as
// SQLite's thread reads them back to hand to SQLite (JetSqliteCell.h). A cell's value is its
// integer, its double's bits, or, for text and bytes, the offset of its bytes in the batch,
// which end with a zero byte of their own. Inline: called for every cell of every row.
#pragma once

#include "core/Exception.h"
#include "data/jet/format/JetRow.h"
#include "data/jet/format/JetText.h"
#include "data/jet/sql/JetReadAhead.h"
#include "data/jet/sql/JetSqliteCell.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tv {

// Stores the decoded `cell` of `column` as `out`, its bytes appended to the batch.
inline void JetStoreAheadCell(const JetColumn& column, const JetCell& cell, JetAheadBatch& batch, JetAheadCell& out) {
    out.null = cell.null;
    if (!HoldsBytes(column)) {
        out.value = HoldsDouble(column) ? std::bit_cast<int64_t>(cell.d) : cell.i;
        return;
    }
    const QByteArray& data = column.type == JetType::Binary || column.type == JetType::Ole ? cell.bytes : cell.text;
    out.value = int64_t(batch.bytes.size());
    out.size = uint32_t(data.size());
    batch.longest = std::max(batch.longest, out.size);
    std::memcpy(batch.bytes.Room(size_t(data.size()) + 1), data.constData(), size_t(data.size()) + 1);  // with its zero
    batch.bytes.Keep(size_t(data.size()) + 1);
}

// Stores `stored`, the stored bytes of a text or memo cell that is not null, as `out`, decoded
// with `text` (the file's code: UTF-16 or a code page) straight into the batch: no copy of the
// text on the way. Never fails but for want of memory.
inline void JetStoreAheadStored(const JetTextCodec& text, const JetBytes& stored, JetAheadBatch& batch, JetAheadCell& out) {
    out.null = false;
    const size_t at = batch.bytes.size();
    // Jet 4.0's text (nearly every file's) is decoded without a call through the codec.
    const bool unicode = text.IsUnicode();
    const size_t room = unicode ? JetDecodedTextRoom(stored.Size()) : text.Room(stored.Size());
    char* into = batch.bytes.Room(room + 1);
    const size_t length = unicode ? JetDecodeTextInto(stored.Data(), stored.Size(), into)
                                  : text.DecodeInto(stored.Data(), stored.Size(), into);
    into[length] = '\0';
    batch.bytes.Keep(length + 1);
    out.value = int64_t(at);
    out.size = uint32_t(length);
    batch.longest = std::max(batch.longest, out.size);
}

// Stores the text or memo cell `column` of the row laid out as `layout` as `out`, as
// JetStoreAheadStored does. Raises EJetError as the decoder does.
inline void JetStoreAheadText(const JetRowDecoder& decoder, const JetRowDecoder::Layout& layout, size_t column,
                              JetAheadBatch& batch, JetAheadCell& out) {
    JetBytes stored;
    out.null = !decoder.StoredText(layout, column, stored);
    if (!out.null) JetStoreAheadStored(decoder.File().Text(), stored, batch, out);
}

// The cell at `slot` of `row` of the batch, of a column whose cells are text or bytes when
// `holdsBytes` (HoldsBytes), as it is handed to SQLite; rethrows the failure the worker met
// decoding it.
inline CellView JetAheadCellView(const JetAheadBatch& batch, size_t row, size_t slot, bool holdsBytes) {
    if (!batch.errors.empty())
        if (std::exception_ptr error = batch.ErrorOf(row, slot)) std::rethrow_exception(error);
    const JetAheadCell& c = batch.cells[row * batch.width + slot];
    // Handed over with its length: a search for a zero byte would be one more pass over the
    // text on this thread (the pass applies the LIKE itself, so SQLite reads no text as C text).
    if (holdsBytes) return {c.null, 0, 0, batch.bytes.data() + c.value, c.size, false};
    return {c.null, c.value, std::bit_cast<double>(c.value), "", 0, false};
}
// The same for a cell of `column`.
inline CellView JetAheadCellView(const JetAheadBatch& batch, size_t row, size_t slot, const JetColumn& column) {
    return JetAheadCellView(batch, row, slot, HoldsBytes(column));
}

}  // namespace tv
