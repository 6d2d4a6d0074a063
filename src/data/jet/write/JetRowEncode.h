// Encoding cells back into a stored row, the inverse of JetRowDecoder: a Jet 4.0 row, or a
// Jet 3 row (one-byte column count and offsets with the jump table, text in the file's code
// page) when the row's form says so.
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

// How a file stores rows: its format (widths of counts and offsets, page size) and its text.
struct JetRowForm {
    const JetFormat* format = &JetFormat::Jet4();
    const JetTextCodec* text = &JetTextCodec::Unicode();
    static JetRowForm Of(const JetFile& file);
    // The largest row one data page of the format holds (kJetMaxRowSize on Jet 4.0).
    size_t MaxRowSize() const;
};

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
// Raises EJetError with a message naming the column. (Whether a code page holds the text's
// characters is found when the row is encoded.)
void JetCheckCell(const JetColumn& column, const JetCell& cell, const JetRowForm& form = {});

// The row for `cells` (one per column of `table`, in its order; each checked with
// JetCheckCell). `rowColumns` is the column count rows of this table carry (the definition's
// largest column count). Long values go to `sink`, text and memo bytes in the form's text.
// Raises EJetError when a cell does not fit its column, a character is not in the file's
// code page (naming the column, the character and the code page), or the row is larger than
// the form's MaxRowSize.
QByteArray JetEncodeRow(const JetTableDef& table, int rowColumns, const std::vector<JetCell>& cells, JetLongValueSink& sink,
                        const JetRowForm& form = {});

// Appends Jet 3's variable table to `row`, which holds the column count, the fixed and the
// variable data: the offsets `offsets` (one per variable column, then the end of the data;
// at most 256) one byte each, the end of the data first, then the jump table (one entry per
// 256 bytes of the whole row with its table and a null mask of `maskSize` bytes: the first
// offset at or past each 256 bytes, FF for none), then the variable count.
void JetAppendNarrowTable(QByteArray& row, const std::vector<size_t>& offsets, size_t maskSize);

// A sink that only puts values inline and refuses the others (for rows without long values).
class JetInlineOnlySink : public JetLongValueSink {
public:
    QByteArray Store(const JetColumn& column, const QByteArray& data, size_t roomInRow) override;
};

// The 12-byte reference with the data after it, for a long value put inline.
QByteArray JetInlineLongValue(const QByteArray& data);

}  // namespace tv
