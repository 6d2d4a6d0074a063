#include "data/sqlite/SqliteConnection.h"

#include "core/Format.h"
#include "data/sqlite/SqliteColumnKind.h"
#include "data/sqlite/SqliteStatement.h"
#include "data/sqlite/SqliteTextRules.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace tv {

namespace {

// Opens `name` with `flags`, installs the text rules; the handle is closed on failure.
sqlite3* OpenHandle(const QString& name, int flags, QString& error) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) rc = InstallTextRules(db);
    if (rc != SQLITE_OK) {
        error = TrimEngineMessage(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    return db;
}

QString ColumnText(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

}  // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::OpenFile(const QString& path, int timeoutSeconds) {
    QString error;
    sqlite3* db = OpenHandle(path, SQLITE_OPEN_READWRITE, error);
    if (!db) throw EEngineError(Format(QStringLiteral("Cannot open database '%s': %s"), {path, error}), error);
    std::unique_ptr<SqliteConnection> c(new SqliteConnection(db));
    sqlite3_busy_timeout(db, std::max(0, timeoutSeconds) * 1000);
    // Reading the schema proves that the file is a database and not damaged at its start.
    try {
        SqliteStatement probe(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        probe.Step();
    } catch (const EEngineError& e) {
        throw EEngineError(Format(QStringLiteral("Cannot open database '%s': %s"), {path, e.Message()}), e.EngineMessage());
    }
    c->readOnly_ = sqlite3_db_readonly(db, "main") == 1;
    return c;
}

std::unique_ptr<SqliteConnection> SqliteConnection::OpenMemory() {
    QString error;
    sqlite3* db = OpenHandle(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    if (!db) throw EEngineError(error, error);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

SqliteConnection::~SqliteConnection() { sqlite3_close_v2(db_); }

void SqliteConnection::Exec(const QString& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString engine = QString::fromUtf8(message ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        throw EEngineError(TrimEngineMessage(engine), engine, sql);
    }
}

QString SqliteConnection::RowidColumn(const QString& table) const {
    QString key;
    int keys = 0;
    SqliteStatement info(db_, QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdentifier(table)));
    while (info.Step()) {
        if (sqlite3_column_int(info.Get(), 5) == 0) continue;
        ++keys;
        if (ColumnText(reinterpret_cast<const char*>(sqlite3_column_text(info.Get(), 2))).compare(u"INTEGER", Qt::CaseInsensitive) == 0)
            key = ColumnText(reinterpret_cast<const char*>(sqlite3_column_text(info.Get(), 1)));
    }
    if (keys != 1) return {};
    // A table made WITHOUT ROWID has no rowid for its key to stand for.
    sqlite3_stmt* probe = nullptr;
    const QByteArray sql = QStringLiteral("SELECT rowid FROM %1").arg(QuoteIdentifier(table)).toUtf8();
    const bool hasRowid = sqlite3_prepare_v2(db_, sql.constData(), -1, &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    return hasRowid ? key : QString();
}

std::vector<ColumnInfo> SqliteConnection::DescribeColumns(SqliteStatement& stmt, int& keyColumn) const {
    sqlite3_stmt* s = stmt.Get();
    const int n = sqlite3_column_count(s);
    std::vector<ColumnInfo> columns(static_cast<size_t>(n));
    keyColumn = -1;
    QString table, rowid;
    bool oneTable = n > 0;
    for (int i = 0; i < n; ++i) {
        ColumnInfo& c = columns[size_t(i)];
        c.name = ColumnText(sqlite3_column_name(s, i));
        c.baseTable = ColumnText(sqlite3_column_table_name(s, i));
        c.baseColumn = ColumnText(sqlite3_column_origin_name(s, i));
        // A column without a declared type takes its kind from its first value that is not
        // null; Unknown until one is seen (see SettleUntypedKinds).
        if (!KindFromDeclaredType(ColumnText(sqlite3_column_decltype(s, i)), c) && sqlite3_column_type(s, i) != SQLITE_NULL)
            c.kind = KindFromStorageClass(sqlite3_column_type(s, i));
        if (c.baseTable.isEmpty()) {
            c.readOnly = true;
            oneTable = false;
            continue;
        }
        int notNull = 0, primaryKey = 0, autoinc = 0;
        sqlite3_table_column_metadata(db_, sqlite3_column_database_name(s, i), sqlite3_column_table_name(s, i),
                                      sqlite3_column_origin_name(s, i), nullptr, nullptr, &notNull, &primaryKey, &autoinc);
        if (autoinc) {
            c.kind = FieldKind::AutoInc;
            c.readOnly = true;
        }
        c.required = notNull && !autoinc;
        if (table.isEmpty()) {
            table = c.baseTable;
            rowid = RowidColumn(table);
        }
        if (c.baseTable != table) oneTable = false;
        if (!rowid.isEmpty() && keyColumn < 0 && c.baseColumn.compare(rowid, Qt::CaseInsensitive) == 0) keyColumn = i;
    }
    if (!oneTable) keyColumn = -1;
    return columns;
}

// Gives each column still of kind Unknown the kind of its first value that is not null, or
// Memo when it has none. When there is such a column, a read-only statement is stepped ahead
// to find the values and then run again from its start; `more` is whether a row is ready.
bool SqliteConnection::SettleUntypedKinds(SqliteStatement& stmt, std::vector<ColumnInfo>& columns, bool more) const {
    std::vector<size_t> open;
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].kind == FieldKind::Unknown) open.push_back(i);
    if (open.empty()) return more;
    sqlite3_stmt* s = stmt.Get();
    const bool lookAhead = more && sqlite3_stmt_readonly(s);
    for (bool row = lookAhead; row && !open.empty(); row = stmt.Step()) {
        std::erase_if(open, [&](size_t i) {
            const int type = sqlite3_column_type(s, int(i));
            if (type == SQLITE_NULL) return false;
            columns[i].kind = KindFromStorageClass(type);
            return true;
        });
    }
    for (size_t i : open) columns[i].kind = FieldKind::Memo;
    if (!lookAhead) return more;
    sqlite3_reset(s);
    return stmt.Step();
}

// Runs the command and fetches every row, cell by cell, straight into the snapshot.
std::unique_ptr<Snapshot> SqliteConnection::Execute(const QString& sql, const std::vector<BoundParam>& params) {
    SqliteStatement stmt(db_, sql);
    stmt.BindAll(params);
    bool more = stmt.Step();
    int key = -1;
    std::vector<ColumnInfo> columns = DescribeColumns(stmt, key);
    more = SettleUntypedKinds(stmt, columns, more);
    auto snapshot = std::make_unique<Snapshot>(std::move(columns));
    if (key >= 0) snapshot->SetBaseTable(snapshot->Columns()[size_t(key)].baseTable);
    snapshot->SetCanModify(key >= 0 && !readOnly_);
    for (; more; more = stmt.Step()) stmt.AppendRowTo(*snapshot, key);
    return snapshot;
}

}  // namespace tv
