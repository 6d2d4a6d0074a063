#include "JetIndexes.h"

#include "data/jet/JetIndexDef.h"

namespace jet2sqlite {

std::vector<IndexSpec> ReadIndexSpecs(const tv::JetDatabase& jet, const tv::JetTableDef& table) {
    std::vector<IndexSpec> specs;
    for (const tv::JetIndexDef& def : tv::JetReadIndexes(jet.File(), table)) {
        IndexSpec spec{def.name, {}, def.unique, def.primary};
        for (const tv::JetIndexColumn& c : def.columns)
            spec.parts.push_back({tv::JetColumnIndex(table, c.columnNumber), c.ascending});
        specs.push_back(std::move(spec));
    }
    return specs;
}

}  // namespace jet2sqlite
