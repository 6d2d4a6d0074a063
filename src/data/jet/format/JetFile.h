// JetFile: one Jet database file seen as pages, read through a page store.
//
// The header (page 0) says which format the file has (JetFormat.h): Jet 4.0 with 4096-byte
// pages and UTF-16 text, or Jet 3 (Access 97) with 2048-byte pages and text in the database's
// code page. The file's readers take the layout of every structure from Format() and decode
// text with Text().
//
// The pages come from a JetPageStore: the file on disk read on demand (JetDiskStore), bytes
// held in memory (JetMemoryPageStore), or a store a caller owns, such as a writer's store
// whose pending pages the reader then sees. A page number taken from the file is checked
// against the page count before its page is asked for. A page handed out keeps its bytes
// alive by itself (JetBytes.h), so no page a reader holds goes stale when the store's cache
// drops it.
#pragma once

#include "data/jet/format/JetBytes.h"
#include "data/jet/format/JetCodePage.h"
#include "data/jet/format/JetHeader.h"
#include "data/jet/format/JetPageStore.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace tv {

class JetDiskStore;

class JetFile {
public:
    // The page size of Jet 4.0 files.
    static constexpr size_t kPageSize = JetPageStore::kPageSize;

    // Opens the file at `path` for reading on demand and checks its header (JetHeader.h).
    // Raises EJetError when the file cannot be read, is not a Jet 3 or Jet 4.0 database, has
    // a password, is encrypted, or keeps its text in a code page that cannot be decoded.
    explicit JetFile(const QString& path);
    // The same over bytes already in memory; `name` stands for the file in messages.
    JetFile(const QString& name, QByteArray bytes);
    // The same over a store the caller owns and keeps alive for as long as this JetFile.
    // Raises EJetError as above, and when the store's page size is not the file's.
    JetFile(const QString& name, JetPageStore& store);
    ~JetFile();

    const QString& Path() const { return path_; }
    // Where the file's structures lie, and its page size.
    const JetFormat& Format() const { return *header_.format; }
    size_t PageSize() const { return header_.format->pageSize; }
    // How the file's text is stored.
    const JetTextCodec& Text() const { return *text_; }
    // The database's sort order (an LCID) and code page as page 0 gives them.
    const JetHeaderInfo& Header() const { return header_; }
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
    void UseHeader(const JetHeaderInfo& header);

    QString path_;
    JetHeaderInfo header_;
    const JetTextCodec* text_ = &JetTextCodec::Unicode();
    std::unique_ptr<JetPageStore> owned_;
    JetPageStore* store_ = nullptr;
    JetDiskStore* disk_ = nullptr;  // store_ when it is a file read from disk
};

}  // namespace tv
