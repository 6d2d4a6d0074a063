// The SQLite engine: one connection to an SQLite 3 database file behind the engine contract.
#pragma once

#include "data/engine/Engine.h"

#include <memory>

struct sqlite3;

namespace tv {

class SqliteStatement;

class SqliteConnection : public EngineConnection {
public:
    // Opens the existing database file `path` for reading and writing (never creates one).
    // A locked database is waited for up to timeoutSeconds. A file that is missing, not a
    // database or damaged raises EEngineError naming the file. A file the process may only
    // read is opened read-only: its results then report that they cannot be changed.
    static std::unique_ptr<SqliteConnection> OpenFile(const QString& path, int timeoutSeconds);
    // Opens a private in-memory database with the same text rules. Raises EEngineError.
    static std::unique_ptr<SqliteConnection> OpenMemory();
    ~SqliteConnection() override;

    sqlite3* Handle() const { return db_; }
    // Runs statements that return no rows (DDL, DML). Raises EEngineError.
    void Exec(const QString& sql);
    // While on, every result reports that its rows cannot be changed.
    void SetReadOnly(bool on) { readOnly_ = on; }
    bool ReadOnly() const { return readOnly_; }

    std::unique_ptr<Snapshot> Execute(const QString& sql, const std::vector<BoundParam>& params) override;
    void UpdateRow(Snapshot& snapshot, int row, const std::vector<CellChange>& changes) override;
    void InsertRow(Snapshot& snapshot, int row, const std::vector<CellChange>& values) override;
    void DeleteRow(Snapshot& snapshot, int row) override;

private:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    // The result's columns; keyColumn becomes the rowid column's index in them, or -1.
    std::vector<ColumnInfo> DescribeColumns(SqliteStatement& stmt, int& keyColumn) const;
    bool SettleUntypedKinds(SqliteStatement& stmt, std::vector<ColumnInfo>& columns, bool more) const;
    // The stored row with rowid `key`, one value per snapshot column; empty when it is gone.
    std::vector<QVariant> ReadStoredRow(const Snapshot& snapshot, qint64 key);
    // The column of `table` that is an alias of its rowid, or empty.
    QString RowidColumn(const QString& table) const;

    sqlite3* db_;
    bool readOnly_ = false;
};

}  // namespace tv
