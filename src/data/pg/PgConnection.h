// The PostgreSQL engine: a register on a database server, named by a register link
// (PgLink.h), behind the engine contract.
//
// Queries run in a private in-memory SQLite database with the register's text rules, over
// virtual tables that stream the server's rows (PgVirtualTable.h), so the model list, a
// model's airframes and the search give exactly the file engines' answers whatever the
// server's locale. Each query is one read-only transaction (repeatable read: every pass of it
// sees one state of the server). A server table's virtual table is declared the first time a
// query names it, and again after each new connection.
//
// Write-back goes to the server directly, one transaction per post, and only the changed
// fields: the stored row is found by the table's primary key and locked (SELECT ... FOR
// UPDATE), compared cell by cell with the row as it was read (optimistic: a row another editor
// changed or deleted is not overwritten), then written, and the row as the server now holds it
// (RETURNING: keys and defaults the server filled) goes into the snapshot after the commit.
// A table without a primary key is read; a write says why it cannot be made.
//
// Waits: the server's statement_timeout and lock_timeout are the command time-out ("Query
// timeout expired", "database is locked"); libpq's connect_timeout, TCP keepalives and
// tcp_user_timeout bound the rest (PgSession.h). A lost connection is an engine error and
// closes the session; the next command connects again. A query that loses its connection is
// run once more on a new one (it changes nothing). A post never runs twice: one whose
// connection was lost fails, saying whether its commit's outcome is unknown, and the row stays
// as it was in the snapshot.
#pragma once

#include "data/engine/Engine.h"

namespace tv {

// The engine for the engine registry: recognizes register links.
const EngineEntry& PgEngine();

}  // namespace tv
