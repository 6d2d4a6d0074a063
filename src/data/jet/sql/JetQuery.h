// Running one command over the Jet tables of an SQLite connection into a snapshot.
#pragma once

#include "data/engine/Engine.h"
#include "data/jet/sql/JetVirtualTable.h"

namespace tv {

// Runs `sql` with `params` on `db`, whose Jet tables are virtual tables of `tables`, and
// fetches the whole result. Each column's kind comes from its declared type, or for an
// expression from the storage class of its first value that is not null (Memo when it has
// none). A result read by a plain scan of one Jet table (no sorting, grouping, distinct or
// other table on the way) carries each row's home row pointer as its key and names that
// table as its base table; any other result has no keys. Where such a result is nothing but
// the table's cells (no expression, constant or test of SQLite's), the rows read ahead go
// straight into the snapshot, as SQLite would have handed them out, and SQLite steps only
// now and then (JetVirtualTables::AppendRowsAhead): the same rows, values and failures.
// Raises EEngineError.
std::unique_ptr<Snapshot> JetRunQuery(sqlite3* db, const JetVirtualTables& tables, const QString& sql,
                                      const std::vector<BoundParam>& params);

}  // namespace tv
