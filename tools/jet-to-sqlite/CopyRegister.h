// Copying the user tables of a Jet file into a new SQLite database.
#pragma once

#include "KeyPlan.h"
#include "data/jet/format/JetDatabase.h"

#include <cstdio>
#include <functional>

struct sqlite3;

namespace jet2sqlite {

// The indexes of one table of the Jet file.
using IndexReader = std::function<std::vector<IndexLayout>(const tv::JetTableDef&)>;

// Writes every user table of `jet`, in catalog order, into the empty database `out`: the
// table with the same name and columns (see ColumnMapping.h), its rows in stored order, then
// its indexes (see KeyPlan.h), all in one transaction. Progress goes to `progress` when it is
// a terminal. Raises tv::EJetError when the Jet file cannot be read and tv::EEngineError when
// SQLite fails; `out` is then to be thrown away.
void CopyRegister(const tv::JetDatabase& jet, sqlite3* out, const IndexReader& indexes, std::FILE* progress);

}  // namespace jet2sqlite
