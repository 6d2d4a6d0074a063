// The rollback journal of a register: `<register>-journal` beside it, the register's path
// being resolved (no symbolic link) before the journal's is derived from it.
//
// Before a write changes the register, the old contents of every page it overwrites and the
// file's old size go to the journal, which is flushed to disk (with its folder) before the
// register is touched. When the register's pages are written and flushed, the journal is
// removed (and the folder flushed): that is the moment the write takes effect.
//
// The journal names the register and the state it was written against, so that a journal
// that came from elsewhere (another register's, a stale one beside a newer copy, one restored
// from a backup) is never applied:
//   header  "TVJETJNL", version 2 (32 bits), page size (32), old size (64), new size (64),
//           page count (32), the register's device (64) and inode (64), an FNV-1a hash of its
//           first page before the write (64), its resolved path (32-bit length, UTF-8), and
//           a hash of all of that (64);
//   records per page: its number (32), its old bytes, a hash of each 512-byte sector of its
//           new bytes (64 each), and a hash of the record (64);
//   trailer "TVJETEND" and a hash of everything before it (64).
//
// What a journal found beside the register means (JetJournalVerdict):
//   Finished and matching: the register's size lies between the old and the new size, its
//     first page is the one the write started from, and every sector of every journaled page
//     holds either its old or its new bytes. The register may hold part of the write: the
//     journal is applied (pages, then the old size), and removed once that is flushed.
//   Finished and not matching, or of version 1 (which recorded nothing to match): never
//     applied, never removed; the register is read as it is, and writes are refused with a
//     message naming both files and what to do.
//   Unfinished (no valid trailer: the writer stopped before the journal was flushed): never
//     applied. Removed only when it holds no page the register lacks: nothing but zero
//     bytes, or a valid header whose old size and first page, and every whole record in it,
//     agree with the register as it is. Otherwise it is kept like a non-matching one.
//   Device and inode are recorded for the message, not matched: they change when a disk is
//     mounted again after the power loss a journal is there for.
//   A symbolic link, directory or other non-regular file at the journal path, or a journal
//     that cannot be read, stops reads and writes with a message (JetJournalFile.h).
#pragma once

#include "data/jet/format/JetError.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <utility>
#include <vector>

namespace tv {

// The message of a write to a register that the user may not write (the file, or the folder
// the journal goes to), or that a journal beside it keeps from being written.
extern const char* const kJetReadOnlyMessage;

using JetPageImages = std::vector<std::pair<uint32_t, QByteArray>>;

QString JetJournalPath(const QString& registerPath);

// What a journal beside the register means for it (see above).
struct JetJournalVerdict {
    enum Kind { None, Discard, Apply, Keep } kind = None;
    // For Keep: why the journal is not applied, and what to do, naming both files.
    QString message;
};

// Looks at the journal beside the register open as `fd` (for reading at least), under the
// register's lock. Raises EJetError when the journal path holds something other than a
// regular file, or a journal that cannot be read.
JetJournalVerdict JetInspectJournal(const QString& registerPath, int fd);

// Writes and flushes the journal of a write that replaces the pages `newPages` of the register
// open as `fd` (locked by the caller), whose old contents inside the file are `oldPages`,
// leaving the file `newSize` bytes long; every page is `pageSize` bytes (the file's: 2048 for
// Jet 3, 4096 for Jet 4.0), and the journal records that size for its rollback. Raises
// EJetError when it cannot be written (the register is then untouched and no journal is
// left): the read-only message when the folder may not be written; a page of another size.
void JetWriteJournal(const QString& registerPath, int fd, qint64 oldSize, qint64 newSize, const JetPageImages& oldPages,
                     const std::map<uint32_t, QByteArray>& newPages, uint32_t pageSize);

// Removes the journal and flushes its folder. Raises EJetError when either fails; `unlinked`
// tells whether the journal was removed before the failure.
void JetRemoveJournal(const QString& registerPath, bool& unlinked);

// Acts on the journal beside the register open for writing as `fd`, under its exclusive lock:
// applies a matching finished one (pages, old size, flush, removal) and returns true; removes
// one that holds nothing the register lacks; does nothing without one. Raises EJetError: the
// read-only message with the reason when a journal is kept (nothing is written then), or
// the reason the register or the journal could not be written (the journal is then kept).
bool JetRollBack(const QString& registerPath, int fd);

// Whether anything lies at the journal path (a dangling symbolic link too).
bool JetJournalExists(const QString& registerPath);

}  // namespace tv
