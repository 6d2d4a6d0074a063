/*
 * Creates, reads and removes the journal through raw system calls, turning each failure into an
 * EJetError. The reason comes from errno, so code that cleans up before reporting has to keep
 * errno intact. Reading looks at the path, opens it and compares the two results. Creating writes,
 * flushes, closes and then flushes the folder, and deletes the new file if a step fails. The
 * positioned read and write at the end take a bare descriptor and loop until the span is done or,
 * for a read, the file ends.
 */
#include "data/jet/write/JetJournalFile.h"

#include "data/jet/write/JetJournal.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {

QString Reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Expects the result of lstat: after stat a link would already have been followed and the first
// case could not occur.
QString KindOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return QStringLiteral("a symbolic link");
    if (S_ISDIR(st.st_mode)) return QStringLiteral("a directory");
    return QStringLiteral("not a regular file");
}

[[noreturn]] void RefuseEntry(const QString& journal, const QString& registerPath, const struct stat& st) {
    throw EJetError(QStringLiteral("The journal path '%1' of the database '%2' is %3, not a journal: nothing is read "
                                   "or written through it. Move it away, then open the database again")
                        .arg(journal, registerPath, KindOf(st)));
}

}  // namespace

// The reason is taken from errno, so this must be called straight after the failed call, or once
// errno has been restored.
void JetFailIo(const char* what, const QString& path) {
    throw EJetError(QStringLiteral("%1 '%2': %3").arg(QLatin1String(what), path, Reason(errno)));
}

JetJournalEntry JetLookAtJournal(const QString& journal) {
    struct stat st;
    if (::lstat(QFile::encodeName(journal).constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return JetJournalEntry::None;
        JetFailIo("cannot look at the journal", journal);
    }
    return S_ISREG(st.st_mode) ? JetJournalEntry::Regular : JetJournalEntry::Other;
}

QByteArray JetReadJournalFile(const QString& journal, const QString& registerPath, qint64 sizeLimit) {
    const QByteArray name = QFile::encodeName(journal);
    struct stat seen;
    if (::lstat(name.constData(), &seen) != 0) JetFailIo("cannot look at the journal", journal);
    if (!S_ISREG(seen.st_mode)) RefuseEntry(journal, registerPath, seen);
    // O_NONBLOCK: should a pipe be put there after the look, opening it does not wait.
    int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    // A failed fstat is folded into the failed-open case: errno is kept across close, which may
    // overwrite it, and fd becomes -1 so that the throw below reports the real reason.
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        fd = -1;
    }
    if (fd < 0)
        throw EJetError(QStringLiteral("The journal '%1' of the database '%2' cannot be read: %3. The database may "
                                       "hold half of a write that only this journal can undo, so it is neither read "
                                       "nor written until the journal can be read: give this user the right to read "
                                       "and write the journal, then open the database again")
                            .arg(journal, registerPath, Reason(errno)));
    // The name can pass to another file between lstat and open. Equal device and inode numbers
    // show that the descriptor is the file that was looked at.
    if (!S_ISREG(st.st_mode) || st.st_ino != seen.st_ino || st.st_dev != seen.st_dev) {
        ::close(fd);
        RefuseEntry(journal, registerPath, st);
    }
    // Checked before the buffer is allocated, since its size comes straight from the file's.
    if (st.st_size > sizeLimit) {
        ::close(fd);
        throw EJetError(QStringLiteral("The journal path '%1' of the database '%2' holds a file larger than any "
                                       "journal: nothing is read or written through it. Move it away, then open the "
                                       "database again")
                            .arg(journal, registerPath));
    }
    QByteArray bytes;
    try {
        bytes = JetReadAt(fd, size_t(st.st_size), 0, journal);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return bytes;
}

void JetCreateJournalFile(const QString& journal, const QString& registerPath, const QByteArray& bytes, mode_t mode) {
    const QByteArray name = QFile::encodeName(journal);
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // O_EXCL makes open fail on a name that exists, links included. The lstat only picks the
    // message: both ways throw and leave what is there alone.
    if (fd < 0 && errno == EEXIST) {
        struct stat st;
        if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) RefuseEntry(journal, registerPath, st);
        throw EJetError(QStringLiteral("cannot write the journal '%1': another journal of the database '%2' is there")
                            .arg(journal, registerPath));
    }
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        throw EJetError(QStringLiteral("%1 (the folder of '%2' may not be written)")
                            .arg(QLatin1String(kJetReadOnlyMessage), registerPath));
    if (fd < 0) JetFailIo("cannot write the journal", journal);
    try {
        JetWriteAt(fd, bytes.constData(), size_t(bytes.size()), 0, journal);
        if (::fsync(fd) != 0) JetFailIo("cannot flush the journal", journal);
        if (::close(fd) != 0) {
            // The descriptor is treated as gone even when close fails, so the handler below does
            // not close it a second time.
            fd = -1;
            JetFailIo("cannot write the journal", journal);
        }
        fd = -1;
        // Flushing the file does not make its name durable; flushing the folder does. It stays
        // inside the try, so a failure here also removes the journal.
        JetSyncFolderOf(journal);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        // The register is untouched yet: what was created holds nothing it lacks.
        ::unlink(name.constData());
        throw;
    }
}

void JetUnlinkJournalFile(const QString& journal, bool& unlinked) {
    unlinked = false;
    if (::unlink(QFile::encodeName(journal).constData()) != 0) JetFailIo("cannot remove the journal", journal);
    // Set between the two steps, so that a caller catching the folder's error can tell that the
    // journal is already gone.
    unlinked = true;
    JetSyncFolderOf(journal);
}

void JetSyncFolderOf(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
    int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) JetFailIo("cannot open the folder to flush it", folder);
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        JetFailIo("cannot flush the folder", folder);
    }
    ::close(fd);
}

void JetWriteAt(int fd, const char* data, size_t size, off_t at, const QString& path) {
    for (size_t done = 0; done < size;) {
        ssize_t n = ::pwrite(fd, data + done, size - done, at + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so one is supplied; without the throw that follows,
        // the loop would not advance.
        if (n == 0) errno = ENOSPC;
        if (n <= 0) JetFailIo("cannot write", path);
        done += size_t(n);
    }
}

QByteArray JetReadAt(int fd, size_t size, off_t at, const QString& path) {
    QByteArray bytes(qsizetype(size), '\0');
    for (size_t done = 0; done < size;) {
        ssize_t n = ::pread(fd, bytes.data() + done, size - done, at + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) JetFailIo("cannot read", path);
        if (n == 0) break;  // past the end
        done += size_t(n);
    }
    return bytes;
}

}  // namespace tv
