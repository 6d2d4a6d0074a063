// How one Jet column is declared and stored in the SQLite register.
//
// The declared type is chosen so that the program's SQLite engine reports the same field kind
// and length the Jet engine reports for the column, and so that SQLite's type affinity keeps
// every value as it was:
//   text(n) ............ VARCHAR(n) COLLATE NOCASE   (fixed-length: CHAR(n) COLLATE NOCASE)
//   memo ............... LONGTEXT COLLATE NOCASE     (text affinity; plain TEXT is not a memo)
//   byte / integer ..... TINYINT / SMALLINT
//   long ............... INTEGER; COUNTER when it is an autonumber;
//                        INTEGER PRIMARY KEY [AUTOINCREMENT] when it is the row key
//   single / double .... REAL / DOUBLE
//   currency ........... CURRENCY, stored as a fraction
//   numeric(p,s) ....... NUMERIC(p,s), stored as its decimal text
//   date/time .......... DATETIME, stored as 'YYYY-MM-DD HH:MM:SS[.mmm]'
//   yes/no ............. BOOLEAN, stored as 1/0
//   replication id ..... GUID, stored as '{XXXXXXXX-...}'
//   binary(n) / OLE .... VARBINARY(n) (fixed: BINARY(n)) / BLOB, stored as blobs
// A null cell is stored as NULL and an empty text as ''.
#pragma once

#include "data/jet/JetRow.h"

#include <QString>

struct sqlite3_stmt;

namespace jet2sqlite {

// What a column is for the table's key (see KeyPlan.h).
enum class ColumnRole { Plain, RowKey };

// The SQLite column definition (type and constraints, without the name) for `column`.
QString DeclaredType(const tv::JetColumn& column, ColumnRole role);

// Whether a column's values are compared by the program's text rule (declared COLLATE NOCASE).
bool IsTextColumn(const tv::JetColumn& column);

// Binds `cell` of `column` to parameter `index` of `statement`. The cell must outlive the
// statement's next step (text and bytes are not copied). Returns SQLite's result code.
int BindCell(sqlite3_stmt* statement, int index, const tv::JetColumn& column, const tv::JetCell& cell);

// A date/time kept as days since 1899-12-30 as 'YYYY-MM-DD HH:MM:SS', with '.mmm' when it has
// milliseconds; empty when the value is not finite or falls outside the years 1 to 9999.
QByteArray DateTimeText(double days);

// Whether SQLite keeps the decimal `text` ("-12.50") exactly when it is stored in a column of
// NUMERIC affinity: a whole number that fits 64 bits, or at most 15 significant digits.
bool NumericSurvives(const QByteArray& text);

}  // namespace jet2sqlite
