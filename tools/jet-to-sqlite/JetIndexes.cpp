#include "JetIndexes.h"

namespace jet2sqlite {

std::vector<IndexSpec> ReadIndexSpecs(const tv::JetDatabase&, const tv::JetTableDef&) { return {}; }

}  // namespace jet2sqlite
