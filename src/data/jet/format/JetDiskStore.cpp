#include "data/jet/format/JetDiskStore.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tv {

namespace {

// Jet 4.0 files are at most 2 GiB; anything larger is not one.
constexpr off_t kMaxFileSize = off_t(1) << 31;

[[noreturn]] void CannotRead(int error) {
    throw EJetError(QStringLiteral("cannot read the file: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
}

// Reads `length` bytes at `offset` into `out`, retrying interrupted and partial reads.
// Returns the number of bytes read: fewer only at the end of the file.
size_t ReadAt(int fd, char* out, size_t length, off_t offset) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out + done, length - done, offset + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) CannotRead(errno);
        if (n == 0) break;
        done += size_t(n);
    }
    return done;
}

}  // namespace

JetDiskStore::JetDiskStore(const QString& path, int capacity) : capacity_(std::max(1, capacity)) {
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) CannotRead(errno);
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        int error = errno;
        ::close(fd_);
        CannotRead(error);
    }
    if (st.st_size > kMaxFileSize) {
        ::close(fd_);
        throw EJetError(QStringLiteral("not a Jet 4.0 database (the file is larger than 2 GiB)"));
    }
    pageCount_ = uint32_t(st.st_size / kPageSize);
}

JetDiskStore::~JetDiskStore() { ::close(fd_); }

void JetDiskStore::ReadFromFile(uint32_t number, QByteArray& page) const {
    if (ReadAt(fd_, page.data(), kPageSize, off_t(number) * kPageSize) != size_t(kPageSize))
        JetDamaged("the file has become shorter than a page it had");
}

QByteArray JetDiskStore::ReadPage(uint32_t number) {
    if (number >= pageCount_) JetDamaged("a page number lies past the end of the file");
    {
        std::lock_guard lock(mutex_);
        auto hit = cache_.find(number);
        if (hit != cache_.end()) {
            lru_.splice(lru_.begin(), lru_, hit->second);
            return hit->second->second;
        }
    }
    // Read outside the lock, so that another thread's hits need not wait for the file. A
    // buffer once handed out is never reused: a reader on another thread may still hold it.
    QByteArray page(kPageSize, Qt::Uninitialized);
    ReadFromFile(number, page);
    std::lock_guard lock(mutex_);
    auto hit = cache_.find(number);
    if (hit != cache_.end()) return hit->second->second;  // another thread read it meanwhile
    if (int(cache_.size()) >= capacity_) {
        cache_.erase(lru_.back().first);
        lru_.pop_back();
    }
    lru_.emplace_front(number, page);
    cache_.emplace(number, lru_.begin());
    return page;
}

QByteArray JetDiskStore::ReadPassPage(uint32_t number, QByteArray& spare) {
    if (number >= pageCount_) JetDamaged("a page number lies past the end of the file");
    {
        std::lock_guard lock(mutex_);
        auto hit = cache_.find(number);
        if (hit != cache_.end()) return hit->second->second;
    }
    // `spare` is the caller's own: when it alone holds the buffer, no one reads it any more.
    if (spare.size() != kPageSize || !spare.isDetached()) spare = QByteArray(kPageSize, Qt::Uninitialized);
    ReadFromFile(number, spare);
    return spare;
}

size_t JetDiskStore::ReadPassRun(uint32_t first, std::vector<QByteArray>& pages) {
    if (first >= pageCount_) JetDamaged("a page number lies past the end of the file");
    const size_t count = std::min<size_t>(std::min<size_t>(pages.size(), IOV_MAX), pageCount_ - first);
    std::vector<iovec> parts(count);
    for (size_t i = 0; i < count; ++i) {
        QByteArray& page = pages[i];
        if (page.size() != kPageSize || !page.isDetached()) page = QByteArray(kPageSize, Qt::Uninitialized);
        parts[i] = {page.data(), size_t(kPageSize)};
    }
    // One call for the whole run; a partial read (a signal, the end of the file) goes on
    // from where it stopped.
    size_t done = 0, part = 0;
    const size_t total = count * size_t(kPageSize);
    while (done < total) {
        const size_t skip = done - part * size_t(kPageSize);
        parts[part].iov_base = pages[part].data() + skip;
        parts[part].iov_len = size_t(kPageSize) - skip;
        ssize_t n = ::preadv(fd_, parts.data() + part, int(count - part), off_t(first) * kPageSize + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) CannotRead(errno);
        if (n == 0) break;
        done += size_t(n);
        part = done / size_t(kPageSize);
    }
    if (done < size_t(kPageSize)) JetDamaged("the file has become shorter than a page it had");
    return done / size_t(kPageSize);
}

void JetDiskStore::WritePage(uint32_t, const QByteArray&) {
    throw EJetError(QStringLiteral("the file is open for reading only"));
}

uint32_t JetDiskStore::AllocatePage() { throw EJetError(QStringLiteral("the file is open for reading only")); }

void JetDiskStore::FreePage(uint32_t) { throw EJetError(QStringLiteral("the file is open for reading only")); }

QByteArray JetDiskStore::ReadHead(size_t length) const {
    QByteArray head(qsizetype(length), Qt::Uninitialized);
    head.truncate(qsizetype(ReadAt(fd_, head.data(), length, 0)));
    return head;
}

int JetDiskStore::CachedPages() const {
    std::lock_guard lock(mutex_);
    return int(cache_.size());
}

}  // namespace tv
