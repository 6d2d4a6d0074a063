// The data engine contract: what the data sets need of whatever stores the register.
//
// An engine connection opens one database file, runs text commands with bound parameters and
// returns each result as a Snapshot fetched whole; it writes one changed, inserted or deleted
// row back at once. Every call is synchronous and raises EEngineError on failure, leaving the
// snapshot exactly as it was.
#pragma once

#include "core/Exception.h"
#include "data/engine/Snapshot.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

namespace tv {

// A failure reported by a data engine. Message() is what the user sees (already without
// trailing blanks, control characters and full stops); EngineMessage() is the engine's own
// text and Sql() the command that failed, if any.
class EEngineError : public Exception {
public:
    __attribute__((noinline)) explicit EEngineError(QString message, QString engineMessage = {}, QString sql = {});
    const char* ClassName() const override { return "EOleException"; }
    const QString& EngineMessage() const { return engineMessage_; }
    const QString& Sql() const { return sql_; }

private:
    QString engineMessage_;
    QString sql_;
};

// The file an engine connection opened is no longer the one at its path: another program
// replaced it (saved a copy and renamed it over), removed it or truncated it. Nothing was run
// or written; the next command opens whatever file is at the path now.
class ERegisterChanged : public EEngineError {
public:
    __attribute__((noinline)) explicit ERegisterChanged(const QString& path);
};

// A command parameter: its name (empty for a positional "?") and its value.
struct BoundParam {
    QString name;
    QVariant value;
};

// One cell of a row change: the column's index in the snapshot and its new value.
using CellChange = std::pair<int, QVariant>;

class EngineConnection {
public:
    virtual ~EngineConnection() = default;

    // Runs a text command. Markers ":name" and "?" in the text are bound, in order of
    // appearance, to params. Returns the whole result. Raises EEngineError.
    virtual std::unique_ptr<Snapshot> Execute(const QString& sql, const std::vector<BoundParam>& params) = 0;

    // Writes the changed cells of snapshot row `row` to the stored row it came from, then
    // stores them in the snapshot. Optimistic: fails, changing nothing, when the stored row
    // was changed or deleted since it was read. Raises EEngineError.
    virtual void UpdateRow(Snapshot& snapshot, int row, const std::vector<CellChange>& changes) = 0;
    // Adds a stored row with the given cells and inserts it into the snapshot at `row`, with the
    // values the engine filled in (key, counters, defaults). Raises EEngineError.
    virtual void InsertRow(Snapshot& snapshot, int row, const std::vector<CellChange>& values) = 0;
    // Deletes the stored row behind snapshot row `row`, then removes it from the snapshot.
    // Optimistic like UpdateRow. Raises EEngineError.
    virtual void DeleteRow(Snapshot& snapshot, int row) = 0;
};

// How long an engine may take: a command, its waits for locks included, and the opening.
struct EngineTimeouts {
    int commandSeconds = 30;
    int connectionSeconds = 15;
};

// An engine as the registry knows it. The contract names no engine: each engine describes
// itself with one of these, and the list of engines the program has registers them.
struct EngineEntry {
    const char* name;
    // Whether `head`, the file's first 64 bytes (fewer for a shorter file), is in this
    // engine's family of formats; the opener may still refuse a version it does not read.
    bool (*recognizes)(const QByteArray& head);
    // Opens `path` (already resolved) whose first bytes are `head`, one that `recognizes`
    // accepted. Raises EEngineError naming the file.
    std::unique_ptr<EngineConnection> (*open)(const QString& path, const QByteArray& head, const EngineTimeouts& timeouts);
    // The engine's library start-up (true when it succeeded) and release; either may be null.
    bool (*startUp)();
    void (*release)();
};

// Adds an engine to the registry; files are offered to the engines in the order added, and an
// engine added twice counts once. The registry names no engine: the program registers the ones
// it links (app/LinkedEngines.h) before it opens a database.
void RegisterEngine(const EngineEntry& engine);

// Opens the database file `fileName`, resolved against the current directory now. The engine
// is chosen by the file's first bytes (see EngineEntry); a file no engine recognizes raises
// EEngineError naming it. A command, its waits for locks included, fails after
// `commandTimeoutSeconds`; opening waits at most `connectionTimeoutSeconds` for a lock.
// The connection follows the path: when the file there is replaced, removed or truncated, a
// write raises ERegisterChanged and the next command opens the file there then (or raises
// the error that opening gives).
std::unique_ptr<EngineConnection> OpenDatabase(const QString& fileName, int commandTimeoutSeconds = 30,
                                               int connectionTimeoutSeconds = 15);

// Library start-up of every registered engine; true when every start-up succeeded. Release: each engine's, in reverse order.
bool InitializeEngines();
void FinalizeEngines();

}  // namespace tv
