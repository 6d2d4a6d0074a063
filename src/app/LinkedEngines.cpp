/*
 * Fills the engine registry with SQLite, then Jet, then Pg.
 */
#include "app/LinkedEngines.h"

#include "data/engine/Engine.h"
#include "data/jet/sql/EngineEntry.h"
#include "data/pg/PgConnection.h"
#include "data/sqlite/SqliteConnection.h"

namespace tv {

void RegisterLinkedEngines() {
    // Reordering these calls changes which engine is offered a file first.
    RegisterEngine(SqliteEngine());
    RegisterEngine(JetEngine());
    RegisterEngine(PgEngine());
}

}  // namespace tv
