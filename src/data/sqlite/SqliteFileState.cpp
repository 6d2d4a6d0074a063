#include "data/sqlite/SqliteFileState.h"

#include "data/sqlite/SqliteStatement.h"

#include <QFile>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>

namespace tv {

namespace {

quint32 BigEndian32(const unsigned char* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }

}  // namespace

FileIdentity IdentityOf(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

bool FileIntact(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return true;  // no file behind the connection (a memory database): nothing to lose
    sqlite3_int64 size = 0;
    unsigned char h[100];
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || size < qint64(sizeof h)) return false;
    if (file->pMethods->xRead(file, h, sizeof h, 0) != SQLITE_OK) return false;
    if (std::memcmp(h, "SQLite format 3", 16) != 0) return false;
    if (h[18] == 2 || h[19] == 2) return true;  // WAL: newer pages may live in the log only
    const quint32 pageSize = h[16] == 0 && h[17] == 1 ? 65536u : quint32(h[16]) << 8 | h[17];
    const quint32 pages = BigEndian32(h + 28);
    // The page count in the header is only kept up to date when the two counters agree.
    const bool countValid = pages != 0 && BigEndian32(h + 24) == BigEndian32(h + 92);
    return !countValid || size >= qint64(pages) * pageSize;
}

bool HasNoCaseIndex(sqlite3* db) {
    SqliteStatement stmt(db, QStringLiteral(
        "SELECT 1 FROM sqlite_schema AS t, pragma_index_list(t.name) AS i, pragma_index_xinfo(i.name) AS k"
        " WHERE t.type = 'table' AND k.key AND upper(k.coll) = 'NOCASE' LIMIT 1"));
    return stmt.Step();
}

int SchemaVersion(sqlite3* db) {
    SqliteStatement stmt(db, QStringLiteral("PRAGMA schema_version"));
    return stmt.Step() ? sqlite3_column_int(stmt.Get(), 0) : 0;
}

}  // namespace tv
