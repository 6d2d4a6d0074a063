// The plan of a pass over a Jet virtual table: what SQLite's planner (xBestIndex) chose and the
// pass (xFilter) carries out.
//
// xBestIndex may be asked many times for one statement and hands its answer to xFilter only
// through the index number and string SQLite keeps for the chosen plan. The table keeps every
// plan it hands over (equal plans once) and passes as idxStr the key "plan N" to it; xFilter
// finds the plan by that key. The key is text, so EXPLAIN QUERY PLAN shows it as it is.
//
// Constraints taken over from SQLite (argv of xFilter, in this order):
//   1. an equality of a text column under the register's text rule (the NOCASE the columns are
//      declared with): the pass tests it itself and, where an index of the column names the
//      rows, visits only those;
//   2. a LIKE without ESCAPE on a text or memo column: the pass applies it, with the pattern
//      SQLite's like() compiles.
// SQLite applies every other constraint; whether there are any is part of the plan (the rows
// SQLite may then drop are not worth reading ahead).
//
// A DISTINCT over this table's columns alone (sqlite3_vtab_distinct 2 or 3) lets the pass omit a
// row whose used columns repeat, exactly, those of a row it handed out before: SQLite keeps one
// row of each such combination and drops the others itself. The plan says so only when SQLite
// reads no rowid of the table for a constraint or the DISTINCT (the rowid is not among the used
// columns, so rows equal in those may differ in it); a rowid read in an expression shows only in
// the statement's program, which the pass learns of from JetVirtualTables::SetRowidsUnread.
#pragma once

#include "data/jet/format/JetTableDef.h"

#include <cstdint>
#include <functional>
#include <vector>

struct sqlite3_index_info;

namespace tv {

struct JetPassPlan {
    int equalColumn = -1;           // the column of the equality taken over, or -1
    int likeColumn = -1;            // the column of the LIKE taken over, or -1
    bool filteredBySqlite = false;  // SQLite tests the rows by other constraints as well
    bool distinctRows = false;      // SQLite needs one row of each combination of the used columns
    // The columns the statement uses: bit i for column i, the last bit for every column from
    // 63 on (SQLite's colUsed); every column when SQLite says nothing.
    uint64_t columnsUsed = ~uint64_t(0);

    bool Uses(size_t column) const { return (columnsUsed >> std::min<size_t>(column, 63)) & 1; }
    // The position in xFilter's argv of the equality's value and of the LIKE's pattern.
    int EqualArg() const { return equalColumn >= 0 ? 0 : -1; }
    int LikeArg() const { return likeColumn < 0 ? -1 : equalColumn >= 0 ? 1 : 0; }
    bool operator==(const JetPassPlan&) const = default;
};

// Chooses the plan of a pass over `table` for the constraints of `info`, and fills in `info`
// (the constraints used, their order in argv, cost and rows; not idxStr). `indexed(column)`
// tells whether an index of that column alone can name the rows of an equality.
JetPassPlan JetChoosePlan(const JetTableDef& table, const std::function<bool(size_t)>& indexed,
                          sqlite3_index_info* info);

// The plans one virtual table handed to SQLite, by key.
class JetPassPlans {
public:
    // Keeps `plan` (an equal one kept before is reused) and returns its key, as SQLite keeps it
    // (allocated with sqlite3_mprintf, for SQLite to free). Null when out of memory.
    char* Keep(const JetPassPlan& plan);
    // The plan whose key is `key`. Raises Exception for a key this table did not hand out.
    const JetPassPlan& Find(const char* key) const;

private:
    std::vector<JetPassPlan> plans_;
};

}  // namespace tv
