// A prepared SQLite statement that finalizes itself, with binding of command parameters.
#pragma once

#include "data/engine/Engine.h"

#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace tv {

// Raises EEngineError with the connection's last message (trimmed for the user) and `sql`.
[[noreturn]] void RaiseSqliteError(sqlite3* db, const QString& sql);

class SqliteStatement {
public:
    // Prepares `sql` (one statement) on `db`. Raises EEngineError when SQLite refuses it.
    SqliteStatement(sqlite3* db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    sqlite3_stmt* Get() const { return stmt_; }
    const QString& Sql() const { return sql_; }

    // Binds value to parameter `index` (1-based): text, whole number, fraction, yes/no as 1/0,
    // bytes, dates and times as their text forms, null. Raises EEngineError.
    void Bind(int index, const QVariant& value);
    // Binds params in order to the statement's markers; a marker without a value gets null.
    void BindAll(const std::vector<BoundParam>& params);
    // Steps once: true when a row is ready, false when done. Raises EEngineError on failure.
    bool Step();
    // Appends the current row to `snapshot`: every column's value as AppendSqliteValue gives
    // it, then the row's end with its key from column `keyColumn` (0 when it is negative).
    // Raises what the snapshot raises.
    void AppendRowTo(Snapshot& snapshot, int keyColumn) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    QString sql_;
};

// Appends one value to `snapshot` in the next column (of kind `kind`), as its storage class
// gives it: a whole number, fraction, blob or null as such, text through AppendSqliteText.
void AppendSqliteValue(Snapshot& snapshot, FieldKind kind, sqlite3_value* value);
// Appends text as stored: in a column of a number or date kind, text in that kind's stored
// form is appended as the number or slot, with the text kept when the value does not give it
// back; any other text as it is.
void AppendSqliteText(Snapshot& snapshot, FieldKind kind, const char* utf8, int length);

// An owned copy of a value (sqlite3_value_dup), freed with it.
struct SqliteValueFree {
    void operator()(sqlite3_value* v) const;
};
using SqliteValueCopy = std::unique_ptr<sqlite3_value, SqliteValueFree>;

// An identifier quoted for SQL text: in double quotes, inner double quotes doubled.
QString QuoteIdentifier(const QString& name);

}  // namespace tv
