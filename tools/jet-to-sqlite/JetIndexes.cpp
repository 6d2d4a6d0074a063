#include "JetIndexes.h"

#include "data/jet/index/JetIndexDef.h"

namespace jet2sqlite {

std::vector<IndexLayout> ReadIndexLayouts(const tv::JetDatabase& jet, const tv::JetTableDef& table) {
    std::vector<IndexLayout> layouts;
    for (const tv::JetIndexDef& def : tv::JetReadIndexes(jet.File(), table)) {
        IndexLayout layout{def.name, {}, def.unique, def.primary};
        for (const tv::JetIndexColumn& c : def.columns)
            layout.parts.push_back({tv::JetColumnIndex(table, c.columnNumber), c.ascending});
        layouts.push_back(std::move(layout));
    }
    return layouts;
}

}  // namespace jet2sqlite
