#include "data/engine/Engine.h"

#include <sqlite3.h>

namespace tv {

EEngineError::EEngineError(QString message, QString engineMessage, QString sql)
    : Exception(std::move(message), __builtin_return_address(0)),
      engineMessage_(std::move(engineMessage)),
      sql_(std::move(sql)) {}

bool InitializeEngines() { return sqlite3_initialize() == SQLITE_OK; }

void FinalizeEngines() { sqlite3_shutdown(); }

}  // namespace tv
