// JetWriteStore: the pages of one write, held over the file's own pages until it commits.
//
// Every page the write changes or allocates is kept here; reads see these pages first and
// the base store's pages otherwise, so a reader over this store (JetFile) sees the file as the
// write will leave it. Nothing reaches the file before Commit.
//
// Pages come and go through the database's global usage map (page 1): AllocatePage takes a
// page the map marks free inside the file, or appends one, and marks it used; FreePage marks
// a page free.
//
// Commit, with the file locked by the caller (JetFileLock):
//   1. the old contents of every changed page inside the file, the file's size and what
//      identifies the file go to the journal, flushed to disk with its folder (JetJournal.h);
//   2. the pages are written with pwrite and the file is flushed;
//   3. the journal is removed and its folder flushed.
// Every step is checked. A failure in step 2 restores the file from the journal, and a
// failure in step 3 (the journal's removal not known to be on disk) restores it from the old
// pages still in memory, before the error leaves: a failed commit leaves the file as it was.
// Only when the restoring fails as well does the error say so (the journal is then kept
// where it is still there).
#pragma once

#include "data/jet/format/JetPageStore.h"
#include "data/jet/write/JetJournal.h"

#include <QString>
#include <map>

namespace tv {

class JetWriteStore : public JetPageStore {
public:
    // Pages are the base store's size (set on the base before this store is made).
    explicit JetWriteStore(JetPageStore& base) : base_(base), count_(base.PageCount()) { pageSize_ = base.PageSize(); }

    uint32_t PageCount() const override { return count_; }
    QByteArray ReadPage(uint32_t number) override;
    void WritePage(uint32_t number, const QByteArray& page) override;
    uint32_t AllocatePage() override;
    void FreePage(uint32_t number) override;

    // The pages written or allocated so far, by number.
    const std::map<uint32_t, QByteArray>& Pending() const { return pending_; }

    // Writes the pending pages into the register `path`, open for writing as `fd` and locked
    // by the caller (see above). Raises EJetError when the journal or the register cannot be
    // written; the register is then as it was.
    void Commit(int fd, const QString& path);

private:
    uint32_t FreePageInFile();
    // Restore the file after `cause` (see above) and raise an error naming it.
    [[noreturn]] static void UndoFromJournal(int fd, const QString& path, const EJetError& cause);
    [[noreturn]] void UndoFromMemory(int fd, const QString& path, qint64 oldSize, const JetPageImages& old,
                                     const EJetError& cause) const;

    JetPageStore& base_;
    uint32_t count_;
    std::map<uint32_t, QByteArray> pending_;
};

}  // namespace tv
