#include "app/LinkedEngines.h"

#include "data/engine/Engine.h"
#include "data/jet/sql/EngineEntry.h"
#include "data/sqlite/SqliteConnection.h"

namespace tv {

void RegisterLinkedEngines() {
    RegisterEngine(SqliteEngine());
    RegisterEngine(JetEngine());
}

}  // namespace tv
