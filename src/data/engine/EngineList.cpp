// The engines the program is built with, in the order a file is offered to them. The one
// place that names them: the contract and the data sets know none.
#include "data/engine/Engine.h"
#include "data/jet/EngineEntry.h"
#include "data/sqlite/SqliteConnection.h"

namespace tv {

void RegisterBuiltInEngines() {
    RegisterEngine(SqliteEngine());
    RegisterEngine(JetEngine());
}

}  // namespace tv
