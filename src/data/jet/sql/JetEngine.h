// The Jet 4.0 engine: a Jet 4.0 (.mdb) file behind the engine contract, read from its pages
// as queries need them and written in place (JetWriteBack.h).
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
