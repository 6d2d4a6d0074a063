// Encoding cells back into a stored Jet 4.0 row, the inverse of JetRowDecoder.
//
// A row is written as Jet writes a new one: the row's column count is the table's largest
// column count (deleted columns included), every fixed column takes its full space (zeros when
// null), the variable columns follow in variable-index order, then the end of the data, the
// offsets in reverse order, their count, and the null mask. A yes/no value is its mask bit.
//
// Choices where the format allows several forms, made as Jet makes them:
//   - text of a compressed column is stored compressed (FF FE, one byte per character) when
//     it has more than two characters, all in U+0001..U+00FF, and at most 1024 of them;
//     otherwise as UTF-16LE. Fixed-length text is never compressed and is padded with blanks;
//   - a long value (memo, OLE) goes inline when it has at most 64 bytes and the row has room
//     for it, otherwise to long-value pages (see JetLongValueWrite.h).
#pragma once

#include "data/jet/format/JetRow.h"

#include <QByteArray>
#include <vector>

namespace tv {

// The largest row Jet 4.0 stores on one data page.
constexpr size_t kJetMaxRowSize = 4060;

// Where long values go. Store() keeps `data` of column `column` and returns the column's bytes
// in the row: the 12-byte reference, followed by the data itself when it is put inline.
// `roomInRow` is how many bytes the row still has for this column's bytes.
class JetLongValueSink {
public:
    virtual ~JetLongValueSink() = default;
    virtual QByteArray Store(const JetColumn& column, const QByteArray& data, size_t roomInRow) = 0;
};

// The stored bytes of text `utf8` in a column whose compression flag is `compressible`.
QByteArray JetEncodeText(const QByteArray& utf8, bool compressible);

// Checks that `cell` can be stored in `column`: text and bytes within the declared length,
// numbers within the column's range, a replication id or numeric text of the right form.
// Raises EJetError with a message naming the column.
void JetCheckCell(const JetColumn& column, const JetCell& cell);

// The row for `cells` (one per column of `table`, in its order; each checked with
// JetCheckCell). `rowColumns` is the column count rows of this table carry (the definition's
// largest column count). Long values go to `sink`. Raises EJetError when a cell does not fit its
// column or the row is larger than kJetMaxRowSize.
QByteArray JetEncodeRow(const JetTableDef& table, int rowColumns, const std::vector<JetCell>& cells, JetLongValueSink& sink);

// A sink that only puts values inline and refuses the others (for rows without long values).
class JetInlineOnlySink : public JetLongValueSink {
public:
    QByteArray Store(const JetColumn& column, const QByteArray& data, size_t roomInRow) override;
};

// The 12-byte reference with the data after it, for a long value put inline.
QByteArray JetInlineLongValue(const QByteArray& data);

}  // namespace tv
