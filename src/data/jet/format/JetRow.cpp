#include "data/jet/format/JetRow.h"

#include "data/jet/format/JetLongValue.h"
#include "data/jet/format/JetText.h"
#include "data/jet/format/JetValueText.h"

namespace tv {

// Jet 3's variable table: `countAt` is where the variable count lies; the jump table lies
// before it, then the offsets.
void JetRowDecoder::ReadNarrowTable(Layout& l, size_t countAt) const {
    const JetBytes& row = l.row;
    l.narrow = true;
    l.varCount = row.U8(countAt);
    const size_t jumps = (row.Size() - 1) / 256;
    const size_t tableSize = size_t(l.varCount) + 1;
    if (countAt < 1 + jumps + tableSize) JetDamaged("a row's variable column table is larger than the row");
    const size_t lastOffset = countAt - jumps - 1;  // entry 0 of the offsets
    l.varTable = lastOffset - size_t(l.varCount);
    // The last jump is unused when the offsets end within the 256 bytes below it.
    l.jumps = int(jumps);
    if (jumps > 0 && (lastOffset - size_t(l.varCount)) / 256 < jumps) --l.jumps;
    l.jumpTable = row.Data() + countAt - 1;
}

JetRowDecoder::Layout JetRowDecoder::ReadLayout(JetBytes row) const {
    const size_t countSize = file_.Format().rowCountSize;
    Layout l;
    l.row = std::move(row);
    l.fixedStart = countSize;
    l.columns = countSize == 1 ? row.U8(0) : row.U16(0);
    size_t maskSize = (size_t(l.columns) + 7) / 8;
    if (row.Size() < countSize + maskSize) JetDamaged("a row is shorter than its null mask");
    l.mask = row.Data() + (row.Size() - maskSize);
    l.dataEnd = row.Size() - maskSize;
    if (table_.varColumnCount == 0) return l;
    if (row.Size() < countSize + maskSize + countSize) JetDamaged("a row's variable column table is larger than the row");
    size_t countAt = row.Size() - maskSize - countSize;
    if (countSize == 1) {
        ReadNarrowTable(l, countAt);
    } else {
        l.varCount = row.U16(countAt);
        size_t tableSize = (size_t(l.varCount) + 1) * 2;
        if (countAt < 2 + tableSize) JetDamaged("a row's variable column table is larger than the row");
        l.varTable = countAt - tableSize;
    }
    l.dataEnd = std::min<size_t>(l.varTable, l.VarOffset(l.varCount));
    return l;
}

// Where the bytes of a column that is not yes/no lie in the row: [start, start + size);
// false when the column is null, or not stored in the row.
inline bool JetRowDecoder::ColumnSpan(const Layout& l, const JetColumn& c, size_t& start, size_t& size) const {
    if (!l.HasBit(c.number)) return false;
    if (c.fixed) {
        start = l.fixedStart + size_t(c.fixedOffset);
        size = size_t(JetFixedSize(c));
        if (start + size > l.dataEnd) JetDamaged("a fixed column lies outside its row");
        return true;
    }
    if (unsigned(c.varIndex) >= unsigned(l.varCount)) return false;
    const size_t end = l.VarOffset(c.varIndex + 1);
    start = l.VarOffset(c.varIndex);
    if (start > end || end > l.dataEnd || start < l.fixedStart) JetDamaged("a variable column lies outside its row");
    size = end - start;
    return true;
}

JetBytes JetRowDecoder::LongValue(JetBytes field) const {
    JetBytes bytes = JetLongValueSpan(file_, field);
    budget_.Spend(bytes.Size());
    return bytes;
}

void JetRowDecoder::Convert(const JetColumn& c, const JetBytes& b, JetCell& cell) const {
    switch (c.type) {
    case JetType::Byte: cell.i = b.U8(0); break;
    case JetType::Integer: cell.i = b.I16(0); break;
    case JetType::Long: cell.i = b.I32(0); break;
    case JetType::Currency: cell.i = b.I64(0); break;
    case JetType::Single: cell.d = double(b.F32(0)); break;
    case JetType::Double:
    case JetType::DateTime: cell.d = b.F64(0); break;
    case JetType::Text: file_.Text().DecodeUtf8(b, cell.text); break;
    case JetType::Memo: file_.Text().DecodeUtf8(LongValue(b), cell.text); break;
    case JetType::Guid: cell.text = JetGuidText(b).toLatin1(); break;
    case JetType::Numeric: cell.text = JetNumericText(b, c.scale).toLatin1(); break;
    case JetType::Binary: cell.bytes = QByteArray(reinterpret_cast<const char*>(b.Data()), qsizetype(b.Size())); break;
    case JetType::Ole: {
        JetBytes bytes = LongValue(b);
        cell.bytes = QByteArray(reinterpret_cast<const char*>(bytes.Data()), qsizetype(bytes.Size()));
        break;
    }
    case JetType::Boolean: break;
    }
}

// Fills `cell` with column `c` of the row `l` describes.
void JetRowDecoder::DecodeCell(const Layout& l, const JetColumn& c, JetCell& cell) const {
    // The buffers keep their room: a cursor decoding row after row then seldom allocates.
    // (Emptying an array that is already empty would make Qt allocate it anew.)
    cell.i = 0;
    cell.d = 0;
    if (!cell.bytes.isEmpty()) cell.bytes.resize(0);
    if (c.type == JetType::Boolean) {
        // A yes/no column is never null, unless the row was written before it existed.
        if (!cell.text.isEmpty()) cell.text.resize(0);
        cell.null = c.number >= l.columns;
        cell.i = l.HasBit(c.number) ? 1 : 0;
        return;
    }
    size_t start = 0, size = 0;
    cell.null = !ColumnSpan(l, c, start, size);
    // Text that is there is decoded over what the buffer held.
    if (!cell.null && c.type == JetType::Text) return file_.Text().DecodeUtf8(l.row.Data() + start, size, cell.text);
    if (!(!cell.null && c.type == JetType::Memo) && !cell.text.isEmpty()) cell.text.resize(0);
    if (!cell.null) Convert(c, JetBytes(l.row.Data() + start, size), cell);
}

void JetRowDecoder::Decode(JetBytes row, std::vector<JetCell>& cells) const {
    Layout layout = ReadLayout(row);
    cells.resize(table_.columns.size());
    for (size_t i = 0; i < table_.columns.size(); ++i) {
        if (!wanted_.empty() && (i >= wanted_.size() || !wanted_[i])) {
            cells[i] = JetCell();
            continue;
        }
        DecodeCell(layout, table_.columns[i], cells[i]);
    }
}

void JetRowDecoder::DecodeColumn(const Layout& row, size_t index, JetCell& cell) const {
    DecodeCell(row, table_.columns.at(index), cell);
}

bool JetRowDecoder::StoredText(const Layout& row, size_t index, JetBytes& stored) const {
    const JetColumn& c = table_.columns.at(index);
    size_t start = 0, size = 0;
    if (!ColumnSpan(row, c, start, size)) return false;
    stored = JetBytes(row.row.Data() + start, size);
    if (c.type == JetType::Memo) stored = LongValue(stored);
    return true;
}

}  // namespace tv
