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

bool NeedsSqliteTextRules(sqlite3* db) {
    // Index keys ordered by NOCASE.
    SqliteStatement keys(
        db,
        QStringLiteral("SELECT 1 FROM sqlite_schema AS t, pragma_index_list(t.name) AS i, pragma_index_xinfo(i.name) AS k"
                       " WHERE t.type = 'table' AND k.key AND upper(k.coll) = 'NOCASE' LIMIT 1"));
    if (keys.Step()) return true;
    // Values the file keeps computed from text: a CHECK constraint, a generated column, a
    // partial or expression index, in a table whose definition or indexes name NOCASE or LIKE.
    SqliteStatement computed(
        db, QStringLiteral(
                "SELECT 1 FROM sqlite_schema AS t WHERE t.type = 'table' AND"
                " (instr(upper(t.sql), 'CHECK') OR EXISTS (SELECT 1 FROM pragma_table_xinfo(t.name) WHERE hidden >= 2)"
                "  OR EXISTS (SELECT 1 FROM pragma_index_list(t.name) AS i WHERE i.partial"
                "             OR EXISTS (SELECT 1 FROM pragma_index_xinfo(i.name) WHERE cid = -2)))"
                " AND EXISTS (SELECT 1 FROM sqlite_schema AS d WHERE d.tbl_name = t.name AND d.type IN ('table', 'index')"
                "             AND (instr(upper(d.sql), 'NOCASE') OR instr(upper(d.sql), 'LIKE')))"
                " LIMIT 1"));
    return computed.Step();
}

int SchemaVersion(sqlite3* db) {
    SqliteStatement stmt(db, QStringLiteral("PRAGMA schema_version"));
    return stmt.Step() ? sqlite3_column_int(stmt.Get(), 0) : 0;
}

}  // namespace tv
