// The Jet engine: a read-only EngineConnection over a Jet 4.0 file.
//
// Queries run in a private in-memory SQLite database with the register's text rules. A Jet
// table is copied into it the first time a query names it (SQLite reports "no such table";
// the table is loaded and the query run again). Before every query the file's size, change
// time and inode are compared with those last read: when the file has changed, everything is
// read afresh. Writing is refused: the file is never written.
#include "data/jet/JetEngine.h"

#include "data/jet/JetSqliteLoad.h"
#include "data/sqlite/SqliteConnection.h"

#include <QFile>
#include <QSet>
#include <sys/stat.h>

namespace tv {

namespace {

const QString kReadOnly = QStringLiteral("Cannot update. Database or object is read-only");
const QString kNoSuchTable = QStringLiteral("no such table: ");

// What identifies one version of the file on disk.
struct FileStamp {
    qint64 size = -1;
    qint64 modified = 0;  // nanoseconds
    qint64 changed = 0;   // nanoseconds
    quint64 inode = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const QString& path) {
    struct stat st;
    FileStamp s;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.size = st.st_size;
    s.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.inode = st.st_ino;
    return s;
}

// Runs `f`, turning the reader's failures into engine errors.
template <class F>
auto Guard(F f) {
    try {
        return f();
    } catch (const EJetError& e) {
        throw EEngineError(e.Message(), e.Message());
    }
}

class JetConnection : public EngineConnection {
public:
    // Reads the file and its catalog at once, so that a file that is not a readable Jet 4.0
    // database fails the opening. Raises EEngineError naming the file.
    explicit JetConnection(const QString& path) : path_(path) { Reload(); }

    // Runs `sql` over the tables of the file as it is now. Raises EEngineError when the file
    // cannot be read, a table the query names is in neither the file nor the query, or SQLite
    // refuses the command.
    std::unique_ptr<Snapshot> Execute(const QString& sql, const std::vector<BoundParam>& params) override {
        if (!memory_ || StampOf(path_) != stamp_)
            Reload();
        for (;;) {
            try {
                return memory_->Execute(sql, params);
            } catch (const EEngineError& e) {
                if (!LoadMissingTable(e))
                    throw;
            }
        }
    }

    // The file is read-only: every write raises EEngineError and changes nothing.
    void UpdateRow(Snapshot&, int, const std::vector<CellChange>&) override { throw EEngineError(kReadOnly); }
    void InsertRow(Snapshot&, int, const std::vector<CellChange>&) override { throw EEngineError(kReadOnly); }
    void DeleteRow(Snapshot&, int) override { throw EEngineError(kReadOnly); }

private:
    // Reads the file afresh and starts an empty memory database. Raises EEngineError; the
    // connection then holds nothing, and the next query tries again.
    void Reload() {
        loaded_.clear();
        memory_.reset();
        jet_.reset();
        FileStamp stamp = StampOf(path_);
        jet_ = Guard([&] { return std::make_unique<JetDatabase>(path_); });
        auto memory = SqliteConnection::OpenMemory();
        memory->SetReadOnly(true);
        // The copy lives in memory anyway: a large page cache spares SQLite its evictions.
        memory->Exec(QStringLiteral("PRAGMA cache_size = -1000000"));
        memory_ = std::move(memory);
        stamp_ = stamp;
    }

    // When `e` says SQLite has no table that the file has, copies it in and returns true.
    // A table the file lacks too raises the Jet engine's message for it.
    bool LoadMissingTable(const EEngineError& e) {
        const QString& text = e.EngineMessage().isEmpty() ? e.Message() : e.EngineMessage();
        if (!text.startsWith(kNoSuchTable))
            return false;
        QString name = text.mid(kNoSuchTable.size()).trimmed();
        if (name.contains(u'.') || loaded_.contains(name.toCaseFolded()))
            return false;
        if (!jet_->HasTable(name))
            throw EEngineError(QStringLiteral("The Microsoft Jet database engine cannot find the input table or query "
                                              "'%1'.  Make sure it exists and that its name is spelled correctly")
                                   .arg(name),
                               text, e.Sql());
        Guard([&] {
            JetLoadTable(memory_->Handle(), *jet_, jet_->Table(name), name);
            return 0;
        });
        loaded_.insert(name.toCaseFolded());
        return true;
    }

    QString path_;
    FileStamp stamp_;
    std::unique_ptr<JetDatabase> jet_;
    std::unique_ptr<SqliteConnection> memory_;
    QSet<QString> loaded_;
};

}  // namespace

std::unique_ptr<EngineConnection> OpenJetDatabase(const QString& path, int commandTimeoutSeconds) {
    Q_UNUSED(commandTimeoutSeconds);
    return std::make_unique<JetConnection>(path);
}

}  // namespace tv
