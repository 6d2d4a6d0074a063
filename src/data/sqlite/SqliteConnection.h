// The SQLite engine: one connection to an SQLite 3 database file behind the engine contract.
//
// Every command runs in a transaction of its own: a write transaction for write-back (taken at
// once, so that another writer's lock is waited for), a read transaction for a query. Once the
// transaction holds its lock, and before anything is read or written, the connection checks:
//   1. The file at the path is still the one it opened, and whole. When another program
//      replaced it, removed it or cut it short, the command raises ERegisterChanged and
//      nothing is read or written.
//   2. Its text rules are those everything stored in the file was built with. While an index
//      of the file orders text by NOCASE (as one made by the sqlite3 shell on a NOCASE column
//      does), or the file keeps values computed with NOCASE or LIKE (NeedsSqliteTextRules),
//      the connection keeps SQLite's own NOCASE and LIKE, so that no index is ever read or
//      written under another rule; otherwise it has the register's rules (SqliteTextRules.h).
//      The schema is looked at again whenever its version changes; a change of rules rolls
//      back and opens the handle afresh before the command runs.
//   3. The command, its waits for locks included, ends within the command time-out; past it
//      a wait gives "database is locked" and a running command "Query timeout expired".
// Either way DISTINCT, ORDER BY, = and LIKE compare text by one rule.
#pragma once

#include "data/engine/Engine.h"
#include "data/sqlite/SqliteFileState.h"
#include "data/sqlite/SqliteStatement.h"

#include <chrono>
#include <memory>

struct sqlite3;

namespace tv {

// A zero time-out waits for no lock and, as a command time-out of 0 means to the data sets,
// sets no limit on how long a command runs.
struct SqliteTimeouts {
    std::chrono::milliseconds command{30000};     // one command, its waits for locks included
    std::chrono::milliseconds connection{15000};  // opening, its wait for a lock included
};

class SqliteConnection : public EngineConnection {
public:
    // Opens the existing database file `path` for reading and writing (never creates one),
    // waiting at most the connection time-out for a lock. A file that is missing, not a
    // database, damaged or cut short raises EEngineError naming the file. A file the process
    // may only read is opened read-only: its results then report that they cannot be changed.
    static std::unique_ptr<SqliteConnection> OpenFile(const QString& path, SqliteTimeouts timeouts);
    // The same with a command time-out in seconds and the default connection time-out.
    static std::unique_ptr<SqliteConnection> OpenFile(const QString& path, int commandTimeoutSeconds);
    // Opens a private in-memory database with the register's text rules. Raises EEngineError.
    static std::unique_ptr<SqliteConnection> OpenMemory();
    ~SqliteConnection() override;

    sqlite3* Handle() const { return db_; }
    // Runs statements that return no rows (DDL, DML) as given, outside the checks above.
    // Raises EEngineError.
    void Exec(const QString& sql);
    // While on, every result reports that its rows cannot be changed.
    void SetReadOnly(bool on) { readOnly_ = on; }
    bool ReadOnly() const { return readOnly_; }
    // How long each later command may take, its waits for locks included.
    // Whether the register's text rules are in force (false: SQLite's own NOCASE and LIKE).
    bool OwnTextRules() const { return ownRules_; }

    std::unique_ptr<Snapshot> Execute(const QString& sql, const std::vector<BoundParam>& params) override;
    void UpdateRow(Snapshot& snapshot, int row, const std::vector<CellChange>& changes) override;
    void InsertRow(Snapshot& snapshot, int row, const std::vector<CellChange>& values) override;
    void DeleteRow(Snapshot& snapshot, int row) override;

private:
    class Command;
    SqliteConnection(QString path, int flags, SqliteTimeouts timeouts);
    // Opens the handle with SQLite's own text rules; raises EEngineError.
    void OpenHandle();
    // Puts the text rules in force: the register's (installed on the open handle) or SQLite's
    // own (a handle opened afresh). Call with no transaction open.
    void UseTextRules(bool own);
    // Raises ERegisterChanged when the file at the path is not the one opened, or (`whole`,
    // while a lock is held) not whole.
    void CheckFile(bool whole) const;
    // Whether the rules in force are the ones the file's contents need (else `own` says which
    // do); looks at the schema again only when its version changed. Inside a transaction.
    bool RulesFit(bool& own);
    // Runs the command and fetches every row, cell by cell, straight into the snapshot.
    std::unique_ptr<Snapshot> Fetch(const QString& sql, const std::vector<BoundParam>& params);
    // The write-backs' work, inside a command's write transaction: each writes the stored row
    // and returns it as it now is (its values and key), leaving the snapshot to the caller.
    struct StoredRow {
        std::vector<SqliteValueCopy> cells;  // the row read back, one value per column
        std::vector<QVariant> values;        // when it could not be read back: the values written
        qint64 key;
        // Appends the row to a snapshot of the same columns, read-back cells as a fetch does.
        Snapshot::RowAppender Appender() const;
    };
    StoredRow UpdateStoredRow(const Snapshot& snapshot, int row, const std::vector<CellChange>& changes);
    StoredRow InsertStoredRow(const Snapshot& snapshot, const std::vector<CellChange>& values);
    void DeleteStoredRow(const Snapshot& snapshot, int row);
    // The result's columns; keyColumn becomes the rowid column's index in them, or -1.
    std::vector<ColumnInfo> DescribeColumns(SqliteStatement& stmt, int& keyColumn) const;
    bool SettleUntypedKinds(SqliteStatement& stmt, std::vector<ColumnInfo>& columns, bool more) const;
    // The stored row with rowid `key`, one value per snapshot column; empty when it is gone.
    std::vector<SqliteValueCopy> ReadStoredRow(const Snapshot& snapshot, qint64 key);
    // The column of `table` that is an alias of its rowid, or empty.
    QString RowidColumn(const QString& table) const;

    static int BusyWait(void* self, int count);
    static int Progress(void* self);

    QString path_;  // empty for a memory database
    int flags_;
    SqliteTimeouts timeouts_;
    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
    bool ownRules_ = false;
    int schemaVersion_ = -1;  // the schema version the rules in force were chosen for
    FileIdentity identity_;   // the file opened
    // The end of the command running now, if one is; past it waits and steps give up.
    std::chrono::steady_clock::time_point deadline_{};
    bool armed_ = false;
    bool limited_ = false;  // whether a running command is interrupted past the end
    bool timedOut_ = false;
    std::chrono::steady_clock::time_point busySince_{};
};

// The SQLite engine for the engine registry.
const EngineEntry& SqliteEngine();

}  // namespace tv
