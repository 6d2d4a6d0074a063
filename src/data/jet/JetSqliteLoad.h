// Copying a Jet table into an SQLite database, so that queries run there in one dialect.
//
// Each Jet column becomes a column whose declared type gives the field kind the engine
// reports (text(n) -> VARCHAR(n) COLLATE NOCASE, long autonumber -> COUNTER, ...); values are
// stored as SQLite holds those kinds: date/time as 'YYYY-MM-DD HH:MM:SS', currency as REAL,
// numeric as decimal text, replication ids as "{...}" text.
#pragma once

#include "data/jet/JetDatabase.h"

struct sqlite3;

namespace tv {

// The SQLite column type declared for a Jet column.
QString JetDeclaredType(const JetColumn& column);

// Creates table `name` in `db` with the columns of `table` and inserts all its rows, in one
// transaction with one prepared statement. Raises EJetError when the Jet file is damaged and
// EEngineError when SQLite fails; on failure the table is not left behind.
void JetLoadTable(sqlite3* db, const JetDatabase& jet, const JetTableDef& table, const QString& name);

}  // namespace tv
