// JetDiskStore: the pages of a Jet 4.0 file read from disk on demand, read-only.
//
// Pages are read with positioned reads (pread) when first asked for and kept in a bounded
// cache; the file is never mapped (another process may shorten it) and never read whole.
// A page handed out is an implicitly shared QByteArray: it stays valid after the cache has
// dropped it, so eviction never invalidates a page a caller still holds.
//
// The store may be read from several threads at once (a query's read-ahead reads pages while
// the query's own thread does): the cache is guarded by a mutex, and a file read happens
// outside it. A page buffer is never written once it has been handed out.
//
// A pass over more pages than half the cache holds reads its data pages past the cache
// (ReadPassPage): such a pass would only push out the pages that other reads come back to
// (catalog, table definitions, index pages) and keep pages it never reads again.
//
// Invariants:
//   1. PageCount() is the file's size in whole pages when it was opened.
//   2. The cache holds at most Capacity() pages; the least recently read one is dropped first.
//      A page read by ReadPassPage or ReadPassRun does not enter it.
//   3. Every page in the cache is kPageSize bytes as read from the file.
//   4. WritePage, AllocatePage and FreePage raise EJetError and change nothing.
#pragma once

#include "data/jet/format/JetPageStore.h"

#include <QString>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tv {

class JetDiskStore : public JetPageStore {
public:
    static constexpr int kDefaultCapacity = 2048;  // 8 MiB of pages

    // Opens `path` for reading. Raises EJetError "cannot read the file: ..." when it cannot
    // be opened, and "not a Jet 4.0 database" when it is larger than a Jet file can be.
    explicit JetDiskStore(const QString& path, int capacity = kDefaultCapacity);
    ~JetDiskStore() override;
    JetDiskStore(const JetDiskStore&) = delete;
    JetDiskStore& operator=(const JetDiskStore&) = delete;

    uint32_t PageCount() const override { return pageCount_; }
    // Page `number` from the cache or the file. Raises EJetError "damaged file" past the last
    // page, and when the file has become shorter than the page or cannot be read.
    QByteArray ReadPage(uint32_t number) override;
    void WritePage(uint32_t number, const QByteArray& page) override;
    uint32_t AllocatePage() override;
    void FreePage(uint32_t number) override;
    // Page `number` for a pass that reads it once: from the cache when there, otherwise read
    // from the file into `spare` (reusing its buffer when no one else holds it) and not
    // cached. Raises EJetError as ReadPage does.
    QByteArray ReadPassPage(uint32_t number, QByteArray& spare);
    // Pages `first` to `first + pages.size() - 1` for such a pass, read from the file with one
    // call into `pages` (each buffer reused when no one else holds it), past the cache and
    // whether or not it holds them: the pass's shared lock keeps the file as the cache has it.
    // The run ends early at the end of the file; returns how many pages were read. Raises
    // EJetError as ReadPage does when page `first` cannot be read whole.
    size_t ReadPassRun(uint32_t first, std::vector<QByteArray>& pages);
    // Whether a pass over `pages` pages reads them past the cache (see above).
    bool LargePass(size_t pages) const { return pages > size_t(capacity_) / 2; }

    // Up to `length` bytes from the start of the file (for the header check of a file that
    // may be shorter than one page). Raises EJetError when the file cannot be read.
    QByteArray ReadHead(size_t length) const;
    int Capacity() const { return capacity_; }
    int CachedPages() const;

private:
    using Entry = std::pair<uint32_t, QByteArray>;
    // Reads page `number` into `page` (kPageSize bytes, not shared).
    void ReadFromFile(uint32_t number, QByteArray& page) const;

    int fd_ = -1;
    int capacity_;
    uint32_t pageCount_ = 0;
    mutable std::mutex mutex_;  // guards lru_ and cache_
    std::list<Entry> lru_;      // most recently read first
    std::unordered_map<uint32_t, std::list<Entry>::iterator> cache_;
};

}  // namespace tv
