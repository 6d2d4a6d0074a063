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

// Stores the text or memo cell `column` of the row laid out as `layout` as `out`, decoded from the
// file's code (UTF-16 or a code page) straight into the batch: no copy of the text on the way. Raises EJetError as the decoder does.
inline void JetStoreAheadText(const JetRowDecoder& decoder, const JetRowDecoder::Layout& layout, size_t column,
                              JetAheadBatch& batch, JetAheadCell& out) {
    JetBytes stored;
    out.null = !decoder.StoredText(layout, column, stored);
    if (out.null) return;
    const size_t at = batch.bytes.size();
    const JetTextCodec& text = decoder.File().Text();
    char* room = batch.bytes.Room(text.Room(stored.Size()) + 1);
    const size_t length = text.DecodeInto(stored.Data(), stored.Size(), room);
    room[length] = '\0';
    batch.bytes.Keep(length + 1);
    out.value = int64_t(at);
    out.size = uint32_t(length);
    batch.longest = std::max(batch.longest, out.size);
}

// The cell at `slot` of `row` of the batch, of a column `column`, as it is handed to SQLite;
// rethrows the failure the worker met decoding it.
inline CellView JetAheadCellView(const JetAheadBatch& batch, size_t row, size_t slot, const JetColumn& column) {
    if (!batch.errors.empty())
        if (std::exception_ptr error = batch.ErrorOf(row, slot)) std::rethrow_exception(error);
    const JetAheadCell& c = batch.cells[row * batch.width + slot];
    // Handed over with its length: a search for a zero byte would be one more pass over the
    // text on this thread (the pass applies the LIKE itself, so SQLite reads no text as C text).
    if (HoldsBytes(column)) return {c.null, 0, 0, batch.bytes.data() + c.value, c.size, false};
    return {c.null, c.value, std::bit_cast<double>(c.value), "", 0, false};
}

}  // namespace tv
