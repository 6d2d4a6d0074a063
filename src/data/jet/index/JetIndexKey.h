// Index keys: the bytes an index entry holds for a row, as Jet 4.0 encodes them, so that the
// entries' byte order is the index's order.
//
// A key is the concatenation of one part per key column:
//   null .............. 00 (ascending) or FF (descending), nothing else;
//   any other value ... 7F (ascending) or 80 (descending), then the value's bytes:
//     byte ............ the byte;
//     integer, long, currency (in 1/10000) ... big-endian with the sign bit inverted;
//     single, double, date/time (the day number) ... big-endian IEEE with the sign bit
//                       inverted, every bit inverted for a negative number;
//     yes/no .......... 00 for yes, FF for no (yes/no is never null);
//     GUID, binary .... 8-byte groups (the last padded with zeros), each followed by 09 when
//                       more follow, else by the count of its bytes;
//     text, memo ...... the general sort order's codes (JetSortOrder.h) of the first 255
//                       characters with trailing blanks dropped, 01, the accent bytes, then
//                       (when the text has extended or unprintable characters) 01 01, the
//                       extended characters' flags, 01 and the unprintables' places and codes,
//                       and a final 00.
// A descending part has its value's bytes inverted (text: with one more 00 inverted before the
// final one; GUID and binary: not the 09 marks).
#pragma once

#include "data/jet/index/JetIndexDef.h"
#include "data/jet/index/JetIndexPage.h"
#include "data/jet/format/JetRow.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace tv {

// Appends the key part of `cell`, a value of `column`, to `key`. Raises EJetError with a
// message naming the column when the value cannot be encoded: a character the sort order has
// no code for, a text column of another sort order, a type that has no key form here.
void JetAppendKeyPart(QByteArray& key, const JetColumn& column, const JetIndexColumn& keyColumn, const JetCell& cell);

// The key of `row` (cells in the table's column order) in `index`. Raises EJetError as above.
QByteArray JetIndexKey(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>& row);

// The same key appended to `key`, which is left as it was when it raises.
void JetAppendIndexKey(std::string& key, const JetTableDef& table, const JetIndexDef& index,
                       const std::vector<JetCell>& row);

// The rows of `table` whose column numbered `columnNumber` may hold `text`, found from the root
// of an index whose one key column it is (not by a scan), in index order. Texts share a key
// when Jet's index takes them as the same: letters of either case, trailing blanks dropped,
// only the first 255 characters counted; so the rows found are candidates, each to be compared
// with the engine's own rule. Empty optional when the table has no such index or the text
// holds a character the sort order gives no code (the caller scans then). Raises EJetError
// when an index page on the way is damaged.
std::optional<std::vector<uint32_t>> JetFindByText(const JetFile& file, const JetTableDef& table,
                                                   const std::vector<JetIndexDef>& indexes, int columnNumber,
                                                   const QString& text);

// Whether `row` has an entry in `index` at all: not when the index ignores nulls and every key
// column of the row is null.
bool JetHasIndexEntry(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>& row);

// Calls `row` with the home row pointer ((page << 8) | slot) and the bytes of every live row
// of `table`, in stored order; a moved row's bytes are those it was moved to. Raises EJetError
// as JetScanRows does.
void JetScanRowsAt(const JetFile& file, const JetTableDef& table,
                   const std::function<void(uint32_t rowPointer, JetBytes row)>& row);

// The entries the rows of `table` call for in `index`, in index order. Raises EJetError when
// a row is damaged or a key cannot be encoded.
std::vector<JetIndexEntry> JetTableEntries(const JetFile& file, const JetTableDef& table, const JetIndexDef& index);

}  // namespace tv
