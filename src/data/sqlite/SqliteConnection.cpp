#include "data/sqlite/SqliteConnection.h"

#include "core/Format.h"
#include "data/sqlite/SqliteColumnKind.h"
#include "data/sqlite/SqliteCommand.h"
#include "data/sqlite/SqliteStatement.h"
#include "data/sqlite/SqliteTextRules.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace tv {

using Clock = std::chrono::steady_clock;

namespace {

QString ColumnText(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Raises EEngineError with the connection's message for result code `rc`.
[[noreturn]] void RaiseOpenError(sqlite3* db, int rc) {
    const QString engine = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    throw EEngineError(TrimEngineMessage(engine), engine);
}

// Runs one statement without results on `db`; raises EEngineError.
void RunSql(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) RaiseSqliteError(db, QString::fromLatin1(sql));
}

// Whether `sql` (its first statement) would change the database; false when SQLite refuses
// it (running it then raises the error, after the file's checks).
bool Writes(sqlite3* db, const QString& sql) {
    try {
        SqliteStatement stmt(db, sql);
        return !sqlite3_stmt_readonly(stmt.Get());
    } catch (const EEngineError&) {
        return false;
    }
}

}  // namespace

SqliteConnection::SqliteConnection(QString path, int flags, SqliteTimeouts timeouts)
    : path_(std::move(path)), flags_(flags), timeouts_(timeouts) {}

void SqliteConnection::OpenHandle() {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    ownRules_ = false;
    schemaVersion_ = -1;
    const QString name = path_.isEmpty() ? QStringLiteral(":memory:") : path_;
    const int rc = sqlite3_open_v2(name.toUtf8().constData(), &db_, flags_ | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) RaiseOpenError(db_, rc);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, &SqliteConnection::BusyWait, this);
    sqlite3_progress_handler(db_, 1000, &SqliteConnection::Progress, this);
}

void SqliteConnection::UseTextRules(bool own) {
    if (own == ownRules_) return;
    if (!own) return OpenHandle();  // SQLite's own rules cannot be put back on a handle
    const int rc = InstallTextRules(db_);
    if (rc != SQLITE_OK) RaiseOpenError(db_, rc);
    ownRules_ = true;
}

std::unique_ptr<SqliteConnection> SqliteConnection::OpenFile(const QString& path, SqliteTimeouts timeouts) {
    // The path is kept absolute, with its symbolic links resolved: the file behind it is looked
    // at again before every command, and SQLite puts its journal and log beside that file.
    const QString real = QFileInfo(path).canonicalFilePath();
    std::unique_ptr<SqliteConnection> c(new SqliteConnection(real.isEmpty() ? QFileInfo(path).absoluteFilePath() : real,
                                                             SQLITE_OPEN_READWRITE, timeouts));
    try {
        c->OpenHandle();
        c->identity_ = IdentityOf(c->path_);
        // Reading the schema proves that the file is a database and not damaged at its start.
        Command command(*c, timeouts.connection);
        command.Begin(false);
        command.Run([&] {
            SqliteStatement probe(c->db_, QStringLiteral("SELECT count(*) FROM sqlite_master"));
            probe.Step();
        });
    } catch (const ERegisterChanged&) {
        throw EEngineError(Format(QStringLiteral("Cannot open database '%s': the file is not whole (it is shorter "
                                                 "than its header says, or has no SQLite header)"),
                                  {path}));
    } catch (const EEngineError& e) {
        throw EEngineError(Format(QStringLiteral("Cannot open database '%s': %s"), {path, e.Message()}), e.EngineMessage());
    }
    c->readOnly_ = sqlite3_db_readonly(c->db_, "main") == 1;
    return c;
}

std::unique_ptr<SqliteConnection> SqliteConnection::OpenFile(const QString& path, int commandTimeoutSeconds) {
    SqliteTimeouts timeouts;
    timeouts.command = std::chrono::seconds(std::max(0, commandTimeoutSeconds));
    return OpenFile(path, timeouts);
}

std::unique_ptr<SqliteConnection> SqliteConnection::OpenMemory() {
    std::unique_ptr<SqliteConnection> c(new SqliteConnection({}, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, {}));
    c->OpenHandle();
    c->UseTextRules(true);
    return c;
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

void SqliteConnection::CheckFile(bool whole) const {
    if (path_.isEmpty()) return;
    if (IdentityOf(path_) != identity_ || (whole && !FileIntact(db_))) throw ERegisterChanged(path_);
}

bool SqliteConnection::RulesFit(bool& own) {
    // A memory database holds only what this connection made under its own rules.
    if (path_.isEmpty()) return true;
    const int version = SchemaVersion(db_);
    if (version == schemaVersion_) return true;
    own = !NeedsSqliteTextRules(db_);
    if (own != ownRules_) return false;
    schemaVersion_ = version;
    return true;
}

// Waits for another connection's lock with growing pauses, until the command's time limit
// (or, outside a command, the command time-out counted from the first wait) has passed.
int SqliteConnection::BusyWait(void* self, int count) {
    auto* c = static_cast<SqliteConnection*>(self);
    static constexpr int kPausesMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const Clock::time_point now = Clock::now();
    if (count == 0 && !c->armed_) c->busySince_ = now;
    const Clock::time_point end = c->armed_ ? c->deadline_ : c->busySince_ + c->timeouts_.command;
    if (now >= end) return 0;
    const auto pause = std::chrono::milliseconds(kPausesMs[std::min<size_t>(size_t(count), std::size(kPausesMs) - 1)]);
    sqlite3_sleep(int(std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(pause, end - now)).count()));
    return 1;
}

