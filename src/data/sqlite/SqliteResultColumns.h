// What a prepared statement's result columns are, as the SQL side of an engine that runs its
// queries on SQLite over tables of its own (the Jet and server engines) reports them.
#pragma once

#include "data/engine/FieldKind.h"

#include <vector>

struct sqlite3_stmt;

namespace tv {

// One ColumnInfo per result column of `s`: its name, the table and column it comes from
// (empty for an expression, which is then read-only), and its kind from the declared type;
// a column without one takes the kind of the current row's value when `hasRow` and that value
// is not null, else Memo. Called after the first step, so `hasRow` says whether a row is
// ready. Sets nothing an engine knows only of its own tables (required, key, generated).
std::vector<ColumnInfo> DescribeResultColumns(sqlite3_stmt* s, bool hasRow);

}  // namespace tv
