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
// A pass read ahead for a DISTINCT over its table's columns omits the rows that repeat exactly
// the used cells of a row it handed out before, where the statement reads no rowid
// (SetRowidsUnread): SQLite steps over one row of each, not over the whole table.
// A statement whose result is the pass's cells as they are may take the rows read ahead
// without SQLite (AppendRowsAhead); SQLite still steps across batches, onto any row with a
// failure, and at the end, so that each of those is met as SQLite meets it.
#pragma once

#include "data/engine/Snapshot.h"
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

    // While on, the statement that runs reads the rowid of no Jet table (JetRunQuery checks its
    // program), so that a pass read ahead for a DISTINCT over its table's columns may omit the
    // rows that repeat, exactly, the used cells of a row it handed out (JetDistinctRows.h):
    // SQLite would drop them. Off, every pass hands out every row it keeps.
    void SetRowidsUnread(bool on) const { rowidsUnread_ = on; }

    // For a statement whose rows are the rows of one cursor's pass as they are, its result
    // column i being the table's column columns[i] (see JetRunQuery): appends to `out` the
    // rows that follow the one SQLite just handed out, as SQLite would hand them out, and
    // moves that cursor onto the last one appended; returns how many. Only rows of the batch
    // read ahead the cursor stands in, at most `most` of them, and none from a row on that
    // holds a cell that fails, or one SQLite would refuse (longer than `lengthLimit`): those,
    // the next batch and the end of the pass are left to SQLite's next step. 0 for a pass read
    // in step. Raises what the snapshot raises.
    // The rows the pass of the cursor that moved last will hand out, where it keeps every row
    // it visits (no test, or a LIKE every text passes) and so knows them ahead; else 0.
    uint64_t KnownPassRows() const;
    size_t AppendRowsAhead(Snapshot& out, const std::vector<size_t>& columns, size_t most, int lengthLimit) const;

    struct Table;
    struct Cursor;

private:
    sqlite3* db_;
    const JetDatabase& jet_;
    JetReadAheadPolicy readAhead_;
    uint32_t currentKey_ = 0;
    Cursor* moved_ = nullptr;  // the cursor that moved last, while it is open
    mutable bool valuesInPlace_ = false;
    mutable bool rowidsUnread_ = false;
};

}  // namespace tv
