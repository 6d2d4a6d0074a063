/*
 * Builds the output under a temporary name beside the target, then moves it into place. The
 * constructor checks the target, creates the file and arms the signal handler; Publish sets
 * permissions, syncs and renames; the destructor unlinks whatever was not published. The handler
 * reads one process-wide path buffer, so only one OutputFile may exist at a time.
 */
#include "OutputFile.h"

#include "core/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jet2sqlite {

namespace {

// The temporary file's path for the signal handler, which may only use async-signal-safe calls.
char gTempPath[PATH_MAX];

// Restores the default action and raises the signal again, so the process still ends as killed by
// that signal and its parent sees so.
extern "C" void RemoveTempAndStop(int sig) {
    if (gTempPath[0]) unlink(gTempPath);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void WatchSignals(bool on) {
    for (int sig : kSignals) std::signal(sig, on ? RemoveTempAndStop : SIG_DFL);
}

// Holds the signals back while it lives, so that none comes between making the temporary
// file and being ready to remove it.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kSignals) sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

[[noreturn]] void Fail(const QString& what, const QString& path) {
    throw tv::Exception(QStringLiteral("%1 '%2': %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

[[noreturn]] void FailExists(const QString& out) {
    throw tv::Exception(QStringLiteral("'%1' already exists (--force replaces it)").arg(out));
}

// Flushes the directory holding `path`, so that a rename in it survives a crash.
void SyncDirectory(const QString& path) {
    const int fd = open(Native(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Moves `from` to `to` unless `to` exists, in one step where the file system allows it.
bool MoveNoReplace(const QByteArray& from, const QByteArray& to) {
    // EINVAL means the file system does not support the flag and ENOSYS that the kernel lacks the
    // call; any other errno, EEXIST included, is left for Publish to report.
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // link fails with EEXIST when the target exists, which keeps the no-replace rule; for a moment
    // the file has both names.
    if (link(from.constData(), to.constData()) != 0) return false;
    unlink(from.constData());
    return true;
}

}  // namespace

OutputFile::OutputFile(const QString& out, bool replace) : out_(out), replace_(replace) {
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    if (lstat(Native(out).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw tv::Exception(QStringLiteral("'%1' is a directory").arg(out));
        if (!replace) FailExists(out);
    }
    const QFileInfo info(out);
    QByteArray pattern = Native(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    // The buffer must also hold the terminating zero, hence >=. mkstemp swaps the X's in place, so
    // the length checked here is still right for the copy below.
    if (size_t(pattern.size()) >= sizeof gTempPath) {
        errno = ENAMETOOLONG;
        Fail(QStringLiteral("Cannot create a file beside"), out);
    }
    // Signals arriving from here on stay pending until the constructor ends, when the path and
    // handler are both set.
    const SignalsHeld held;
    const int fd = mkstemp(pattern.data());
    if (fd < 0) Fail(QStringLiteral("Cannot create a file beside"), out);
    close(fd);
    temp_ = QFile::decodeName(pattern);
    std::memcpy(gTempPath, pattern.constData(), size_t(pattern.size()) + 1);
    WatchSignals(true);
}

OutputFile::~OutputFile() {
    if (!published_) unlink(Native(temp_).constData());
    WatchSignals(false);
    gTempPath[0] = 0;
}

void OutputFile::Publish() {
    const QByteArray temp = Native(temp_), out = Native(out_);
    const int fd = open(temp.constData(), O_RDWR);
    if (fd < 0) Fail(QStringLiteral("Cannot reopen"), temp_);
    // umask can only be read by setting it, so it is put back at once. mkstemp made the file 0600;
    // with a umask of 022 it becomes 0644.
    const mode_t mask = umask(0);
    umask(mask);
    const bool synced = fchmod(fd, 0666 & ~mask) == 0 && fsync(fd) == 0;
    close(fd);
    if (!synced) Fail(QStringLiteral("Cannot write"), temp_);
    if (replace_ ? std::rename(temp.constData(), out.constData()) != 0 : !MoveNoReplace(temp, out)) {
        if (errno == EEXIST) FailExists(out_);
        Fail(QStringLiteral("Cannot create"), out_);
    }
    // The temporary name is gone after the move, so neither the destructor nor the handler may
    // unlink it any more.
    published_ = true;
    gTempPath[0] = 0;
    SyncDirectory(out_);
}

}  // namespace jet2sqlite
