// How a Jet column is declared on the SQL side: the one map from Jet's column types to SQLite
// declared types, used by the Jet engine's virtual tables and by the copy of a register into
// SQLite, so that a column reports the same field kind and length in either (the SQLite
// engine's kind rules, SqliteColumnKind.h, read the kind back from the declared type):
//   text(n) ............ VARCHAR(n) COLLATE NOCASE   (fixed-length: CHAR(n) COLLATE NOCASE)
//   memo ............... LONGTEXT COLLATE NOCASE     (text affinity; plain TEXT is not a memo)
//   byte / integer ..... TINYINT / SMALLINT
//   long ............... INTEGER; COUNTER when it is an autonumber
//   single / double .... REAL / DOUBLE
//   currency ........... CURRENCY
//   numeric(p,s) ....... NUMERIC(p,s)
//   date/time .......... DATETIME
//   yes/no ............. BOOLEAN
//   replication id ..... GUID
//   binary(n) / OLE .... VARBINARY(n) (fixed-length: BINARY(n)) / BLOB
#pragma once

#include "data/jet/format/JetTableDef.h"

#include <QString>

namespace tv {

// The SQLite column type declared for a Jet column (no constraints).
QString JetDeclaredType(const JetColumn& column);

}  // namespace tv
