// One write to a register: the transaction around it and the row operations of one table.
//
// A write runs as:
//   1. JetWriteTransaction opens the register for writing, takes its lock (waiting up to the
//      command time-out), checks that the file locked is the one at the path (and the one the
//      caller read its rows from), rolls back a journal a crashed writer left, and reads the
//      file afresh through a JetWriteStore;
//   2. JetTableWriter reads the stored row again (Read), the caller compares it with what it
//      read before, and then changes it (Update, Insert, Delete): index checks first, then
//      rows, long values, maps, index entries and the table's counts, all in the store;
//   3. Commit checks again that the file locked is the one at the path, then writes the
//      pages through the journal; destroying the transaction without it leaves the register
//      untouched.
// A register the user may not write (the file or its directory), or one beside which lies a
// journal that is not applied (JetJournal.h), raises kJetReadOnlyMessage at step 1. `path` is
// the register's resolved path (the engine resolves it once, when it opens the file), from
// which the journal's path and the folder to flush are derived.
#pragma once

#include "data/jet/format/JetDatabase.h"
#include "data/jet/write/JetFileLock.h"
#include "data/jet/index/JetIndexDef.h"
#include "data/jet/write/JetJournal.h"
#include "data/jet/write/JetTableDefWrite.h"

#include <chrono>
#include <memory>
#include <optional>

namespace tv {

class JetDiskStore;
class JetWriteStore;

class JetWriteTransaction {
public:
    // Raises EJetError: the read-only message, the lock's time-out message, or what is wrong
    // with the file. With `readFrom`, the stamp of the file the caller's rows were read from:
    // raises ERegisterChanged, writing nothing, when the file at the path is another one, is
    // gone, or is shorter than it was then (a commit never makes the file shorter). Without
    // it, raises ERegisterChanged only when the file is renamed over while being locked.
    JetWriteTransaction(const QString& path, std::chrono::milliseconds timeout, const JetFileStamp* readFrom = nullptr);
    ~JetWriteTransaction();

    JetDatabase& Database() { return *db_; }
    JetWriteStore& Store() { return *store_; }
    const QString& Path() const { return path_; }
    // Makes the write take effect. Raises EJetError, or ERegisterChanged when the file locked
    // is no longer the one at the path; the register is then as it was.
    void Commit();

private:
    void CheckAtPath(const JetFileStamp* readFrom) const;

    QString path_;
    int fd_ = -1;
    std::unique_ptr<JetFileLock> lock_;
    std::unique_ptr<JetDiskStore> base_;
    std::unique_ptr<JetWriteStore> store_;
    std::unique_ptr<JetDatabase> db_;
};

// Rolls back a journal left beside the register by a writer that did not finish, under the
// lock (so a writer still at work is waited for). Does nothing when there is none, or when the
// journal is not applied (JetJournal.h: it is kept, and writes are refused while it is there);
// an unfinished one that holds nothing the register lacks is only removed, where that is
// allowed. `path` is the register's resolved path. Raises EJetError when a matching journal
// cannot be rolled back (the register may not be written), or the journal cannot be read or
// is not a regular file: the register must not be read then, as it may hold half of a write.
void JetRecoverRegister(const QString& path, std::chrono::milliseconds timeout);

class JetTableWriter {
public:
    // The table `name` of the transaction's file. Raises EJetError when there is no such
    // table, it is a system table, or it has a feature the writer does not handle (the
    // message names it).
    JetTableWriter(JetWriteTransaction& txn, const QString& name);

    const JetTableDef& Table() const { return def_; }
    // The cells of the live row whose home place is `home`, or none when it is gone.
    std::optional<std::vector<JetCell>> Read(uint32_t home);
    // Replaces the row at `home`, whose stored cells are `before`, with `after`.
    void Update(uint32_t home, const std::vector<JetCell>& before, const std::vector<JetCell>& after);
    // Adds a row; fills its autonumber columns in `cells`. Returns its home place.
    uint32_t Insert(std::vector<JetCell>& cells);
    // Deletes the row at `home`, whose stored cells are `before`.
    void Delete(uint32_t home, const std::vector<JetCell>& before);

private:
    void FreeLongValues(const QByteArray& row, const std::vector<bool>& which);

    JetWriteTransaction& txn_;
    QString name_;
    JetTableDef def_;
    JetTableHeader header_;
    std::vector<JetIndexDef> indexes_;
};

}  // namespace tv
