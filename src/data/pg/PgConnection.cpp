#include "data/pg/PgConnection.h"

#include "data/pg/PgVirtualTable.h"
#include "data/pg/PgWriteBack.h"
#include "data/sqlite/SqliteConnection.h"
#include "data/sqlite/SqliteResultColumns.h"
#include "data/sqlite/SqliteStatement.h"

#include <QTimeZone>
#include <sqlite3.h>

namespace tv {

namespace {

const QString kNoSuchTable = QStringLiteral("no such table: ");

class PgConnection : public EngineConnection {
public:
    PgConnection(RegisterLink link, EngineTimeouts timeouts)
        : session_(std::move(link), timeouts), memory_(SqliteConnection::OpenMemory()),
          tables_(memory_->Handle(), session_), writer_(session_, tables_) {
        Connect();
    }

    std::unique_ptr<Snapshot> Execute(const QString& sql, const std::vector<BoundParam>& params) override {
        for (int attempt = 0;; ++attempt) {
            try {
                if (!session_.IsOpen()) Connect();
                return Read(sql, params);
            } catch (const EPgConnectionLost&) {
                // A read changes nothing: it is run once more on a new connection.
                if (attempt > 0) throw;
            }
        }
    }

    void UpdateRow(Snapshot& s, int row, const std::vector<CellChange>& changes) override {
        Prepare();
        writer_.Update(s, row, changes);
    }
    void InsertRow(Snapshot& s, int row, const std::vector<CellChange>& values) override {
        Prepare();
        writer_.Insert(s, row, values);
    }
    void DeleteRow(Snapshot& s, int row) override {
        Prepare();
        writer_.Delete(s, row);
    }

private:
    // Connects, with the local time zone for timestamps with a time zone.
    void Connect() {
        tables_.Forget();
        session_.Open();
        try {
            session_.Run(QStringLiteral("SELECT set_config('TimeZone', $1, false)"),
                         {PgParam{QTimeZone::systemTimeZoneId()}});
        } catch (const EPgConnectionLost&) {
            throw;
        } catch (const EEngineError&) {
            // A zone the server does not know: it keeps its own.
        }
    }

    // A write starts from an open session: one found closed was closed by a failure that
    // was already reported, so connecting again sends nothing twice.
    void Prepare() {
        if (!session_.IsOpen()) Connect();
    }

    std::unique_ptr<Snapshot> Read(const QString& sql, const std::vector<BoundParam>& params) {
        PgTransaction tx(session_, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        for (;;) {
            try {
                auto result = Fetch(sql, params);
                tx.Commit();
                return result;
            } catch (const EEngineError& e) {
                if (!DeclareMissingTable(e)) throw;
            }
        }
    }

    std::unique_ptr<Snapshot> Fetch(const QString& sql, const std::vector<BoundParam>& params) {
        try {
            SqliteStatement stmt(memory_->Handle(), sql);
            stmt.BindAll(params);
            bool more = stmt.Step();
            auto snapshot = std::make_unique<Snapshot>(Describe(stmt.Get(), more));
            MarkWritable(*snapshot);
            for (; more; more = stmt.Step()) stmt.AppendRowTo(*snapshot, -1);
            return snapshot;
        } catch (const EEngineError&) {
            tables_.RethrowError();  // the server's own failure, as it was raised
            throw;
        }
    }

    std::vector<ColumnInfo> Describe(sqlite3_stmt* s, bool hasRow) const {
        std::vector<ColumnInfo> columns = DescribeResultColumns(s, hasRow);
        for (ColumnInfo& c : columns) {
            const PgTable* t = tables_.Table(c.baseTable);
            const int at = t ? t->Column(c.baseColumn) : -1;
            if (at < 0) continue;
            const PgColumn& pc = t->columns[size_t(at)];
            c.required = pc.notNull && !pc.serverFilled;
            c.readOnly = c.readOnly || pc.generated || c.kind == FieldKind::AutoInc;
        }
        return columns;
    }

    // A result of one server table's columns can be written back when they hold its primary
    // key; one of every column of a table without a key too, so that a write says why not.
    void MarkWritable(Snapshot& s) const {
        if (s.ColumnCount() == 0) return;
        const QString table = s.Columns()[0].baseTable;
        const PgTable* t = tables_.Table(table);
        if (!t) return;
        std::vector<bool> present(t->columns.size(), false);
        for (const ColumnInfo& c : s.Columns()) {
            const int at = c.baseTable == table ? t->Column(c.baseColumn) : -1;
            if (at < 0) return;
            present[size_t(at)] = true;
        }
        bool writable = true;
        if (t->key.empty()) writable = std::find(present.begin(), present.end(), false) == present.end();
        for (int k : t->key) writable = writable && present[size_t(k)];
        s.SetBaseTable(table);
        s.SetCanModify(writable);
    }

    // When `e` says SQLite has no table `name`, declares it over the server's and returns
    // true; a table the server lacks too raises the server-side message.
    bool DeclareMissingTable(const EEngineError& e) {
        const QString& text = e.EngineMessage().isEmpty() ? e.Message() : e.EngineMessage();
        if (!text.startsWith(kNoSuchTable)) return false;
        const QString name = text.mid(kNoSuchTable.size()).trimmed();
        if (name.contains(u'.') || tables_.Table(name)) return false;
        tables_.Create(name);
        return true;
    }

    PgSession session_;
    std::unique_ptr<SqliteConnection> memory_;
    PgVirtualTables tables_;
    PgWriter writer_;
};

std::unique_ptr<EngineConnection> Open(const QString& path, const QByteArray&, const EngineTimeouts& timeouts) {
    return std::make_unique<PgConnection>(ReadRegisterLink(path), timeouts);
}

}  // namespace

const EngineEntry& PgEngine() {
    static const EngineEntry entry{"PostgreSQL", IsRegisterLink, Open, nullptr, nullptr};
    return entry;
}

}  // namespace tv
