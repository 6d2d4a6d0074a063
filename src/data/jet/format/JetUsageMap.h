// Usage maps: which pages belong to a table, an index or a long-value column, which of a
// table's pages have free space, and (the database's global map, page 1 row 0) which pages of
// the file are free.
//
// A map is one row on a data page; its first byte is its kind:
//   0 (inline): the first page the map covers (4 bytes), then a bitmap in the row itself, bit n
//     standing for that page + n;
//   1 (reference): 4-byte numbers of bitmap pages (type 0x05, a 4-byte header then bits), slot
//     k covering pages [k * N, (k + 1) * N) with N = (page size - 4) * 8: 32,736 pages on 4 KB
//     pages, 16,352 on 2 KB ones. A slot of a range without a bitmap page holds 0 or a number
//     with its top bit set (Access writes 0xFFFFFF80): no page of that range is marked.
// The page size is that of the file's pages as read (a map never says it).
#pragma once

#include "data/jet/format/JetFile.h"

#include <vector>

namespace tv {

namespace jetmap {
constexpr uint8_t kInline = 0;
constexpr uint8_t kReference = 1;
constexpr size_t kInlineBitmap = 5;      // where an inline map's bitmap starts in its row
constexpr size_t kBitmapPageHeader = 4;  // where a bitmap page's bits start
constexpr uint32_t kGlobalMap = (1u << 8) | 0;  // row pointer of the global map
inline uint32_t PagesPerBitmapPage(size_t pageSize) { return uint32_t(pageSize - kBitmapPageHeader) * 8; }
// Whether a reference map's slot names no bitmap page.
inline bool NoBitmapPage(uint32_t slot) { return slot == 0 || (slot & 0x80000000u) != 0; }
}  // namespace jetmap

// The pages the map at row pointer `pointer` marks, in map order (ascending). Raises
// EJetError for an unknown map type, a bitmap page of the wrong type or past the end of the
// file, or a marked page past the end of the file.
std::vector<uint32_t> JetReadUsageMap(const JetFile& file, uint32_t pointer);

// The bitmap pages a reference map names (none for an inline map), which the map itself uses.
// Raises EJetError as JetReadUsageMap does.
std::vector<uint32_t> JetUsageMapBitmapPages(const JetFile& file, uint32_t pointer);

// The pages the global map marks free, ascending; pages at or past the end of the file (which
// Access marks free in an inline global map) are left out. Raises EJetError as
// JetReadUsageMap does for the map's own structure.
std::vector<uint32_t> JetReadFreePages(const JetFile& file);

}  // namespace tv
