// The file operations of a register's journal and of the register under it, each checked.
//
// The journal lies at a path derived from the register's resolved path. Whatever is at that
// path is looked at with lstat before it is opened, and opened without following a symbolic
// link: a link (dangling or not), a directory, a pipe or a device there is never read, written
// or removed, and neither is a journal that exists but cannot be read. Every write, flush and
// removal is checked; a failure raises EJetError naming the file and the system's reason.
//
// Durability steps, in the order a commit takes them:
//   create the journal (O_EXCL, O_NOFOLLOW) -> write it -> fsync it -> fsync its folder ->
//   write the register -> fsync it -> unlink the journal -> fsync the folder.
#pragma once

#include "data/jet/format/JetError.h"

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace tv {

// What lies at a journal path, as lstat sees it.
enum class JetJournalEntry { None, Regular, Other };

// Raises EJetError when the path cannot be looked at (other than "no such file").
JetJournalEntry JetLookAtJournal(const QString& journal);

// The whole content of the regular file at `journal`, read through a descriptor opened with
// O_NOFOLLOW that is checked to be the regular file lstat saw. Raises EJetError naming the
// journal and the register (`registerPath`) when it cannot be opened or read: the register
// may then hold half of a write, and nothing may be read or written until it can be read;
// and when it is larger than `sizeLimit` (no journal is).
QByteArray JetReadJournalFile(const QString& journal, const QString& registerPath, qint64 sizeLimit);

// Creates `journal` (never an existing file or link: O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC)
// with `mode`, writes `bytes`, fsyncs it and its folder. On failure removes what it created
// (it holds no page that the register lacks) and raises EJetError; a path already taken
// raises a message naming what is there.
void JetCreateJournalFile(const QString& journal, const QString& registerPath, const QByteArray& bytes, mode_t mode);

// Unlinks `journal` and fsyncs its folder. Raises EJetError when either fails; `unlinked`
// tells the caller whether the name was removed before the failure.
void JetUnlinkJournalFile(const QString& journal, bool& unlinked);

// Fsyncs the folder that holds `file`. Raises EJetError when the folder cannot be opened or
// flushed.
void JetSyncFolderOf(const QString& file);

// Positioned writes and reads of a whole span; raise EJetError naming `path`. A read past the
// end of the file leaves the rest of `size` bytes zero.
void JetWriteAt(int fd, const char* data, size_t size, off_t at, const QString& path);
QByteArray JetReadAt(int fd, size_t size, off_t at, const QString& path);

// Raises EJetError "<what> '<path>': <the system's reason for errno>".
[[noreturn]] void JetFailIo(const char* what, const QString& path);

}  // namespace tv
