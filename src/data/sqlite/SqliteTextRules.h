// Installs the register's text rules on an SQLite connection.
#pragma once

struct sqlite3;

namespace tv {

// Replaces the NOCASE collation and the like() function (two and three arguments, so
// "x LIKE y" and "x LIKE y ESCAPE z") of `db` with the rules of core/TextRules.h. Columns
// declared COLLATE NOCASE then compare, sort and group case-insensitively in every alphabet,
// while the file stays usable by any other SQLite program with its own NOCASE.
// Returns an SQLite result code.
int InstallTextRules(sqlite3* db);

}  // namespace tv
