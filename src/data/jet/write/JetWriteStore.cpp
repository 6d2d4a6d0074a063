/*
 * Keeps changed pages in one ordered map keyed by page number and turns that map into file writes
 * on commit. The usage-map functions are handed this same store, so changes to the global map land
 * among the pending pages like any other. Allocation must come before the first write to an
 * appended page, since that is what raises the page count. Commit collects the old contents before
 * touching the file, and either undo path ends by throwing.
 */
#include "data/jet/write/JetWriteStore.h"

#include "data/jet/write/JetFileLock.h"
#include "data/jet/write/JetJournal.h"
#include "data/jet/write/JetJournalFile.h"
#include "data/jet/write/JetUsageMapWrite.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {

// Pages 0 to 2 (the database header, the global map, the catalog's definition) are never
// handed out, whatever the map says.
constexpr uint32_t kFirstFreeCandidate = 3;

}  // namespace

// An appended page exists only in pending_, because AllocatePage puts it there, so a lookup that
// misses must also lie inside the base store.
QByteArray JetWriteStore::ReadPage(uint32_t number) {
    auto it = pending_.find(number);
    if (it != pending_.end()) return it->second;
    if (number >= count_ || number >= base_.PageCount()) JetDamaged("a page number lies past the end of the file");
    return base_.ReadPage(number);
}

// The exact size matters because Commit places page n at n * pageSize_: a longer page would run
// into its neighbour.
void JetWriteStore::WritePage(uint32_t number, const QByteArray& page) {
    if (number >= count_ || page.size() != pageSize_) JetDamaged("a page written lies past the end of the file");
    pending_[number] = page;
}

// The search stops at the base store's end because an inline global map may mark pages past it as
// free. Those are taken by raising count_ instead.
uint32_t JetWriteStore::FreePageInFile() { return JetGlobalFirstFree(*this, kFirstFreeCandidate, base_.PageCount()); }

// Marking a page used can rewrite several map pages before it throws, so the whole pending map is
// copied first and put back on failure. Page 0 can stand for "none free" because it is never a
// candidate. With 50 pages and none free, the new page is 50 and count_ becomes 51.
uint32_t JetWriteStore::AllocatePage() {
    std::map<uint32_t, QByteArray> before = pending_;
    uint32_t countBefore = count_;
    try {
        uint32_t page = FreePageInFile();
        if (page == 0) page = count_++;
        pending_[page] = QByteArray(pageSize_, '\0');
        JetGlobalSetFree(*this, page, false);
        return page;
    } catch (...) {
        pending_ = std::move(before);
        count_ = countBefore;
        throw;
    }
}

void JetWriteStore::FreePage(uint32_t number) {
    std::map<uint32_t, QByteArray> before = pending_;
    try {
        JetGlobalSetFree(*this, number, true);
    } catch (...) {
        pending_ = std::move(before);
        throw;
    }
}

void JetWriteStore::Commit(int fd, const QString& path) {
    if (pending_.empty()) return;
    struct stat st;
    if (::fstat(fd, &st) != 0) JetFailIo("cannot read", path);
    const JetFileStamp before = JetStampOf(fd);
    const qint64 oldSize = st.st_size;
    JetPageImages old;
    // Only pages that start inside the old file have contents to save. With 4096-byte pages and a
    // file of 40960 bytes, page 9 is saved and page 10 is not; undoing page 10 means cutting the
    // file back.
    for (const auto& [number, page] : pending_)
        if (off_t(number) * pageSize_ < oldSize)
            old.emplace_back(number, JetReadAt(fd, pageSize_, off_t(number) * pageSize_, path));
    JetWriteJournal(path, fd, oldSize, std::max(oldSize, qint64(count_) * pageSize_), old, pending_, uint32_t(pageSize_));
    try {
        for (const auto& [number, page] : pending_)
            JetWriteAt(fd, page.constData(), size_t(page.size()), off_t(number) * pageSize_, path);
        if (::fsync(fd) != 0) JetFailIo("cannot flush", path);
    } catch (const EJetError& e) {
        UndoFromJournal(fd, path, e);
    }
    // Tells which copy can still restore the file: the journal until it is unlinked, afterwards
    // only `old`.
    bool unlinked = false;
    try {
        JetRemoveJournal(path, unlinked);
    } catch (const EJetError& e) {
        // While the journal's removal is not known to be on disk, it may come back after a
        // power loss and undo the write: the write is undone now, and reported as failed.
        if (!unlinked) UndoFromJournal(fd, path, e);
        UndoFromMemory(fd, path, oldSize, old, e);
    }
    JetMarkChanged(fd, before);
}

void JetWriteStore::UndoFromJournal(int fd, const QString& path, const EJetError& cause) {
    try {
        JetRollBack(path, fd);
    } catch (const EJetError& e) {
        throw EJetError(QStringLiteral("%1; the write could not be undone (%2): the journal '%3' keeps what the "
                                       "database held before, and is applied when it is next opened")
                            .arg(cause.Message(), e.Message(), JetJournalPath(path)));
    }
    throw EJetError(QStringLiteral("%1 (the write was undone)").arg(cause.Message()));
}

void JetWriteStore::UndoFromMemory(int fd, const QString& path, qint64 oldSize, const JetPageImages& old,
                                   const EJetError& cause) const {
    try {
        for (const auto& [number, page] : old)
            JetWriteAt(fd, page.constData(), size_t(page.size()), off_t(number) * pageSize_, path);
        // The old pages cover only the former length, so appended pages are cut off here, before
        // the flush that makes both effects durable.
        if (::ftruncate(fd, off_t(oldSize)) != 0) JetFailIo("cannot restore the old size of", path);
        if (::fsync(fd) != 0) JetFailIo("cannot flush", path);
    } catch (const EJetError& e) {
        throw EJetError(QStringLiteral("%1; the write could not be undone (%2): the database may hold part of it")
                            .arg(cause.Message(), e.Message()));
    }
    throw EJetError(QStringLiteral("%1 (the write was undone)").arg(cause.Message()));
}

}  // namespace tv
