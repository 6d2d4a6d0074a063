// The Jet 4.0 engine: opens a Jet 4.0 (.mdb) file read-only behind the engine contract.
#pragma once

#include "data/engine/Engine.h"

#include <chrono>

namespace tv {

// Opens `path` (already resolved) as a Jet 4.0 database. A command that runs longer than
// `commandTimeoutSeconds` (0: no limit) fails with "Query timeout expired". Raises
// EEngineError naming the file when it is not a Jet 4.0 file, carries a database password,
// or is damaged.
std::unique_ptr<EngineConnection> OpenJetDatabase(const QString& path, int commandTimeoutSeconds);
// The same with the time-out in milliseconds.
std::unique_ptr<EngineConnection> OpenJetDatabase(const QString& path, std::chrono::milliseconds commandTimeout);

}  // namespace tv
