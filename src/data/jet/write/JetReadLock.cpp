/*
 * Opens a register, takes its shared lock and has a stopped writer's change rolled back before the
 * caller reads. The constructor loops: when the journal calls for a rollback it lets go, has the
 * register recovered and starts again from the open, since the file may have changed meanwhile.
 * One deadline covers all the passes.
 */
#include "data/jet/write/JetReadLock.h"

#include "data/jet/write/JetJournal.h"
#include "data/jet/write/JetWriteTransaction.h"

#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tv {

namespace {

// What is left of the time-out, never zero (which would mean no limit).
std::chrono::milliseconds Left(const QDeadlineTimer& deadline) {
    if (deadline.isForever()) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
}

}  // namespace

JetReadLock::JetReadLock(const QString& path, std::chrono::milliseconds timeout) : path_(path) {
    const QDeadlineTimer deadline = timeout.count() > 0 ? QDeadlineTimer(timeout) : QDeadlineTimer(QDeadlineTimer::Forever);
    for (;;) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0 && (errno == ENOENT || errno == ENOTDIR)) return;
        if (fd_ < 0)
            throw EJetError(QStringLiteral("Cannot open database '%1': cannot read the file: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        try {
            lock_ = std::make_unique<JetFileLock>(fd_, Left(deadline), true);
        } catch (...) {
            // The destructor does not run when a constructor throws, so the descriptor has to be
            // closed here.
            Release();
            throw;
        }
        stamp_ = JetStampOf(fd_);
        // No writer is at work while the shared lock is held: a journal is a stopped one's.
        if (!JetJournalExists(path)) return;
        try {
            if (JetInspectJournal(path, fd_).kind != JetJournalVerdict::Apply) return;
        } catch (...) {
            Release();
            throw;
        }
        // Recovery needs the exclusive lock, which this shared one would block.
        Release();
        JetRecoverRegister(path, Left(deadline));
    }
}

JetReadLock::~JetReadLock() { Release(); }

void JetReadLock::Release() {
    // The lock goes first, as it was built on the descriptor that is closed next.
    lock_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    stamp_ = JetFileStamp();
}

}  // namespace tv
