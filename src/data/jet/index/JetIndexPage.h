// Index pages: the B-tree of one real index, leaf pages (type 0x04) and intermediate pages
// (type 0x03).
//
// Page layout (Jet 4.0; header numbers little-endian, entries big-endian):
//   0x00 type, 0x01 always 1, 0x02 free bytes at the end, 0x04 the table definition's page,
//   0x0C previous and 0x10 next page on the same level, 0x14 the "tail" child (intermediate
//   pages), 0x18 the length of the prefix all entries share, 0x1B a bitmap of 453 bytes: bit n
//   set means an entry ends n bytes after 0x1E0, where the entries begin.
// The first entry is stored whole; every later one without the shared prefix. An entry is
// its key, then the row pointer (3 bytes of page, 1 of row) and, on an intermediate page, the
// child page (4 bytes). Entries are in ascending order of (key bytes, row pointer).
// An intermediate entry names a child and carries the greatest leaf entry under it; the
// tail child, when there is one, holds what is greater than every entry of the page and has
// no entry of its own. Leaves are linked first to last by their previous/next pages.
// Jet 3 pages are laid out the same with the header fields nearer the start (JetFormat: the
// links at 0x08, 0x0C and 0x10, the prefix length at 0x14, a bitmap from 0x16, the entries
// from 0xF8); the reader and the writer take them from the format.
#pragma once

#include "data/jet/format/JetFile.h"
#include "data/jet/format/JetPageStore.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

namespace tv {

namespace jetindexpage {
constexpr uint8_t kIntermediate = 0x03;
constexpr uint8_t kLeaf = 0x04;
constexpr size_t kEntriesStart = 0x1E0;
// The bytes of entries a page can hold: the page after the bitmap, which also covers them.
constexpr size_t kEntrySpace = JetFile::kPageSize - kEntriesStart;
}  // namespace jetindexpage

struct JetIndexEntry {
    QByteArray key;
    uint32_t rowPointer = 0;  // (page << 8) | row
    uint32_t child = 0;       // intermediate pages only

    // The order of entries: key bytes unsigned, a shorter key first, then the row pointer.
    static int Compare(const QByteArray& keyA, uint32_t rowA, const QByteArray& keyB, uint32_t rowB);
};

struct JetIndexPage {
    bool leaf = true;
    uint32_t owner = 0;  // the table definition's page
    uint32_t prev = 0, next = 0, tail = 0;
    std::vector<JetIndexEntry> entries;
};

// Parses an index page. Raises EJetError when the page is not an index page, the prefix or
// an entry runs outside the page, an entry is too short for its pointers, or the entries
// are not in ascending order.
JetIndexPage JetReadIndexPage(JetBytes page, const JetFormat& format = JetFormat::Jet4());

// The header of an index page alone (its entries left empty); raises EJetError when it is
// not an index page.
JetIndexPage JetReadIndexPageHeader(JetBytes page, const JetFormat& format = JetFormat::Jet4());
// Calls `entry` with each entry of an index page in order, as JetReadIndexPage reads them and
// raising as it does; `key` is valid during the call only. For a reader that keeps the keys
// its own way.
void JetForEachIndexEntry(JetBytes page,
                          const std::function<void(QByteArrayView key, uint32_t rowPointer, uint32_t child)>& entry,
                          const JetFormat& format = JetFormat::Jet4());

// The bytes the entries of `page` take as stored, their shared prefix counted once.
size_t JetIndexPageUsed(const JetIndexPage& page);
// The same for `count` entries from `entries` (in order) on a leaf or intermediate page.
size_t JetIndexEntriesUsed(const JetIndexEntry* entries, size_t count, bool leaf);
// Whether the entries fit on one page of `format`.
inline bool JetIndexPageFits(const JetIndexPage& page, const JetFormat& format = JetFormat::Jet4()) {
    return JetIndexPageUsed(page) <= format.IndexEntrySpace();
}

// The bytes of `page` as a page of `format` (4096 bytes on Jet 4.0, 2048 on Jet 3), its
// entries compressed by their shared prefix. Raises EJetError when they do not fit.
QByteArray JetWriteIndexPage(const JetIndexPage& page, const JetFormat& format = JetFormat::Jet4());

// Where index pages are read from: the reader's file or a writer's store.
using JetIndexPages = std::function<JetIndexPage(uint32_t number)>;
JetIndexPages JetIndexPagesOf(const JetFile& file);
JetIndexPages JetIndexPagesOf(JetPageStore& store);

// The row pointers of the entries whose key is `key`, in index order, at most `limit` of
// them, found from the root page `root` down (not by a scan). Raises EJetError when a page on
// the way is damaged or the tree is deeper than a sound one can be.
std::vector<uint32_t> JetIndexFind(const JetIndexPages& pages, uint32_t root, const QByteArray& key,
                                   size_t limit = SIZE_MAX);

// Calls `entry` with every leaf entry in index order, following the leaves' next links from
// the first leaf. Raises EJetError when a page is damaged or the chain loops.
void JetIndexWalk(const JetIndexPages& pages, uint32_t root, const std::function<void(const JetIndexEntry&)>& entry);

}  // namespace tv
