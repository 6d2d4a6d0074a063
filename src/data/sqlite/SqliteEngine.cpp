// The SQLite engine as the engine registry knows it.
#include "data/sqlite/SqliteConnection.h"

#include <sqlite3.h>

namespace tv {

namespace {

// The length is given so that the header's closing zero byte counts too: all 16 bytes must match,
// and a shorter head is refused.
bool IsSqlite3(const QByteArray& head) { return head.startsWith(QByteArray("SQLite format 3\0", 16)); }

std::unique_ptr<EngineConnection> Open(const QString& path, const QByteArray&, const EngineTimeouts& t) {
    SqliteTimeouts timeouts;
    // A negative number of seconds becomes 0: -5 gives 0.
    timeouts.command = std::chrono::seconds(std::max(0, t.commandSeconds));
    timeouts.connection = std::chrono::seconds(std::max(0, t.connectionSeconds));
    return SqliteConnection::OpenFile(path, timeouts);
}

bool StartUp() { return sqlite3_initialize() == SQLITE_OK; }

void Release() { sqlite3_shutdown(); }

}  // namespace

const EngineEntry& SqliteEngine() {
    // Built on the first call; later calls return the same entry.
    static const EngineEntry entry{"SQLite 3", IsSqlite3, Open, StartUp, Release};
    return entry;
}

}  // namespace tv
