// Copying a register's tables into the server, all in one transaction.
//
// Order of events, for each table in the register's order:
//   1. the table is made under a name of its own ("register_to_pg_<pid>_<n>"), columns in the
//      register's order with the types of ServerTypes.h;
//   2. its rows go in with one COPY, in the order the engine returns them;
//   3. a server-filled key's counter is set past the greatest key copied;
//   4. the primary key, the register's other indexes and, for `items`, the producer index (the
//      engine's, with its function talvorent_text_key in the table's schema) are made on the
//      full table (one sort each, not one insert at a time).
// Then, for each table: an existing table of the same name is dropped (only with `replace`;
// without it, its existence was refused before anything was made), and the new table and its
// indexes are renamed into place. Only then is the transaction committed, so another session
// sees the old table, or none, until the commit and the new one from it; a failure anywhere
// (the process killed included) leaves the database as it was.
#pragma once

#include "PgSession.h"
#include "SourceRegister.h"

#include <cstdio>

namespace register2pg {

// Copies every table of `source` through `server`. Notes (types widened, a table without a
// primary key) go to `notes`; progress to `progress` when it is a terminal. Raises
// tv::Exception (the server's refusal, an unreadable register) with nothing committed.
void CopyToServer(const SourceRegister& source, PgSession& server, bool replace, std::FILE* progress, std::FILE* notes);

}  // namespace register2pg
