#include "data/engine/Engine.h"

#include "core/Format.h"
#include "data/jet/JetEngine.h"
#include "data/sqlite/SqliteConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace tv {

EEngineError::EEngineError(QString message, QString engineMessage, QString sql)
    : Exception(std::move(message), __builtin_return_address(0)),
      engineMessage_(std::move(engineMessage)),
      sql_(std::move(sql)) {}

ERegisterChanged::ERegisterChanged(const QString& path)
    : EEngineError(Format(QStringLiteral("The database file '%s' changed on disk: another program replaced, removed or "
                                         "cut short the file since it was opened. Nothing was written; a reload shows "
                                         "the file there now"),
                          {path})) {}

namespace {

enum class FileFormat { Unknown, Sqlite3, Jet3, Jet4, Ace };

// The database format named by a file's first bytes.
FileFormat FormatOf(const QByteArray& head) {
    if (head.startsWith(QByteArray("SQLite format 3\0", 16))) return FileFormat::Sqlite3;
    if (head.size() < 0x15 || !head.startsWith(QByteArray("\x00\x01\x00\x00", 4))) return FileFormat::Unknown;
    const QByteArray name = head.mid(4, 15);
    if (name == "Standard ACE DB") return FileFormat::Ace;
    if (name != "Standard Jet DB") return FileFormat::Unknown;
    switch (head[0x14]) {
    case 0: return FileFormat::Jet3;
    case 1: return FileFormat::Jet4;
    default: return FileFormat::Ace;
    }
}

// The first bytes of the file at `path`; raises EEngineError naming it when it cannot be read.
QByteArray ReadHead(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) throw EEngineError(Format(QStringLiteral("Could not find file '%s'"), {path}));
    if (info.isDir()) throw EEngineError(Format(QStringLiteral("'%s' is a directory, not a database file"), {path}));
    // A pipe or device would block the read below or never end; a database is a plain file.
    if (!info.isFile()) throw EEngineError(Format(QStringLiteral("'%s' is not a database file"), {path}));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EEngineError(Format(QStringLiteral("Cannot open file '%s': %s"), {path, file.errorString()}));
    return file.read(64);
}

struct Timeouts {
    int command;
    int connection;
};

// Opens the file at `path` (already resolved) with the engine its first bytes name.
std::unique_ptr<EngineConnection> OpenFileAt(const QString& path, Timeouts t) {
    switch (FormatOf(ReadHead(path))) {
    case FileFormat::Sqlite3: {
        SqliteTimeouts timeouts;
        timeouts.command = std::chrono::seconds(std::max(0, t.command));
        timeouts.connection = std::chrono::seconds(std::max(0, t.connection));
        return SqliteConnection::OpenFile(path, timeouts);
    }
    case FileFormat::Jet4: return OpenJetDatabase(path, t.command);
    case FileFormat::Jet3:
        throw EEngineError(Format(QStringLiteral("Unsupported database format '%s': Jet 3 files are not supported"), {path}));
    case FileFormat::Ace:
        throw EEngineError(Format(QStringLiteral("Unsupported database format '%s': Access 2007 and later files are not supported"), {path}));
    case FileFormat::Unknown: break;
    }
    throw EEngineError(Format(QStringLiteral("Unrecognized database format '%s'"), {path}));
}

// A connection that follows its path: when the engine finds that the file it opened is no
// longer the one there, the next command opens the file there now, with whichever engine its
// first bytes name; writes meanwhile raise ERegisterChanged.
class PathConnection : public EngineConnection {
public:
    PathConnection(QString path, Timeouts timeouts) : path_(std::move(path)), timeouts_(timeouts) {
        engine_ = OpenFileAt(path_, timeouts_);
    }

    // Runs the command on the file at the path; opens that file first when the one opened
    // has gone. A failed opening raises its error and is tried again at the next command.
    std::unique_ptr<Snapshot> Execute(const QString& sql, const std::vector<BoundParam>& params) override {
        if (!engine_) engine_ = OpenFileAt(path_, timeouts_);
        try {
            return engine_->Execute(sql, params);
        } catch (const ERegisterChanged&) {
            engine_.reset();
            engine_ = OpenFileAt(path_, timeouts_);
            return engine_->Execute(sql, params);
        }
    }
    void UpdateRow(Snapshot& snapshot, int row, const std::vector<CellChange>& changes) override {
        Engine().UpdateRow(snapshot, row, changes);
    }
    void InsertRow(Snapshot& snapshot, int row, const std::vector<CellChange>& values) override {
        Engine().InsertRow(snapshot, row, values);
    }
    void DeleteRow(Snapshot& snapshot, int row) override { Engine().DeleteRow(snapshot, row); }

private:
    // The engine the snapshot's rows came from; raises ERegisterChanged when it was let go.
    EngineConnection& Engine() {
        if (!engine_) throw ERegisterChanged(path_);
        return *engine_;
    }

    QString path_;
    Timeouts timeouts_;
    std::unique_ptr<EngineConnection> engine_;
};

}  // namespace

std::unique_ptr<EngineConnection> OpenDatabase(const QString& fileName, int commandTimeoutSeconds,
                                               int connectionTimeoutSeconds) {
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(fileName));
    return std::make_unique<PathConnection>(path, Timeouts{commandTimeoutSeconds, connectionTimeoutSeconds});
}

bool InitializeEngines() { return sqlite3_initialize() == SQLITE_OK; }

void FinalizeEngines() { sqlite3_shutdown(); }

}  // namespace tv
