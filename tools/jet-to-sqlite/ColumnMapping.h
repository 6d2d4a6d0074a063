// How one Jet column is declared and stored in the SQLite register.
//
// The declared type is the Jet engine's own (data/jet/sql/JetSqlTypes.h), so that the program's
// SQLite engine reports the same field kind and length the Jet engine reports for the column;
// the row key is INTEGER PRIMARY KEY [AUTOINCREMENT]. SQLite's type affinity keeps every value
// as it was: currency is stored as a fraction, numeric(p,s) as its decimal text, date/time as
// 'YYYY-MM-DD HH:MM:SS[.mmm]', yes/no as 1/0, a replication id as '{XXXXXXXX-...}', binary and
// OLE values as blobs; a null cell is stored as NULL and an empty text as ''.
#pragma once

#include "data/jet/format/JetRow.h"

#include <QString>

struct sqlite3_stmt;

namespace jet2sqlite {

// What a column is for the table's key (see KeyPlan.h).
enum class ColumnRole { Plain, RowKey };

// The SQLite column definition (type and constraints, without the name) for `column`.
QString DeclaredType(const tv::JetColumn& column, ColumnRole role);

// Whether a column's values are compared by the program's text rule (declared COLLATE NOCASE).
bool IsTextColumn(const tv::JetColumn& column);

// One cell as the writer gets it: the reader's cell with its text or bytes (whichever the
// column's type uses) seen in place.
struct CellView {
    bool null = true;
    int64_t i = 0;
    double d = 0;
    const char* data = nullptr;
    int size = 0;
};

// Whether a column's cells carry their value in JetCell::bytes rather than JetCell::text.
bool HoldsBytes(const tv::JetColumn& column);

// Binds `cell` of `column` to parameter `index` of `statement`. The cell's data must outlive
// the statement's next step (it is not copied). Returns SQLite's result code.
int BindCell(sqlite3_stmt* statement, int index, const tv::JetColumn& column, const CellView& cell);

// Whether SQLite keeps the decimal `text` ("-12.50") exactly when it is stored in a column of
// NUMERIC affinity: a whole number that fits 64 bits, or at most 15 significant digits.
bool NumericSurvives(const QByteArray& text);

}  // namespace jet2sqlite
