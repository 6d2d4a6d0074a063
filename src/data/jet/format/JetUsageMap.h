// Usage maps: which pages belong to a table.
//
// A map is one row on a data page. Type 0 holds a start page and a bitmap in the row itself;
// type 1 holds the numbers of bitmap pages (type 0x05), each covering (page size - 4) * 8 pages
// in turn.
#pragma once

#include "data/jet/format/JetFile.h"

#include <vector>

namespace tv {

// The pages the map at row pointer `pointer` marks, in map order (ascending). Raises
// EJetError for an unknown map type, a bitmap page of the wrong type, or a marked page past
// the end of the file.
std::vector<uint32_t> JetReadUsageMap(const JetFile& file, uint32_t pointer);

}  // namespace tv
