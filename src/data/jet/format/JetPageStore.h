// JetPageStore: the pages of a Jet file as the writer sees them.
//
// The writer and the index maintenance change a file only through this interface, so that
// every page they touch goes through one place (the rollback journal of the file-backed store,
// or plain memory in tests). Pages are PageSize() bytes: kPageSize (4096, Jet 4.0) unless the
// store's owner sets another size before the first read (2048 for Jet 3, see JetFile); page 0
// is the file's header.
//
// Contract for every implementation:
//   1. ReadPage returns the page as last written through this store (or as on disk).
//   2. WritePage replaces a page whole; nothing reaches the file before the store's owner
//      commits (a file-backed store journals the old contents first).
//   3. AllocatePage hands out a page no table or map uses, filled with zeros: a free page of
//      the file or a new one past its end.
//   4. Every method raises EJetError on failure and then leaves the store as it was before
//      the call.
#pragma once

#include "data/jet/format/JetError.h"

#include <QByteArray>
#include <cstdint>

namespace tv {

class JetPageStore {
public:
    static constexpr int kPageSize = 4096;
    virtual ~JetPageStore() = default;

    // The size of every page of this store.
    int PageSize() const { return pageSize_; }

    // The number of pages in the file now (pages allocated through this store included).
    virtual uint32_t PageCount() const = 0;
    // A copy of page `number`. Raises EJetError "damaged file" past the last page.
    virtual QByteArray ReadPage(uint32_t number) = 0;
    // Replaces page `number` (< PageCount()) with `page` (exactly PageSize() bytes).
    virtual void WritePage(uint32_t number, const QByteArray& page) = 0;
    // A page no one uses, all zeros, counted in PageCount() from now on.
    virtual uint32_t AllocatePage() = 0;
    // Gives back a page that no table, long value or index uses any more.
    virtual void FreePage(uint32_t number) = 0;

protected:
    int pageSize_ = kPageSize;
};

// A store over the bytes of a whole file held in memory: new pages are appended, freed pages
// are only forgotten. For tests and for building a file before it is written out.
class JetMemoryPageStore : public JetPageStore {
public:
    explicit JetMemoryPageStore(QByteArray file) : bytes_(std::move(file)) {}

    // Makes the pages `size` bytes long (before they are read).
    void SetPageSize(int size) { pageSize_ = size; }
    const QByteArray& Bytes() const { return bytes_; }
    uint32_t PageCount() const override { return uint32_t(bytes_.size() / pageSize_); }
    QByteArray ReadPage(uint32_t number) override {
        if (number >= PageCount()) JetDamaged("a page number lies past the end of the file");
        return bytes_.mid(qsizetype(number) * pageSize_, pageSize_);
    }
    void WritePage(uint32_t number, const QByteArray& page) override {
        if (number >= PageCount() || page.size() != pageSize_) JetDamaged("a page written lies past the end of the file");
        bytes_.replace(qsizetype(number) * pageSize_, pageSize_, page);
    }
    uint32_t AllocatePage() override {
        bytes_.append(QByteArray(pageSize_, '\0'));
        return PageCount() - 1;
    }
    void FreePage(uint32_t) override {}

private:
    QByteArray bytes_;
};

}  // namespace tv
