// Decoding one stored row into cells, column by column.
//
// Row layout (Jet 4.0): a 16-bit column count, the fixed columns, the variable columns, then
// from the end backwards: the null mask (one bit per column number, set = not null; a yes/no
// column's value is its bit), the count of variable columns, their offsets and the end of
// the variable data.
// Jet 3 has the same parts with counts and offsets of one byte: an offset is its byte plus 256
// for each entry of the "jump table" (between the variable count and the offsets, one entry
// per 256 bytes of the row, the last perhaps an unused FF) that names a variable column at or
// before it: the first column whose offset is 256 or more, then 512 or more, and so on. A row stores only the columns that existed when it was written: a
// column whose number or variable index it does not reach is null.
#pragma once

#include "data/jet/format/JetTableScan.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace tv {

// One decoded value. Which member holds it follows the column's type:
//   Boolean, Byte, Integer, Long .......... i (0/1 for Boolean)
//   Currency .............................. i, in 1/10000
//   Single, Double ........................ d
//   DateTime .............................. d, days since 1899-12-30
//   Text, Memo, Guid ("{...}"), Numeric ... text (UTF-8)
//   Binary, Ole ........................... bytes
struct JetCell {
    bool null = true;
    int64_t i = 0;
    double d = 0;
    QByteArray text;
    QByteArray bytes;
};

// A decoder shares nothing with other decoders (the text and value conversions it calls are
// pure functions, their tables constant), so decoders on different threads may decode at
// once; one decoder is not safe to share, since its long-value budget is not locked.
class JetRowDecoder {
public:
    JetRowDecoder(const JetFile& file, const JetTableDef& table) : file_(file), table_(table), budget_(file) {}

    // Decodes `row` into one cell per column of the table (in the table's column order).
    // Raises EJetError when a count, offset or length in the row reaches outside it, or a
    // long value it refers to is damaged. The long values one decoder reads are paid from
    // Budget(), at most the size of the file, as in a sound file (each long-value row belongs
    // to one value): values shared by many rows of a crafted file cannot make it allocate more.
    void Decode(JetBytes row, std::vector<JetCell>& cells) const;
    // Where the parts of one row are, read once so that its columns can be decoded one at a
    // time. It keeps the row's bytes alive.
    //
    // ReadLayout checks once that the null mask and the offset table lie inside the row, so
    // that HasBit and VarOffset read them without a check of their own; a column's bytes are
    // still checked against dataEnd (which lies inside the row) one by one, as the row's
    // offsets may be damaged.
    struct Layout {
        JetBytes row;
        const uint8_t* mask = nullptr;       // the null mask, inside row
        int columns = 0;                     // columns stored in the row
        int varCount = 0;                    // variable columns stored in the row
        size_t varTable = 0;                 // where the offset table (and the end of the data) begins
        size_t dataEnd = 0;                  // the end of the fixed and variable data
        size_t fixedStart = 2;               // where the fixed columns begin: after the column count
        bool narrow = false;                 // Jet 3: one-byte offsets and a jump table
        int jumps = 0;                       // Jet 3: the jump table's entries in use
        const uint8_t* jumpTable = nullptr;  // Jet 3: its first entry (the next ones before it)
        bool HasBit(int n) const {
            return unsigned(n) < unsigned(columns) && (mask[unsigned(n) / 8] >> (unsigned(n) % 8)) & 1;
        }
        // Offset entry `i` (0 to varCount) of the variable table (entry varCount is the end of
        // the data).
        size_t VarOffset(int i) const {
            if (narrow) {
                size_t offset = row.Data()[varTable + size_t(varCount - i)];
                for (int j = 0; j < jumps; ++j) offset += *(jumpTable - j) <= i ? 256 : 0;
                return offset;
            }
            const uint8_t* at = row.Data() + varTable + 2 * size_t(varCount - i);
            return size_t(at[0] | at[1] << 8);
        }
    };
    // Reads the layout of `row`. Raises EJetError when its column count, null mask or offset
    // table does not fit in it.
    Layout ReadLayout(JetBytes row) const;
    // Decodes only column `index` (< the table's column count) of the row into `cell`, as
    // Decode would; `wanted` is not looked at.
    void DecodeColumn(const Layout& row, size_t index, JetCell& cell) const;
    // The stored bytes of text or memo column `index` of the row (a memo's long value read
    // and paid for as DecodeColumn would), for the caller to decode where it keeps the text;
    // false when the cell is null. Raises EJetError as DecodeColumn does.
    bool StoredText(const Layout& row, size_t index, JetBytes& stored) const;
    // What this decoder's long values are paid from; a scan of the same reading pays its
    // moved rows from it too.
    JetReadBudget& Budget() const { return budget_; }
    // The file the rows are read from.
    const JetFile& File() const { return file_; }
    // From now on decodes only the columns whose entry in `wanted` (by column index) is true;
    // the others come out null. An empty `wanted` decodes every column.
    void DecodeOnly(std::vector<bool> wanted) { wanted_ = std::move(wanted); }

private:
    void ReadNarrowTable(Layout& layout, size_t countAt) const;
    void DecodeCell(const Layout& layout, const JetColumn& column, JetCell& cell) const;
    bool ColumnSpan(const Layout& layout, const JetColumn& column, size_t& start, size_t& size) const;
    void Convert(const JetColumn& column, const JetBytes& bytes, JetCell& cell) const;
    JetBytes LongValue(JetBytes field) const;

    const JetFile& file_;
    const JetTableDef& table_;
    mutable JetReadBudget budget_;
    std::vector<bool> wanted_;
};

}  // namespace tv
