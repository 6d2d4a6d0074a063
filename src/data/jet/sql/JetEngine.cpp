// The Jet engine: an EngineConnection over a Jet 4.0 file.
//
// Queries run in a private in-memory SQLite database with the register's text rules, over
// virtual tables that read the Jet file's pages as SQLite steps (JetVirtualTable.h). A Jet
// table's virtual table is made the first time a query names it (SQLite reports "no such
// table"; the table is declared and the query run again). A query holds the file's shared
// lock while it reads (JetReadLock.h); under it the file's stamp is compared with the one last
// read: when the file has changed, the page cache and the catalog are dropped and read afresh,
// and when it is another file, gone or shorter, the query raises ERegisterChanged. A command
// that runs longer than the command time-out is stopped and fails. Rows of a plain scan of one
// table are written back in place, one transaction each (JetWriteBack.h).
#include "data/jet/sql/JetEngine.h"

#include "data/jet/sql/JetQuery.h"
#include "data/jet/write/JetReadLock.h"
#include "data/jet/sql/JetVirtualTable.h"
#include "data/jet/sql/JetWriteBack.h"
#include "data/sqlite/SqliteConnection.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
#include <sqlite3.h>

namespace tv {

namespace {

const QString kNoSuchTable = QStringLiteral("no such table: ");
const QString kTimeout = QStringLiteral("Query timeout expired");
// How many SQLite instructions run between two looks at the clock.
constexpr int kInstructionsPerCheck = 1000;

// Runs `f`, turning the reader's failures into engine errors.
template <class F>
auto AsEngineError(F f) {
    try {
        return f();
    } catch (const EJetError& e) {
        throw EEngineError(e.Message(), e.Message());
    }
}

class JetConnection : public EngineConnection {
public:
    // Reads the file's header and catalog at once, so that a file that is not a readable Jet
    // 4.0 database fails the opening. Raises EEngineError naming the file.
    JetConnection(const QString& path, std::chrono::milliseconds timeout) : path_(path), timeout_(timeout) { Lock(); }

    // Runs `sql` over the tables of the file as it is now. Raises EEngineError when the file
    // cannot be read, a table the query names is in neither the file nor the query, SQLite
    // refuses the command, or it runs longer than the command time-out.
    std::unique_ptr<Snapshot> Execute(const QString& sql, const std::vector<BoundParam>& params) override {
        auto lock = Lock();
        for (;;) {
            try {
                auto result = RunTimed(sql, params);
                // A plain scan of one table names it as its base table: its rows can be written.
                result->SetCanModify(!result->BaseTable().isEmpty());
                return result;
            } catch (const EEngineError& e) {
                if (!LoadMissingTable(e)) throw;
            }
        }
    }

    // Each write is one transaction on the file under its lock (JetWriteBack.h). Raises
    // EEngineError, leaving the file and the snapshot as they were.
    void UpdateRow(Snapshot& s, int row, const std::vector<CellChange>& changes) override {
        JetUpdateSnapshotRow({path_, timeout_, stamp_}, s, row, changes);
    }
    void InsertRow(Snapshot& s, int row, const std::vector<CellChange>& values) override {
        JetInsertSnapshotRow({path_, timeout_, stamp_}, s, row, values);
    }
    void DeleteRow(Snapshot& s, int row) override { JetDeleteSnapshotRow({path_, timeout_, stamp_}, s, row); }

private:
    // Takes the file's read lock, reading the file afresh when it changed since last read.
    // Raises ERegisterChanged when it is not the file last read, or shorter.
    std::unique_ptr<JetReadLock> Lock() {
        auto lock = AsEngineError([&] { return std::make_unique<JetReadLock>(path_, timeout_); });
        if (stamp_.size >= 0 && (!lock->Stamp().SameFile(stamp_) || lock->Stamp().size < stamp_.size))
            throw ERegisterChanged(path_);
        if (!memory_ || lock->Stamp() != stamp_) {
            Reload(lock->Stamp());
            if (!lock->AtPath()) throw ERegisterChanged(path_);
        }
        return lock;
    }

    // Opens the file afresh (an empty page cache, the catalog read again) and starts an empty
    // memory database. Raises EEngineError; the connection then holds nothing, and the next
    // query tries again.
    void Reload(const JetFileStamp& stamp) {
        loaded_.clear();
        memory_.reset();
        tables_.reset();
        jet_.reset();
        jet_ = AsEngineError([&] { return std::make_unique<JetDatabase>(path_); });
        auto memory = SqliteConnection::OpenMemory();
        tables_ = std::make_unique<JetVirtualTables>(memory->Handle(), *jet_);
        memory_ = std::move(memory);
        stamp_ = stamp;
    }

    // Runs the command under the command time-out: SQLite is interrupted once it has passed,
    // and the failure then carries the time-out's message.
    std::unique_ptr<Snapshot> RunTimed(const QString& sql, const std::vector<BoundParam>& params) {
        // Installed for this command only, whatever leaves it.
        struct Watch {
            sqlite3* db;
            QDeadlineTimer deadline;
            bool expired = false;
            Watch(sqlite3* d, QDeadlineTimer t) : db(d), deadline(t) {
                sqlite3_progress_handler(db, kInstructionsPerCheck, &Check, this);
            }
            ~Watch() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
            static int Check(void* p) {
                auto* w = static_cast<Watch*>(p);
                w->expired = w->deadline.hasExpired();
                return int(w->expired);
            }
        } watch(memory_->Handle(),
                timeout_.count() > 0 ? QDeadlineTimer(timeout_) : QDeadlineTimer(QDeadlineTimer::Forever));
        try {
            return JetRunQuery(watch.db, *tables_, sql, params);
        } catch (const EEngineError& e) {
            if (watch.expired) throw EEngineError(kTimeout, e.EngineMessage(), e.Sql());
            throw;
        }
    }

    // When `e` says SQLite has no table that the file has, declares it and returns true.
    // A table the file lacks too raises the Jet engine's message for it.
    bool LoadMissingTable(const EEngineError& e) {
        const QString& text = e.EngineMessage().isEmpty() ? e.Message() : e.EngineMessage();
        if (!text.startsWith(kNoSuchTable)) return false;
        QString name = text.mid(kNoSuchTable.size()).trimmed();
        if (name.contains(u'.') || loaded_.contains(name.toCaseFolded())) return false;
        if (!jet_->HasTable(name))
            throw EEngineError(QStringLiteral("The Microsoft Jet database engine cannot find the input table or query "
                                              "'%1'.  Make sure it exists and that its name is spelled correctly")
                                   .arg(name),
                               text, e.Sql());
        AsEngineError([&] {
            tables_->Create(name);
            return 0;
        });
        loaded_.insert(name.toCaseFolded());
        return true;
    }

    QString path_;
    std::chrono::milliseconds timeout_;
    JetFileStamp stamp_;
    std::unique_ptr<JetDatabase> jet_;
    std::unique_ptr<JetVirtualTables> tables_;
    std::unique_ptr<SqliteConnection> memory_;  // closed before tables_ and jet_ go
    QSet<QString> loaded_;
};

}  // namespace

std::unique_ptr<EngineConnection> OpenJetDatabase(const QString& path, std::chrono::milliseconds commandTimeout) {
    return std::make_unique<JetConnection>(path, commandTimeout);
}

std::unique_ptr<EngineConnection> OpenJetDatabase(const QString& path, int commandTimeoutSeconds) {
    return OpenJetDatabase(path, std::chrono::milliseconds(qint64(std::max(0, commandTimeoutSeconds)) * 1000));
}

}  // namespace tv
