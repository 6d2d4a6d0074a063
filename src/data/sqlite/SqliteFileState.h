// What an SQLite connection needs to know of its database file as it is on disk now: whether
// it is still the file that was opened, whole, and whether anything in it was built under
// SQLite's own NOCASE collation or LIKE.
#pragma once

#include <QString>
#include <sys/types.h>

struct sqlite3;

namespace tv {

// Which file a path names: device and inode. Invalid (inode 0) when nothing is there.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool Valid() const { return inode != 0; }
    bool operator==(const FileIdentity&) const = default;
};

// The file at `path` now, without opening it (opening and closing a file that SQLite holds
// would drop SQLite's locks on it).
FileIdentity IdentityOf(const QString& path);

// Whether the main database file of `db`, read through SQLite's own file handle, still holds
// a whole database: an SQLite header, and (outside WAL mode, where the file alone does not
// tell the size) at least as many pages as the header counts. Call it while `db` holds a lock
// on the file, so that no SQLite writer is half-way through it.
bool FileIntact(sqlite3* db);

// Whether the main database holds anything built under SQLite's own NOCASE or LIKE, which
// must then stay in force on the connection: an index key ordered by NOCASE (those made by
// CREATE INDEX and those behind UNIQUE and PRIMARY KEY constraints), or values the file keeps
// computed from text (CHECK constraints, generated columns, partial and expression indexes)
// in a table whose definition or indexes name NOCASE or LIKE. The second test is by the
// definitions' text, so it may say yes where nothing depends on the rules. Raises
// EEngineError when the schema cannot be read.
bool NeedsSqliteTextRules(sqlite3* db);

// The main database's schema version (PRAGMA schema_version). Reading it takes a read lock
// inside an open transaction. Raises EEngineError.
int SchemaVersion(sqlite3* db);

}  // namespace tv