// Interrupts the running statement once the command's time limit has passed.
int SqliteConnection::Progress(void* self) {
    auto* c = static_cast<SqliteConnection*>(self);
    if (!c->armed_ || !c->limited_ || Clock::now() < c->deadline_) return 0;
    c->timedOut_ = true;
    return 1;
}

SqliteConnection::Command::Command(SqliteConnection& connection, std::chrono::milliseconds limit) : c_(connection) {
    c_.deadline_ = Clock::now() + std::max(limit, std::chrono::milliseconds(0));
    c_.armed_ = true;
    c_.limited_ = limit.count() > 0;
    c_.timedOut_ = false;
}

SqliteConnection::Command::~Command() {
    if (open_) Rollback();
    c_.armed_ = false;
}

// When the file's contents need other text rules than those in force, rolls back, puts them
// in force and begins again.
void SqliteConnection::Command::Begin(bool write) {
    for (int attempt = 0;; ++attempt) {
        bool own = c_.ownRules_;
        bool fit = false;
        try {
            open_ = true;
            // With a rollback journal, SQLite flushes the folder after it deletes the journal at
            // commit only at EXTRA: at FULL, a power loss right after a commit may bring the
            // journal back and undo the commit. (With a log, EXTRA flushes it at each commit as
            // FULL does.) Set outside the transaction, on the handle the write runs on; the
            // schema it may read is waited for within the command's time, as BEGIN's lock is.
            if (write && !c_.path_.isEmpty()) RunSql(c_.db_, "PRAGMA synchronous=EXTRA");
            RunSql(c_.db_, write ? "BEGIN IMMEDIATE" : "BEGIN");
            fit = c_.RulesFit(own);  // reading the schema takes the lock
        } catch (const EEngineError&) {
            // SQLite's own complaint about a file cut short or replaced. Without a lock (one
            // not had in time) the file may be half-way through another writer's commit, so
            // only a damaged file is looked at whole.
            const int code = sqlite3_errcode(c_.db_) & 0xff;
            c_.CheckFile(code == SQLITE_CORRUPT || code == SQLITE_NOTADB);
            throw;
        }
        c_.CheckFile(true);
        if (fit) return;
        Rollback();
        if (attempt == 3) throw EEngineError(QStringLiteral("database schema has changed"));
        c_.UseTextRules(own);
    }
}

void SqliteConnection::Command::Commit() {
    RunSql(c_.db_, "COMMIT");
    open_ = false;
}

void SqliteConnection::Command::Rollback() {
    open_ = false;
    if (!sqlite3_get_autocommit(c_.db_)) sqlite3_exec(c_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteConnection::Command::RaiseTimedOut(const EEngineError& e) const {
    if (!c_.timedOut_ || dynamic_cast<const ERegisterChanged*>(&e)) return;
    throw EEngineError(QStringLiteral("Query timeout expired"), e.EngineMessage(), e.Sql());
}

QString SqliteConnection::RowidColumn(const QString& table) const {
    QString key;
    int keys = 0;
    SqliteStatement info(db_, QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdentifier(table)));
    while (info.Step()) {
        if (sqlite3_column_int(info.Get(), 5) == 0) continue;
        ++keys;
        if (ColumnText(reinterpret_cast<const char*>(sqlite3_column_text(info.Get(), 2)))
                .compare(u"INTEGER", Qt::CaseInsensitive) == 0)
            key = ColumnText(reinterpret_cast<const char*>(sqlite3_column_text(info.Get(), 1)));
    }
    if (keys != 1) return {};
    // A table made WITHOUT ROWID has no rowid for its key to stand for.
    try {
        SqliteStatement probe(db_, QStringLiteral("SELECT rowid FROM %1").arg(QuoteIdentifier(table)));
    } catch (const EEngineError&) {
        return {};
    }
    return key;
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

// Runs the command in a transaction of its own (see the checks in the header).
std::unique_ptr<Snapshot> SqliteConnection::Execute(const QString& sql, const std::vector<BoundParam>& params) {
    Command command(*this, timeouts_.command);
    command.Begin(Writes(db_, sql));
    return command.Run([&] { return Fetch(sql, params); });
}

std::unique_ptr<Snapshot> SqliteConnection::Fetch(const QString& sql, const std::vector<BoundParam>& params) {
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
