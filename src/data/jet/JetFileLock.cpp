/*
 * Takes a lock on an open descriptor by polling without blocking, so that the wait can end at a
 * time-out; the destructor gives the lock back.
 */
#include "data/jet/JetFileLock.h"

#include <QElapsedTimer>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>

namespace tv {

const char* const kJetLockedMessage = "Could not update; currently locked";

namespace {

constexpr int kRetryMilliseconds = 5;

bool TryLock(int fd, short type) {
    struct flock lock;
    // An open-file-description lock needs l_pid to be 0, which this clearing ensures.
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return true;
    // Held by another or interrupted: both mean try again, while other errors raise.
    if (errno == EAGAIN || errno == EACCES || errno == EINTR)
        return false;
    throw EJetError(QStringLiteral("cannot lock the file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
}

}  // namespace

JetFileLock::JetFileLock(int fd, std::chrono::milliseconds timeout, bool shared) : fd_(fd) {
    QElapsedTimer clock;
    clock.start();
    while (!TryLock(fd_, shared ? F_RDLCK : F_WRLCK)) {
        // Tested only after a failed try, so a free file is locked however short the time-out.
        if (timeout.count() > 0 && clock.elapsed() >= timeout.count())
            throw EJetError(QString::fromLatin1(kJetLockedMessage));
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMilliseconds));
    }
}

JetFileLock::~JetFileLock() {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    // The zeroed start and length cover the whole file, as in TryLock.
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd_, F_OFD_SETLK, &lock);
}

}  // namespace tv
