// Server tables as SQLite virtual tables: the register's queries run in SQLite, by the
// register's text rules, over rows streamed from the server.
//
// A virtual table "pg" declares the server table's columns with the types of PgTable.h. Each
// pass over it opens a cursor on the server (DECLARE ... CURSOR, inside the command's
// transaction) and fetches its rows a batch at a time, so no more than one batch is held
// beside the snapshot. A pass asks only for the columns the statement uses, in the order of
// the table's primary key (the order the file engines give the rows in, by their keys), and
// pushes down one `=` or LIKE on a text column as the superset condition of PgPushdown.h (a
// LIKE that any text matches, such as '%%', as IS NOT NULL, which the server checks without
// reading the text); SQLite still applies every condition itself. The tables are read-only to SQLite.
//
// Read-ahead: as soon as a batch has arrived, the FETCH of the next one is sent, so that the
// server reads and sends it while SQLite goes through the current one; what arrives is taken
// into libpq's buffer as SQLite goes (so the server is not held up by a full socket). So at
// most one batch is held beside the current one. The session has one answer in flight at a
// time: a cursor that needs the session while another's FETCH is in flight first collects
// that answer for its owner; a pass that ends or starts again drops its own (drained, or the
// connection closed when it cannot be).
//
// A DISTINCT over exactly the columns a pass uses (SELECT DISTINCT producer ...) asks the
// server for one row of each combination of their values as bytes, each combination's first
// in key order: the rows dropped are exact copies of one kept before them, so SQLite's own
// DISTINCT, by the register's text rules, keeps the same rows as it would from every row.
//
// A failure of the server fails the SQLite step; the error itself (a lost connection, a
// time-out) is kept, for the caller to raise as it is (TakeError).
#pragma once

#include "data/pg/PgTable.h"

#include <exception>
#include <map>

struct sqlite3;

namespace tv {

class PgVirtualTables {
public:
    // Registers the module on `db`, reading through `session`; both must outlive every use of
    // the virtual tables. Raises EEngineError when SQLite refuses the module.
    PgVirtualTables(sqlite3* db, PgSession& session);

    // Declares virtual table `name` over the server table of that name. Raises EEngineError
    // when the server has no such table, or the session's errors.
    void Create(const QString& name);
    // Drops every virtual table, so that each is declared afresh from the server's table when a
    // query names it next (after connecting again, the table may have changed or gone).
    void Forget();
    // The server table behind virtual table `name` (as declared); null when none is.
    const PgTable* Table(const QString& name) const;

    // Raises the failure a pass met since the last call, if one did.
    void RethrowError();

    struct VTable;
    struct Cursor;

private:
    // Collects the answer a cursor has in flight, so that the session is free for a command.
    void Settle();

    sqlite3* db_;
    PgSession& session_;
    std::map<QString, PgTable> tables_;  // by name folded to lower case
    const PgTable* declaring_ = nullptr;  // the table being declared, for the module's create
    int cursors_ = 0;                     // names the server cursors: c1, c2, ...
    std::exception_ptr error_;
    Cursor* inFlight_ = nullptr;  // the cursor whose next batch the server is sending
};

}  // namespace tv
