// The indexes of a Jet table, read through the reader.
#pragma once

#include "KeyPlan.h"
#include "data/jet/format/JetDatabase.h"

namespace jet2sqlite {

// The indexes of `table` in `jet`, columns given by their place in table.columns.
std::vector<IndexLayout> ReadIndexLayouts(const tv::JetDatabase& jet, const tv::JetTableDef& table);

}  // namespace jet2sqlite
