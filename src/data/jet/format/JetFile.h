// JetFile: one Jet 4.0 database file seen as 4096-byte pages, read through a page store.
//
// The pages come from a JetPageStore: the file on disk read on demand (JetDiskStore), bytes
// held in memory (JetMemoryPageStore), or a store a caller owns, such as a writer's store
// whose pending pages the reader then sees. A page number taken from the file is checked
// against the page count before its page is asked for. A page handed out keeps its bytes
// alive by itself (JetBytes.h), so no page a reader holds goes stale when the store's cache
// drops it.
#pragma once

#include "data/jet/format/JetBytes.h"
#include "data/jet/format/JetPageStore.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace tv {

class JetDiskStore;

class JetFile {
public:
    static constexpr size_t kPageSize = JetPageStore::kPageSize;

    // Opens the file at `path` for reading on demand and checks its header (JetHeader.h).
    // Raises EJetError when the file cannot be read, is not a Jet 4.0 database, has a
    // password or is encrypted.
    explicit JetFile(const QString& path);
    // The same over bytes already in memory; `name` stands for the file in messages.
    JetFile(const QString& name, QByteArray bytes);
    // The same over a store the caller owns and keeps alive for as long as this JetFile.
    JetFile(const QString& name, JetPageStore& store);
    ~JetFile();

    const QString& Path() const { return path_; }
    uint32_t PageCount() const { return store_->PageCount(); }
    // The page `number`; raises EJetError "damaged file" when it is past the end of the file
    // or cannot be read.
    JetBytes Page(uint32_t number) const;
    // The store the pages come from.
    JetPageStore& Store() const { return *store_; }
    // Whether a pass over `pages` pages should read them with PassPage, past the page cache:
    // true for a pass over more pages than half the cache of a file read from disk.
    bool LargePass(size_t pages) const;
    // Page `number` for a large pass, which reads it once: the cached page when there is one,
    // otherwise read into `spare` (the caller's own buffer, reused when no one else holds it)
    // without entering the cache. Raises EJetError as Page does.
    JetBytes PassPage(uint32_t number, QByteArray& spare) const;
    // Whether pages may be read from several threads at once (true for a file read from disk;
    // the other stores are plain memory or a writer's pages, read by one thread).
    bool ConcurrentReads() const { return disk_ != nullptr; }
    // The store as a file read from disk; null for the other stores.
    JetDiskStore* Disk() const { return disk_; }

private:
    QString path_;
    std::unique_ptr<JetPageStore> owned_;
    JetPageStore* store_ = nullptr;
    JetDiskStore* disk_ = nullptr;  // store_ when it is a file read from disk
};

}  // namespace tv
