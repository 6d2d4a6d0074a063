// Changing usage maps: marking a page as belonging to a table (or a long-value column), as
// having free space, or, in the database's global map on page 1, as free.
//
// A map is one row of a data page, changed in place (its size never changes):
//   type 0 (inline): a start page and a bitmap of (row size - 5) bytes. A page outside the
//     bitmap's range moves the range when all marked pages fit in it, otherwise the map becomes
//     a type 1 map of the same row size;
//   type 1 (reference): numbers of bitmap pages (type 0x05), each covering 4092 * 8 pages;
//     a missing bitmap page is allocated when a page in its range is marked.
// The global map marks free pages; pages outside its range count as free, so marking a page
// used there moves the range to cover it (as Jet does) and keeps every page of the file below
// the old range's end marked as it was or used.
#pragma once

#include "data/jet/format/JetPageStore.h"

#include <vector>

namespace tv {

// The row pointer of the global usage map (page 1, row 0).
constexpr uint32_t kJetGlobalMap = (1u << 8) | 0;

// The pages marked in the map at row pointer `map`, ascending. Raises EJetError when the map
// is damaged.
std::vector<uint32_t> JetMapPages(JetPageStore& store, uint32_t map);

// Whether `page` is marked in the map (a table map: pages outside its range are not).
bool JetMapHas(JetPageStore& store, uint32_t map, uint32_t page);

// Marks (`on`) or clears `page` in a table's or column's map. Raises EJetError when the map
// is damaged or cannot cover the page.
void JetMapSet(JetPageStore& store, uint32_t map, uint32_t page, bool on);

// The global map: whether `page` is free, and marking it free or used.
bool JetGlobalIsFree(JetPageStore& store, uint32_t page);
void JetGlobalSetFree(JetPageStore& store, uint32_t page, bool free);
// The first page in [from, below) that the global map's range covers and marks free, or 0.
uint32_t JetGlobalFirstFree(JetPageStore& store, uint32_t from, uint32_t below);

}  // namespace tv
