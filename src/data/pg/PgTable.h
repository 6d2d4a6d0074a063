// A table of the register's server as the engine reads and writes it: its columns, how each is
// selected, declared to SQLite and turned into a cell, and its primary key.
//
// Each server type maps to a declared SQLite type, and so to a field kind, as the file engines
// report theirs: varchar(n) -> VARCHAR(n), text -> LONGTEXT (a memo), char(n) -> CHAR(n), all
// text COLLATE NOCASE so that SQLite compares it by the register's text rules; smallint,
// integer, bigint (COUNTER when the server fills it: identity or serial); real and double
// precision -> DOUBLE; money -> CURRENCY (read as numeric, so the server's locale does not
// shape it); numeric(p,s) -> NUMERIC(p,s), exact decimal text; boolean; date, time,
// timestamp -> DATE, TIME, DATETIME (with a time zone: read as the local time); bytea ->
// BLOB; uuid -> GUID ("{...}"); any other type is read as its text, a memo.
#pragma once

#include "data/engine/Snapshot.h"
#include "data/pg/PgSession.h"

#include <QString>
#include <QVariant>
#include <vector>

namespace tv {

// How a column's values travel from the server's text form to a cell.
enum class PgValueClass { Text, Integer, Float, Boolean, Bytes, Uuid };

struct PgColumn {
    QString name;
    QString declared;    // the SQLite declared type (see above)
    QString select;      // the expression that reads it, e.g. "\"price\"::numeric"
    PgValueClass cls = PgValueClass::Text;
    bool textual = false;  // text or varchar: a condition on it may be pushed to the server
    bool keyIndexed = false;  // an index of its text key exists (PgProducerIndex.h)
    bool notNull = false;
    bool serverFilled = false;  // identity, serial or generated: never written by us
    bool generated = false;     // computed by the server: never written at all
};

struct PgTable {
    QString name;       // as the queries name it
    QString qualified;  // schema and name, quoted for the server
    std::vector<PgColumn> columns;
    std::vector<int> key;  // the primary key's columns; empty when it has none
    QString textKey;       // the text key function (schema and name, quoted), when it is ours
    int Column(const QString& columnName) const;  // the column's index, by exact name; -1 if none
};

// Looks up table `name` (as given, or folded to lower case as the server folds an unquoted
// name) among the tables, views and foreign tables the session's search path shows. Raises
// EEngineError when there is none ("The table 'items' does not exist in ...").
PgTable LoadPgTable(PgSession& session, const QString& name);

// A value read from the server, as SQLite and the snapshot are given it.
struct PgValue {
    enum Type { Null, Integer, Real, Text, Blob } type = Null;
    qint64 i = 0;
    double d = 0;
    QByteArray bytes;  // Text (UTF-8) and Blob
};
// Decodes the server's text form of a value of `column`.
PgValue DecodePgValue(const PgColumn& column, const char* text, int length, bool null);
// Appends a decoded value to the snapshot's next cell, exactly as the same value handed to
// SQLite and read back from it would be appended.
void AppendPgValue(Snapshot& snapshot, FieldKind kind, const PgValue& value);

// The parameter that writes `value` (a cell value, see FieldKind.h) into `column`.
PgParam PgParamFor(const PgColumn& column, const QVariant& value);

// An identifier quoted for the server: in double quotes, inner double quotes doubled.
QString PgQuote(const QString& name);

}  // namespace tv
