#include "data/engine/Engine.h"

#include "core/Format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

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

// The registered engines, in the order registered.
std::vector<EngineEntry>& Registry() {
    static std::vector<EngineEntry> engines;
    return engines;
}

// The registered engines; the program registers the ones it links before it opens anything.
const std::vector<EngineEntry>& Engines() { return Registry(); }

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

// The file `path` names, with every symbolic link in it resolved; `path` itself when it names
// no file (opening it then says so). Resolved once per opening: the engine derives the paths
// of the files it keeps beside the register (journal, log) and the folder it flushes from
// this one, so that they lie beside the file itself and never beside a link to it.
QString ResolvedPath(const QString& path) {
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

// Opens the file at `path` (absolute) with the first engine that recognizes it.
std::unique_ptr<EngineConnection> OpenFileAt(const QString& given, const EngineTimeouts& timeouts) {
    const QString path = ResolvedPath(given);
    const QByteArray head = ReadHead(path);
    for (const EngineEntry& engine : Engines())
        if (engine.recognizes(head)) return engine.open(path, head, timeouts);
    throw EEngineError(Format(QStringLiteral("Unrecognized database format '%s'"), {path}));
}

// A connection that follows its path: when the engine finds that the file it opened is no
// longer the one there, the next command opens the file there now, with whichever engine its
// first bytes name; writes meanwhile raise ERegisterChanged.
class PathConnection : public EngineConnection {
public:
    PathConnection(QString path, EngineTimeouts timeouts) : path_(std::move(path)), timeouts_(timeouts) {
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
    EngineTimeouts timeouts_;
    std::unique_ptr<EngineConnection> engine_;
};

}  // namespace

std::unique_ptr<EngineConnection> OpenDatabase(const QString& fileName, int commandTimeoutSeconds,
                                               int connectionTimeoutSeconds) {
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(fileName));
    return std::make_unique<PathConnection>(path, EngineTimeouts{commandTimeoutSeconds, connectionTimeoutSeconds});
}

void RegisterEngine(const EngineEntry& engine) {
    auto& engines = Registry();
    const bool known = std::any_of(engines.begin(), engines.end(), [&](const EngineEntry& e) {
        return e.recognizes == engine.recognizes && e.open == engine.open;
    });
    if (!known) engines.push_back(engine);
}

bool InitializeEngines() {
    bool ok = true;
    for (const EngineEntry& engine : Engines())
        if (engine.startUp && !engine.startUp()) ok = false;
    return ok;
}

void FinalizeEngines() {
    const auto& engines = Engines();
    for (auto e = engines.rbegin(); e != engines.rend(); ++e)
        if (e->release) e->release();
}

}  // namespace tv
