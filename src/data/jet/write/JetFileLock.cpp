#include "data/jet/write/JetFileLock.h"

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace tv {

const char* const kJetLockedMessage = "Could not update; currently locked";
const char* const kJetReadLockedMessage = "Could not read; currently locked";

namespace {

constexpr int kRetryMilliseconds = 5;
// The data lock covers the bytes a Jet file can have (at most 2 GiB); the gate is the byte
// after them, held by a writer while it waits for the readers to let go.
constexpr off_t kDataLength = off_t(1) << 31;
constexpr off_t kGate = kDataLength;

struct flock Range(short type, off_t start, off_t length) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return lock;
}

bool TryLock(int fd, short type, off_t start, off_t length) {
    struct flock lock = Range(type, start, length);
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EAGAIN || errno == EACCES || errno == EINTR) return false;
    throw EJetError(QStringLiteral("cannot lock the file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
}

void Unlock(int fd, off_t start, off_t length) {
    struct flock lock = Range(F_UNLCK, start, length);
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

// Tries the lock every few milliseconds until it is had (true) or the time-out has passed.
bool Wait(int fd, short type, off_t start, off_t length, const QElapsedTimer& clock, std::chrono::milliseconds timeout) {
    while (!TryLock(fd, type, start, length)) {
        if (timeout.count() > 0 && clock.elapsed() >= timeout.count()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMilliseconds));
    }
    return true;
}

qint64 Nanoseconds(const struct timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

JetFileStamp StampOf(const struct stat& st) {
    return {st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim), st.st_dev, st.st_ino};
}

}  // namespace

JetFileStamp JetStampOf(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? StampOf(st) : JetFileStamp();
}

JetFileStamp JetStampAt(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? StampOf(st) : JetFileStamp();
}

void JetMarkChanged(int fd, const JetFileStamp& before) {
    constexpr int kMaxTicks = 50;
    for (int i = 0; i < kMaxTicks && JetStampOf(fd) == before; ++i) {
        // The owner may set any time: one nanosecond past the old one is enough.
        qint64 next = before.modified + 1;
        struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(next / 1000000000), long(next % 1000000000)}};
        if (::futimens(fd, times) == 0) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        struct timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        ::futimens(fd, now);
    }
}

// Whoever waits for the data lock holds the gate meanwhile (shared for a reader, exclusive
// for a writer) and lets it go once it has the data lock: a writer that commits again and
// again then lets a waiting reader in between, and queries that follow one another let a
// waiting writer in.
JetFileLock::JetFileLock(int fd, std::chrono::milliseconds timeout, bool shared) : fd_(fd) {
    QElapsedTimer clock;
    clock.start();
    const short type = shared ? F_RDLCK : F_WRLCK;
    bool had = Wait(fd_, type, kGate, 1, clock, timeout) && Wait(fd_, type, 0, kDataLength, clock, timeout);
    Unlock(fd_, kGate, 1);
    if (!had) throw EJetError(QString::fromLatin1(shared ? kJetReadLockedMessage : kJetLockedMessage));
}

JetFileLock::~JetFileLock() { Unlock(fd_, 0, 0); }

}  // namespace tv
