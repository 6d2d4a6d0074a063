#include "data/jet/write/JetWriteStore.h"

#include "data/jet/write/JetFileLock.h"
#include "data/jet/write/JetJournal.h"
#include "data/jet/write/JetUsageMapWrite.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {

// Pages 0 to 2 (the database header, the global map, the catalog's definition) are never
// handed out, whatever the map says.
constexpr uint32_t kFirstFreeCandidate = 3;

[[noreturn]] void Fail(const char* what, const QString& path) {
    throw EJetError(
        QStringLiteral("%1 '%2': %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno))));
}

QByteArray ReadAt(int fd, uint32_t number, const QString& path) {
    QByteArray page(JetPageStore::kPageSize, '\0');
    off_t at = off_t(number) * JetPageStore::kPageSize;
    for (qsizetype done = 0; done < page.size();) {
        ssize_t n = ::pread(fd, page.data() + done, size_t(page.size() - done), at + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot read", path);
        if (n == 0) break;  // past the end: the page is new
        done += n;
    }
    return page;
}

void WriteAt(int fd, uint32_t number, const QByteArray& page, const QString& path) {
    off_t at = off_t(number) * JetPageStore::kPageSize;
    for (qsizetype done = 0; done < page.size();) {
        ssize_t n = ::pwrite(fd, page.constData() + done, size_t(page.size() - done), at + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("cannot write", path);
        done += n;
    }
}

}  // namespace

QByteArray JetWriteStore::ReadPage(uint32_t number) {
    auto it = pending_.find(number);
    if (it != pending_.end()) return it->second;
    if (number >= count_ || number >= base_.PageCount()) JetDamaged("a page number lies past the end of the file");
    return base_.ReadPage(number);
}

void JetWriteStore::WritePage(uint32_t number, const QByteArray& page) {
    if (number >= count_ || page.size() != kPageSize) JetDamaged("a page written lies past the end of the file");
    pending_[number] = page;
}

uint32_t JetWriteStore::FreePageInFile() { return JetGlobalFirstFree(*this, kFirstFreeCandidate, base_.PageCount()); }

uint32_t JetWriteStore::AllocatePage() {
    std::map<uint32_t, QByteArray> before = pending_;
    uint32_t countBefore = count_;
    try {
        uint32_t page = FreePageInFile();
        if (page == 0) page = count_++;
        pending_[page] = QByteArray(kPageSize, '\0');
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
    if (::fstat(fd, &st) != 0) Fail("cannot read", path);
    const JetFileStamp before = JetStampOf(fd);
    JetPageImages old;
    for (const auto& [number, page] : pending_)
        if (off_t(number) * kPageSize < st.st_size) old.emplace_back(number, ReadAt(fd, number, path));
    JetWriteJournal(path, st.st_size, old);
    try {
        for (const auto& [number, page] : pending_) WriteAt(fd, number, page, path);
        if (::fsync(fd) != 0) Fail("cannot flush", path);
        JetMarkChanged(fd, before);
    } catch (...) {
        JetRollBack(path, fd);
        throw;
    }
    JetRemoveJournal(path);
}

}  // namespace tv
