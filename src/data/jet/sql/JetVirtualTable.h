// Jet tables as SQLite virtual tables: queries run in SQLite's dialect straight over the
// pages of the Jet file, with no copy of the table.
//
// A virtual table "jet" reads its rows from the Jet table of the same name as SQLite steps
// through them, decoding a column only when SQLite asks for it, and each cell at most once
// per row. Each column's declared type gives the field kind the engine reports
// (text(n) -> VARCHAR(n) COLLATE NOCASE, long autonumber -> COUNTER, ...); values are handed
// to SQLite as it holds those kinds: date/time as 'YYYY-MM-DD HH:MM:SS', currency as REAL,
// numeric as decimal text, replication ids as "{...}" text. A row's rowid is its home row
// pointer, (page << 8) | slot. The tables are read-only: SQLite refuses every change.
//
// A failure of the reader fails the SQLite step with the reader's message, in the form
// "Cannot open database '<path>': <what is wrong>".
//
// A pass over many rows of a file read from disk is read ahead (JetReadAhead.h): a worker
// thread reads and decodes the rows, only the columns the statement uses, while SQLite's
// thread runs the statement over those already decoded. The rows, keys, order and failures
// are those of reading the pass on SQLite's thread; a failure of one cell still fails only
// the step that asks for that cell. The worker is stopped and joined when the pass ends
// early (LIMIT, an interrupt, the cursor closed or started again). A LIKE (without ESCAPE) on
// a text column is applied by the pass, not by SQLite: a row is kept when like(pattern, text)
// would be true, and a failure to read its text fails the step that reaches the row, read
// ahead or not; a pass whose rows SQLite drops by tests the table does not see is read in
// step (a constraint SQLite keeps) or goes on in step (SQLite asks for few of the cells).
#pragma once

#include "data/jet/format/JetDatabase.h"
#include "data/jet/sql/JetReadAhead.h"

struct sqlite3;

namespace tv {

// When a pass is read ahead.
struct JetReadAheadPolicy {
    bool enabled = true;
    // The fewest rows a pass must be expected to visit (the table's row count, or the rows an
    // index names) to be read ahead: below it, starting a thread costs more than it saves.
    uint64_t minRows = 1024;
    JetReadAhead::Options ring;
};

class JetVirtualTables {
public:
    // Registers the module on `db`, reading from `jet`; both must outlive every use of the
    // virtual tables, and `db` must be closed before this object is destroyed. Raises
    // EEngineError when SQLite refuses the module.
    JetVirtualTables(sqlite3* db, const JetDatabase& jet, JetReadAheadPolicy readAhead = {});

    // Creates the virtual table `name` over the Jet table of that name (compared
    // case-insensitively). Raises EJetError when the file has no such table or its
    // definition is damaged, EEngineError when SQLite fails.
    void Create(const QString& name);

    // The home row pointer of the row the most recently moved cursor is on; 0 when it is at
    // its end. While one cursor runs a plain scan, it names the row SQLite hands out.
    uint32_t CurrentKey() const { return currentKey_; }

    // While on, a pass read ahead hands its text and bytes to SQLite where they lie in its
    // batch, without SQLite's copy of each value. Only for a statement that uses each row's
    // values before its cursor moves on and keeps none of them past that (a plain scan, see
    // JetRunQuery): the batch is filled anew once the cursor has moved past its rows.
    void SetValuesInPlace(bool on) const { valuesInPlace_ = on; }

    struct Table;
    struct Cursor;

private:
    sqlite3* db_;
    const JetDatabase& jet_;
    JetReadAheadPolicy readAhead_;
    uint32_t currentKey_ = 0;
    mutable bool valuesInPlace_ = false;
};

}  // namespace tv
