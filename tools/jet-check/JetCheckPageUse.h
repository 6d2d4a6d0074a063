// The pages of a Jet file that nothing uses and the map of free pages does not mark free:
// space lost to the file until it is compacted.
//
// A page is judged only when it is of a kind a writer frees: a data page of a table that holds
// no live row, an index page of a table (both owned by a table whose pages and indexes were all
// checked), or a long-value page that holds no live row. It
// is lost when no structure claims it (the checker's claims: definitions, the pages a table's
// usage map marks, the pages of index trees) and the map of free pages does not mark it. Pages
// of other kinds (the header, bitmap pages, pages of zeros that Access leaves unallocated) are
// not judged.
#pragma once

#include "data/jet/format/JetFile.h"

#include <QStringList>
#include <set>
#include <unordered_map>
#include <vector>

namespace tv {

// One line per lost page (at most 20, then a count of the others); empty when there is none.
// `claims` maps each page a structure uses to what uses it, `freePages` are the pages the map
// of free pages marks (ascending), `tables` the first definition pages of the tables checked
// whole.
QStringList JetCheckLostPages(const JetFile& file, const std::unordered_map<uint32_t, QString>& claims,
                              const std::vector<uint32_t>& freePages, const std::set<uint32_t>& tables);

}  // namespace tv
