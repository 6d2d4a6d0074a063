// The Jet engine: a Jet 4.0 or Jet 3 (Access 97) .mdb file behind the engine contract, read
// from its pages as queries need them and written in place (JetWriteBack.h); a write the
// writer cannot make (a table in a relationship, a text column in a sort order it does not
// know, ...) fails with the reason.
#pragma once

#include "data/engine/Engine.h"

#include <chrono>

namespace tv {

// Opens `path` (already resolved) as a Jet database. A command that runs longer than
// `commandTimeoutSeconds` (0: no limit) fails with "Query timeout expired". Raises
// EEngineError naming the file when it is not a Jet 3 or Jet 4.0 file, is protected by a
// database password, keeps its text in a code page that cannot be decoded, or is damaged.
std::unique_ptr<EngineConnection> OpenJetDatabase(const QString& path, int commandTimeoutSeconds);
// The same with the time-out in milliseconds.
std::unique_ptr<EngineConnection> OpenJetDatabase(const QString& path, std::chrono::milliseconds commandTimeout);

}  // namespace tv
