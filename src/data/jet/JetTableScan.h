// Walking a table's rows in stored order: the pages of its usage map that are data pages of
// this table, then each page's row slots in order, skipping deleted rows and following the
// pointer of a row that was moved to an overflow page.
#pragma once

#include "data/jet/JetTableDef.h"

#include <functional>

namespace tv {

// Calls `row` with the bytes of every live row of `table`. Raises EJetError when the usage
// map, a page's slot table or an overflow pointer is damaged; rows before the damage have
// been delivered by then.
void JetScanRows(const JetFile& file, const JetTableDef& table, const std::function<void(JetBytes)>& row);

}  // namespace tv
