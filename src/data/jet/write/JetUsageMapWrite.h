// Changing usage maps: marking a page as belonging to a table, an index or a long-value
// column, as having free space, or, in the database's global map on page 1, as free. The one
// writer of maps (JetUsageMap.h has their layout).
//
// A map is one row of a data page, changed in place (its size never changes):
//   type 0 (inline): a page outside the bitmap's range moves the range when all marked pages
//     fit in it, otherwise the map becomes a type 1 map of the same row size;
//   type 1 (reference): a missing bitmap page (a slot of 0 or 0xFFFFFF80) is allocated when a
//     page in its range is marked.
// The global map marks free pages:
//   inline: pages past the range count as free (Access marks the pages past the file's end
//     so), pages below it as used. A page freed or used outside the range turns the map into a
//     reference map of the same row, so that it covers the whole file and a page freed
//     anywhere is handed out again; each range that has free pages gets one of them as its
//     bitmap page;
//   reference: a range without a bitmap page has no free page; a page freed there becomes the
//     range's bitmap page. Allocating or freeing a page never allocates one for the map.
// The page size is the file's (the map row's page), so bitmap pages cover 32,736 pages of a
// 4 KB file and 16,352 of a 2 KB one.
#pragma once

#include "data/jet/format/JetPageStore.h"
#include "data/jet/format/JetUsageMap.h"

#include <vector>

namespace tv {

// The row pointer of the global usage map (page 1, row 0).
constexpr uint32_t kJetGlobalMap = jetmap::kGlobalMap;

// The pages marked in the map at row pointer `map`, ascending. Raises EJetError when the map
// is damaged.
std::vector<uint32_t> JetMapPages(JetPageStore& store, uint32_t map);

// Whether `page` is marked in the map (a table map: pages outside its range are not).
bool JetMapHas(JetPageStore& store, uint32_t map, uint32_t page);

// Marks (`on`) or clears `page` in a table's or column's map. Raises EJetError when the map
// is damaged or cannot cover the page.
void JetMapSet(JetPageStore& store, uint32_t map, uint32_t page, bool on);

// The global map: whether `page` is free, and marking it free or used (see above). Raises
// EJetError when the map is damaged.
bool JetGlobalIsFree(JetPageStore& store, uint32_t page);
void JetGlobalSetFree(JetPageStore& store, uint32_t page, bool free);
// The first page in [from, below) that the global map marks free, or 0.
uint32_t JetGlobalFirstFree(JetPageStore& store, uint32_t from, uint32_t below);

}  // namespace tv
