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
#pragma once

#include "data/jet/JetDatabase.h"

struct sqlite3;

namespace tv {

// The SQLite column type declared for a Jet column.
QString JetDeclaredType(const JetColumn& column);

class JetVirtualTables {
public:
    // Registers the module on `db`, reading from `jet`; both must outlive every use of the
    // virtual tables, and `db` must be closed before this object is destroyed. Raises
    // EEngineError when SQLite refuses the module.
    JetVirtualTables(sqlite3* db, const JetDatabase& jet);

    // Creates the virtual table `name` over the Jet table of that name (compared
    // case-insensitively). Raises EJetError when the file has no such table or its
    // definition is damaged, EEngineError when SQLite fails.
    void Create(const QString& name);

    // The home row pointer of the row the most recently moved cursor is on; 0 when it is at
    // its end. While one cursor runs a plain scan, it names the row SQLite hands out.
    uint32_t CurrentKey() const { return currentKey_; }

    struct Table;
    struct Cursor;

private:
    sqlite3* db_;
    const JetDatabase& jet_;
    uint32_t currentKey_ = 0;
};

}  // namespace tv
