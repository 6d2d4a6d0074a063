// The lock of a register file: exclusive while one write is made, shared while a query reads.
//
// The lock is an open-file-description record lock (fcntl F_OFD_SETLK) over the bytes a Jet
// file can have: the exclusive one excludes every other lock, in another process or through
// another descriptor of this one, and is dropped by the system when its holder dies. A caller
// that finds the file locked tries again every few milliseconds until its time-out. Whoever
// waits holds a gate (a byte past the data lock's, shared by readers, exclusive for a writer)
// that the other kind waits for, so neither queries in quick succession nor commits in quick
// succession keep the other kind out.
//
// JetFileStamp tells one version of the file from another: which file it is (device and
// inode), its size and its modification and change times. Every commit leaves the file with
// a stamp it did not have before (JetMarkChanged), so a reader that compares stamps under the
// shared lock never misses a write.
#pragma once

#include "data/jet/format/JetError.h"

#include <QString>
#include <chrono>
#include <sys/types.h>

namespace tv {

class JetFileLock {
public:
    // Locks the file open as `fd`, waiting up to `timeout` (no limit when it is zero). Raises
    // EJetError "Could not update; currently locked" when the time runs out, and a message
    // naming the system's reason when the file cannot be locked at all.
    // With `shared`, takes a read lock instead (which a descriptor open for reading can hold):
    // it waits for a writer to finish and keeps others from starting; its time-out message is
    // "Could not read; currently locked".
    JetFileLock(int fd, std::chrono::milliseconds timeout, bool shared = false);
    ~JetFileLock();
    JetFileLock(const JetFileLock&) = delete;
    JetFileLock& operator=(const JetFileLock&) = delete;

private:
    int fd_;
};

// The messages of a write, and of a read, that found the register locked for longer than
// their time-out.
extern const char* const kJetLockedMessage;
extern const char* const kJetReadLockedMessage;

// One version of a file on disk. A stamp of no file has size -1 and inode 0.
struct JetFileStamp {
    qint64 size = -1;
    qint64 modified = 0;  // nanoseconds
    qint64 changed = 0;   // nanoseconds
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const JetFileStamp&) const = default;
    // Whether both stamps are of one file (whatever its contents).
    bool SameFile(const JetFileStamp& other) const { return inode != 0 && device == other.device && inode == other.inode; }
};

// The stamp of the file open as `fd`, and of the file at `path` now (no file: see above).
JetFileStamp JetStampOf(int fd);
JetFileStamp JetStampAt(const QString& path);

// After a write to the file open as `fd` whose stamp was `before`: when the system's clock
// has not moved on since (file times are often kept to a clock tick), moves the modification
// time on so that the stamp differs. Raises nothing; a file whose times cannot be set is
// waited on until the clock ticks (a few milliseconds at most).
void JetMarkChanged(int fd, const JetFileStamp& before);

}  // namespace tv
