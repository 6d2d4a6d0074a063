// The rollback journal of a register: `<register>-journal` beside it.
//
// Before a write changes the register, the old contents of every page it overwrites and the
// file's old size go to the journal, which is flushed to disk (with its directory entry)
// before the register is touched. When the register's pages are written and flushed, the
// journal is removed: that is the moment the write takes effect.
//
// Layout: "TVJETJNL", version (32 bits), page size (32), old file size (64), page count (32),
// then each page as its number (32) and its bytes, then "TVJETEND" and a 64-bit FNV-1a
// checksum of everything before it. A journal whose size, marks or checksum do not agree was
// never finished: the register was not touched yet, and the journal is discarded.
#pragma once

#include "data/jet/format/JetError.h"

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace tv {

// The message of a write to a register that the user may not write (the file, or the folder
// the journal goes to).
extern const char* const kJetReadOnlyMessage;

using JetPageImages = std::vector<std::pair<uint32_t, QByteArray>>;

QString JetJournalPath(const QString& registerPath);

// Writes and flushes the journal. Raises EJetError when it cannot be written (the register
// is then untouched and no journal is left): the read-only message when the folder may not be
// written.
void JetWriteJournal(const QString& registerPath, qint64 oldSize, const JetPageImages& oldPages);

// Removes the journal and flushes its directory. Raises EJetError when it cannot be removed.
void JetRemoveJournal(const QString& registerPath);

// When a finished journal lies beside the register, writes its pages back into the register
// open as `fd`, restores the old size, flushes and removes the journal; an unfinished one is
// only removed. Returns true when the register was rolled back. Call it with the register
// locked. Raises EJetError when the register or the journal cannot be written.
bool JetRollBack(const QString& registerPath, int fd);

// Whether a journal lies beside the register, and whether it is a finished one.
bool JetJournalExists(const QString& registerPath);
bool JetJournalFinished(const QString& registerPath);

}  // namespace tv
