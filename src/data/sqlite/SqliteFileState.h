// What an SQLite connection needs to know of its database file as it is on disk now: whether
// it is still the file that was opened, whole, and whether any of its indexes was built under
// the NOCASE collation.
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

// Whether any index of the main database (those made by CREATE INDEX and those behind UNIQUE
// and PRIMARY KEY constraints) orders a key column by the NOCASE collation. Raises
// EEngineError when the schema cannot be read.
bool HasNoCaseIndex(sqlite3* db);

// The main database's schema version (PRAGMA schema_version). Reading it takes a read lock
// inside an open transaction. Raises EEngineError.
int SchemaVersion(sqlite3* db);

}  // namespace tv
