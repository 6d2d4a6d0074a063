// The read lock a query holds on a register while it reads the file's pages.
//
// A writer changes the register only under the exclusive lock (JetFileLock.h); a query holds
// the shared lock on the file now at the path for as long as it reads, so it never sees a
// write half-done, and takes the file's stamp under it. A journal that a crashed writer left
// beside the register is rolled back, under the exclusive lock, before any page is read: the
// shared lock is let go, the register recovered (JetRecoverRegister), and the lock taken again.
// A journal that is not applied (unfinished, or not written for the file as it is: see
// JetJournal.h) leaves the file to be read as it is, and to the next writer; a journal path
// that holds something other than a journal, or a journal that cannot be read, stops the read.
#pragma once

#include "data/jet/write/JetFileLock.h"

#include <QString>
#include <chrono>
#include <memory>

namespace tv {

class JetReadLock {
public:
    // Opens the file at `path` and takes its shared lock, waiting up to `timeout` in all (no
    // limit when zero). When no file is at the path, holds nothing and Stamp() is of no file.
    // Raises EJetError "Could not read; currently locked" when the time runs out, the
    // recovery's error when a crashed writer's journal cannot be rolled back, the journal's
    // error when it cannot be read or is not a regular file (JetJournalFile.h), and "Cannot open
    // database '<path>': cannot read the file: ..." when the file is there but cannot be opened.
    JetReadLock(const QString& path, std::chrono::milliseconds timeout);
    ~JetReadLock();
    JetReadLock(const JetReadLock&) = delete;
    JetReadLock& operator=(const JetReadLock&) = delete;

    // The file locked, as it is under the lock.
    const JetFileStamp& Stamp() const { return stamp_; }
    // Whether the path still names the file locked (another program may have renamed a file
    // over it since it was opened).
    bool AtPath() const { return stamp_.SameFile(JetStampAt(path_)); }

private:
    void Release();

    QString path_;
    int fd_ = -1;
    std::unique_ptr<JetFileLock> lock_;
    JetFileStamp stamp_;
};

}  // namespace tv
