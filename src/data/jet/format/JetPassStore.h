// JetPassStore: the pages one large pass over a table reads, kept out of the page cache.
//
// A pass over more pages than the page cache holds well (JetFile::LargePass) would push out
// the pages other reads come back to (catalog, table definitions, usage maps, index pages)
// and keep pages it reads only once: its data pages, the long values of its rows. It reads
// through this store instead: a page read alone is taken from the file's cache when there;
// what it reads from the file goes into a small ring of its own, the few most recent pages,
// whose buffers are reused once no one holds them. Nothing the pass reads enters the cache.
//
// A pass mostly reads a table's data pages one after another. When a page missed in the ring
// follows the last page read alone or the last run read, the store reads it and the kRun - 1
// pages after it from the file with one call (each call costs the kernel about as much as
// copying a page; long values read between two data pages do not end the run); any other
// miss reads the one page.
//
// One thread uses a store at a time (the pass's reader, or its read-ahead worker); the file's
// store beneath it may be shared.
//
// Invariants:
//   1. The ring holds at most kRing pages, each kPageSize bytes as read from the file; a run
//      takes kRun consecutive entries of it, so the pages of the last run are all there.
//   2. WritePage, AllocatePage and FreePage raise EJetError and change nothing.
#pragma once

#include "data/jet/format/JetDiskStore.h"

#include <array>
#include <vector>

namespace tv {

class JetPassStore : public JetPageStore {
public:
    static constexpr size_t kRing = 32;
    static constexpr size_t kRun = 16;

    // Reads through `disk`, which must outlive this store.
    explicit JetPassStore(JetDiskStore& disk) : disk_(disk) { pageSize_ = disk.PageSize(); }

    uint32_t PageCount() const override { return disk_.PageCount(); }
    // Page `number` from the ring, the file's cache or the file. Raises EJetError as
    // JetDiskStore::ReadPage does.
    QByteArray ReadPage(uint32_t number) override;
    void WritePage(uint32_t number, const QByteArray& page) override;
    uint32_t AllocatePage() override;
    void FreePage(uint32_t number) override;

private:
    struct Entry {
        uint32_t number = 0;
        QByteArray page;  // empty while unused
    };
    // Reads `count` pages from `first` into the ring's next entries; the number read.
    size_t ReadInto(uint32_t first, size_t count);

    JetDiskStore& disk_;
    std::array<Entry, kRing> ring_;
    size_t next_ = 0;              // the entry the next page read from the file goes to
    size_t lastHit_ = 0;           // the entry the last page found in the ring was in
    uint32_t afterPage_ = 0;       // the page after the last one read alone
    uint32_t afterRun_ = 0;        // the page after the last run read
    std::vector<QByteArray> run_;  // the buffers of a run being read
};

}  // namespace tv
