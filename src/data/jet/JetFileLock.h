// An exclusive lock of a register file, held while one write is made.
//
// The lock is an open-file-description record lock (fcntl F_OFD_SETLK) over the whole file:
// it excludes every other writer, in another process or through another descriptor of this
// one, and is dropped by the system when its holder dies. A writer that finds the file locked
// tries again every few milliseconds until its time-out.
#pragma once

#include "data/jet/JetError.h"

#include <chrono>

namespace tv {

class JetFileLock {
public:
    // Locks the file open as `fd`, waiting up to `timeout` (no limit when it is zero). Raises EJetError "Could not
    // update; currently locked" when the time runs out, and a message naming the system's
    // reason when the file cannot be locked at all.
    // With `shared`, takes a read lock instead (which a descriptor open for reading can hold):
    // it waits for a writer to finish and keeps others from starting.
    JetFileLock(int fd, std::chrono::milliseconds timeout, bool shared = false);
    ~JetFileLock();
    JetFileLock(const JetFileLock&) = delete;
    JetFileLock& operator=(const JetFileLock&) = delete;

private:
    int fd_;
};

// The message of a write that found the register locked for longer than its time-out.
extern const char* const kJetLockedMessage;

}  // namespace tv
