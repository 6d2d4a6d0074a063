// Write-back of one row at a time: each change is one statement, found by the row's key and
// guarded by the values the row had when it was read (optimistic; no lock is held meanwhile).
#include "data/sqlite/SqliteConnection.h"

#include "core/StoredText.h"
#include "data/engine/WriteRefusals.h"
#include "data/sqlite/SqliteCommand.h"
#include "data/sqlite/SqliteDates.h"
#include "data/sqlite/SqliteStatement.h"

#include <QStringList>
#include <map>
#include <sqlite3.h>

namespace tv {

namespace {

// The snapshot column that holds the row key.
int KeyColumn(const Snapshot& s, sqlite3* db) {
    for (int i = 0; i < s.ColumnCount(); ++i) {
        int pk = 0;
        const ColumnInfo& c = s.Columns()[size_t(i)];
        if (sqlite3_table_column_metadata(db, nullptr, s.BaseTable().toUtf8().constData(), c.baseColumn.toUtf8().constData(),
                                          nullptr, nullptr, nullptr, &pk, nullptr) == SQLITE_OK &&
            pk)
            return i;
    }
    return -1;
}

void RequireModifiable(const Snapshot& s) {
    if (!s.CanModify()) throw EEngineError(kWriteNotSupported);
}

// "key = ? AND +c1 IS ? AND ...": the stored row exactly as it was read.
struct UnchangedRowCondition {
    QString sql;
    std::vector<QVariant> binds;
};

// The guard term of one column, with the value to bind in `bind` (none for null). The value
// is bound in the storage class it was read in, with its very bytes (text that is not valid
// UTF-8 too: see core/StoredText.h), and compared without any conversion: "+column" has no
// affinity, so neither side is turned into a number or text first, and COLLATE BINARY makes
// text compare byte for byte; numbers, which compare by value across whole numbers and
// fractions, also compare their storage class. A row nobody changed always matches, whatever
// its stored forms.
QString GuardTerm(const ColumnInfo& column, const StoredValue& v, QVariant& bind) {
    const QString col = QuoteIdentifier(column.baseColumn);
    switch (v.type) {
    case StoredValue::DateSlot: bind = QString::fromLatin1(StoredDateText(column.kind, v.integer)); break;
    case StoredValue::Null: bind = QVariant(); return col + QStringLiteral(" IS NULL");
    case StoredValue::Integer:
        bind = qlonglong(v.integer);
        return QStringLiteral("(typeof(%1) = 'integer' AND +%1 IS ?)").arg(col);
    case StoredValue::Real: bind = v.real; return QStringLiteral("(typeof(%1) = 'real' AND +%1 IS ?)").arg(col);
    // Empty text and bytes are bound as empty values, never as null.
    case StoredValue::Text: bind = v.bytes.isEmpty() ? QStringLiteral("") : TextFromBytes(v.bytes); break;
    case StoredValue::Blob: bind = v.bytes.isEmpty() ? QByteArray("", 0) : v.bytes; break;
    }
    return QStringLiteral("+%1 IS ? COLLATE BINARY").arg(col);
}

UnchangedRowCondition RowGuard(const Snapshot& s, int row, int keyColumn) {
    UnchangedRowCondition g;
    g.sql = QuoteIdentifier(s.Columns()[size_t(keyColumn)].baseColumn) + QStringLiteral(" = ?");
    g.binds.push_back(s.RowKey(row));
    for (int i = 0; i < s.ColumnCount(); ++i) {
        QVariant bind;
        g.sql += QStringLiteral(" AND ") + GuardTerm(s.Columns()[size_t(i)], s.Stored(row, i), bind);
        if (bind.isValid()) g.binds.push_back(bind);
    }
    return g;
}

// Binds values in order from index 1 on, then runs the statement; returns the rows changed.
int Run(sqlite3* db, SqliteStatement& stmt, const std::vector<QVariant>& values) {
    for (size_t i = 0; i < values.size(); ++i) stmt.Bind(int(i) + 1, values[i]);
    stmt.Step();
    return sqlite3_changes(db);
}

// The row's values with the changes applied (last change of a column wins).
std::vector<QVariant> Applied(const Snapshot& s, int row, const std::vector<CellChange>& changes) {
    std::vector<QVariant> values(size_t(s.ColumnCount()));
    if (row >= 0)
        for (int i = 0; i < s.ColumnCount(); ++i) values[size_t(i)] = s.Value(row, i);
    for (const CellChange& c : changes) values[size_t(c.first)] = c.second;
    return values;
}

// Column index -> new value, in column order, so each column is written once.
std::map<int, QVariant> ChangedColumns(const Snapshot& s, const std::vector<CellChange>& changes) {
    std::map<int, QVariant> out;
    for (const CellChange& c : changes) {
        if (c.first < 0 || c.first >= s.ColumnCount()) throw EEngineError(QStringLiteral("Column index out of range"));
        out[c.first] = c.second;
    }
    return out;
}

}  // namespace

Snapshot::RowAppender SqliteConnection::StoredRow::Appender() const {
    return [this](Snapshot& s) {
        if (cells.empty()) {
            for (size_t i = 0; i < std::min(values.size(), s.Columns().size()); ++i) s.AppendValue(values[i]);
            return;
        }
        for (size_t i = 0; i < cells.size(); ++i) AppendSqliteValue(s, s.Columns()[i].kind, cells[i].get());
    };
}

std::vector<SqliteValueCopy> SqliteConnection::ReadStoredRow(const Snapshot& snapshot, qint64 key) {
    QStringList cols;
    for (const ColumnInfo& c : snapshot.Columns()) cols << QuoteIdentifier(c.baseColumn);
    const int keyColumn = KeyColumn(snapshot, db_);
    if (keyColumn < 0) return {};
    try {
        SqliteStatement stmt(db_, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                      .arg(cols.join(u", "), QuoteIdentifier(snapshot.BaseTable()),
                                           QuoteIdentifier(snapshot.Columns()[size_t(keyColumn)].baseColumn)));
        stmt.Bind(1, key);
        if (!stmt.Step()) return {};
        std::vector<SqliteValueCopy> cells;
        for (int i = 0; i < snapshot.ColumnCount(); ++i) {
            cells.emplace_back(sqlite3_value_dup(sqlite3_column_value(stmt.Get(), i)));
            if (!cells.back()) return {};  // out of memory: as if not read back
        }
        return cells;
    } catch (const EEngineError&) {
        return {};  // the write itself succeeded; the snapshot then keeps the values as written
    }
}

// Each write-back is one command: a write transaction of its own, after the file's checks.
// The snapshot takes the stored row only once the transaction has committed, so that a
// failed commit (a reader's lock held past the time-out) leaves it as it was read.
void SqliteConnection::UpdateRow(Snapshot& snapshot, int row, const std::vector<CellChange>& changes) {
    RequireModifiable(snapshot);
    if (ChangedColumns(snapshot, changes).empty()) return;
    Command command(*this, timeouts_.command);
    command.Begin(true);
    const StoredRow stored = command.Run([&] { return UpdateStoredRow(snapshot, row, changes); });
    if (stored.key == snapshot.RowKey(row)) {
        snapshot.ReplaceRow(row, stored.Appender());
    } else {
        snapshot.RemoveRow(row);
        snapshot.InsertRow(row, stored.Appender(), stored.key);
    }
}

void SqliteConnection::InsertRow(Snapshot& snapshot, int row, const std::vector<CellChange>& values) {
    RequireModifiable(snapshot);
    Command command(*this, timeouts_.command);
    command.Begin(true);
    const StoredRow stored = command.Run([&] { return InsertStoredRow(snapshot, values); });
    snapshot.InsertRow(std::clamp(row, 0, snapshot.RowCount()), stored.Appender(), stored.key);
}

void SqliteConnection::DeleteRow(Snapshot& snapshot, int row) {
    RequireModifiable(snapshot);
    Command command(*this, timeouts_.command);
    command.Begin(true);
    command.Run([&] { DeleteStoredRow(snapshot, row); });
    snapshot.RemoveRow(row);
}

// UPDATE of the changed columns only, guarded by the whole row as read.
SqliteConnection::StoredRow SqliteConnection::UpdateStoredRow(const Snapshot& snapshot, int row,
                                                              const std::vector<CellChange>& changes) {
    const std::map<int, QVariant> changed = ChangedColumns(snapshot, changes);
    const int keyColumn = KeyColumn(snapshot, db_);
    if (keyColumn < 0) throw EEngineError(kWriteNotSupported);
    QStringList sets;
    std::vector<QVariant> binds;
    for (const auto& [col, value] : changed) {
        sets << QuoteIdentifier(snapshot.Columns()[size_t(col)].baseColumn) + QStringLiteral(" = ?");
        binds.push_back(value);
    }
    const UnchangedRowCondition guard = RowGuard(snapshot, row, keyColumn);
    binds.insert(binds.end(), guard.binds.begin(), guard.binds.end());
    SqliteStatement stmt(
        db_,
        QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(QuoteIdentifier(snapshot.BaseTable()), sets.join(u", "), guard.sql));
    if (Run(db_, stmt, binds) == 0) throw EEngineError(kRowChangedForUpdate);
    qint64 key = snapshot.RowKey(row);
    const auto keyChange = changed.find(keyColumn);
    if (keyChange != changed.end()) key = keyChange->second.toLongLong();
    StoredRow stored{ReadStoredRow(snapshot, key), {}, key};
    if (stored.cells.empty()) stored.values = Applied(snapshot, row, changes);
    return stored;
}

// INSERT of the given columns only; the stored row is read back for the engine-filled values.
SqliteConnection::StoredRow SqliteConnection::InsertStoredRow(const Snapshot& snapshot,
                                                              const std::vector<CellChange>& values) {
    const std::map<int, QVariant> given = ChangedColumns(snapshot, values);
    QStringList cols, marks;
    std::vector<QVariant> binds;
    for (const auto& [col, value] : given) {
        cols << QuoteIdentifier(snapshot.Columns()[size_t(col)].baseColumn);
        marks << QStringLiteral("?");
        binds.push_back(value);
    }
    const QString table = QuoteIdentifier(snapshot.BaseTable());
    const QString sql =
        cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                       : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, cols.join(u", "), marks.join(u", "));
    SqliteStatement stmt(db_, sql);
    Run(db_, stmt, binds);
    const qint64 key = sqlite3_last_insert_rowid(db_);
    StoredRow stored{ReadStoredRow(snapshot, key), {}, key};
    if (stored.cells.empty()) stored.values = Applied(snapshot, -1, values);
    return stored;
}

// DELETE guarded by the whole row as read.
void SqliteConnection::DeleteStoredRow(const Snapshot& snapshot, int row) {
    const int keyColumn = KeyColumn(snapshot, db_);
    if (keyColumn < 0) throw EEngineError(kWriteNotSupported);
    const UnchangedRowCondition guard = RowGuard(snapshot, row, keyColumn);
    SqliteStatement stmt(db_,
                         QStringLiteral("DELETE FROM %1 WHERE %2").arg(QuoteIdentifier(snapshot.BaseTable()), guard.sql));
    if (Run(db_, stmt, guard.binds) == 0) throw EEngineError(kRowChangedForDelete);
}

}  // namespace tv
