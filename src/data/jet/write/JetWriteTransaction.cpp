/*
 * Carries row changes from an opened register to its commit. A transaction locks the file, rolls
 * back a leftover journal, then stacks a write store and a database over the file's pages, so
 * table writers read their own earlier changes. Each row change checks the indexes first, then
 * alters the row, its long values and the index entries in the store; the file changes only at
 * Commit. Recovery of a half-written register also runs on its own, under the same kind of lock.
 */
#include "data/jet/write/JetWriteTransaction.h"

#include "data/engine/Engine.h"
#include "data/jet/format/JetDiskStore.h"
#include "data/jet/format/JetHeader.h"
#include "data/jet/write/JetIndexMaintain.h"
#include "data/jet/write/JetJournal.h"
#include "data/jet/write/JetLongValueWrite.h"
#include "data/jet/write/JetRowWrite.h"
#include "data/jet/write/JetWriteStore.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tv {

namespace {

// Opens the register for writing; a file or directory the user may not write gives the
// read-only message with the reason.
int OpenForWriting(const QString& path, bool expected) {
    int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    // `expected` is set when the caller has read the register before, so a missing file then means
    // it changed rather than that it cannot be opened.
    if (fd < 0 && expected && errno == ENOENT) throw ERegisterChanged(path);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        throw EJetError(
            QStringLiteral("%1 (the file '%2' may not be written)").arg(QLatin1String(kJetReadOnlyMessage), path));
    if (fd < 0)
        throw EJetError(
            QStringLiteral("cannot open '%1' for writing: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // The journal is created and removed beside the register, so a writable file in a read-only
    // folder is refused here, before any change is prepared.
    QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(dir.constData(), W_OK) != 0) {
        ::close(fd);
        throw EJetError(
            QStringLiteral("%1 (the folder of '%2' may not be written)").arg(QLatin1String(kJetReadOnlyMessage), path));
    }
    return fd;
}

// The store of the register's pages, in pages of the size its header names; a header that
// names no format leaves Jet 4.0's size, and the database opened over the store says what
// is wrong with the file.
std::unique_ptr<JetDiskStore> PagesOf(const QString& path) {
    auto disk = std::make_unique<JetDiskStore>(path);
    const QByteArray head = disk->ReadHead(0x20);
    try {
        disk->SetPageSize(
            int(JetFormatOf(JetBytes(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()))).pageSize));
    } catch (const EJetError&) {}
    return disk;
}

// Two nulls are equal whatever their other fields hold, and a null never equals a value. Otherwise
// all four value fields must agree, so the column's type is not needed.
bool SameCell(const JetCell& a, const JetCell& b) {
    if (a.null || b.null) return a.null == b.null;
    return a.i == b.i && a.d == b.d && a.text == b.text && a.bytes == b.bytes;
}

bool IsLongValue(const JetColumn& c) { return c.type == JetType::Memo || c.type == JetType::Ole; }

JetBytes Span(const QByteArray& b) { return JetBytes(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())); }

// Stores long values through `writer`, except those of the columns given in `keep`, whose
// stored references are used again as they are.
class KeepingSink : public JetLongValueSink {
public:
    KeepingSink(JetLongValueWriter& writer, std::map<int, QByteArray> keep) : writer_(writer), keep_(std::move(keep)) {}
    QByteArray Store(const JetColumn& column, const QByteArray& data, size_t roomInRow) override {
        auto it = keep_.find(column.number);
        // A kept reference is used only if it fits the room left in the row. One of 40 bytes with
        // 30 left goes to the writer instead, and its column is recorded so that Update frees the
        // old value.
        if (it != keep_.end() && size_t(it->second.size()) <= roomInRow) return it->second;
        replaced_.push_back(column.number);
        return writer_.Store(column, data, roomInRow);
    }
    // Columns whose kept reference did not fit and got a new value after all.
    const std::vector<int>& Replaced() const { return replaced_; }

private:
    JetLongValueWriter& writer_;
    std::map<int, QByteArray> keep_;
    std::vector<int> replaced_;
};

}  // namespace

// The order matters: the lock comes before the checks, and the path is checked before the
// rollback, since the journal belongs to the file at the path. The rollback precedes opening the
// pages, so nothing half-written is read. `readFrom`, when given, is the stamp of the file the
// caller's data came from.
JetWriteTransaction::JetWriteTransaction(const QString& path, std::chrono::milliseconds timeout,
                                         const JetFileStamp* readFrom)
    : path_(path) {
    fd_ = OpenForWriting(path, readFrom != nullptr);
    try {
        lock_ = std::make_unique<JetFileLock>(fd_, timeout);
        CheckAtPath(readFrom);
        JetRollBack(path, fd_);
        // This opens the file by path, not through fd_, so another file could have taken the path
        // since the first check; hence the second one.
        base_ = PagesOf(path);
        CheckAtPath(nullptr);  // the pages are read from the file locked
        store_ = std::make_unique<JetWriteStore>(*base_);
        db_ = std::make_unique<JetDatabase>(path, *store_);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the same teardown is done
        // here. The database refers to the store and the store to the base, so they go in that
        // order, and the lock goes before its descriptor is closed.
        db_.reset();
        store_.reset();
        base_.reset();
        lock_.reset();
        ::close(fd_);
        throw;
    }
}

// Pending pages that were not committed are dropped with the store.
JetWriteTransaction::~JetWriteTransaction() {
    db_.reset();
    store_.reset();
    base_.reset();
    lock_.reset();
    ::close(fd_);
}

// The lock holds the open file, not its name: if another file is moved to the path, fd_ still
// refers to the old one. Against `readFrom` the file may have grown but not shrunk: read at 40960
// bytes, it passes at 45056 and raises at 36864.
void JetWriteTransaction::CheckAtPath(const JetFileStamp* readFrom) const {
    const JetFileStamp locked = JetStampOf(fd_);
    if (!locked.SameFile(JetStampAt(path_)) || (readFrom && (!locked.SameFile(*readFrom) || locked.size < readFrom->size)))
        throw ERegisterChanged(path_);
}

void JetWriteTransaction::Commit() {
    // A lock does not stop the path from being given to another file, so this is checked again
    // just before writing.
    CheckAtPath(nullptr);
    store_->Commit(fd_, path_);
}

namespace {

// Rolls back the journal beside `path` into the file open as `fd`, under the lock; false when
// the file locked is no longer the one at the path (the journal is not for it).
bool RecoverLocked(const QString& path, int fd, bool writable, std::chrono::milliseconds timeout) {
    JetFileLock lock(fd, timeout, !writable);
    if (!JetStampOf(fd).SameFile(JetStampAt(path))) return false;
    // Keep and None leave nothing to do. With a writable file, any other verdict goes to the
    // rollback; with a read-only one, only Apply is an error, because the contents then cannot be
    // relied on until restored.
    const JetJournalVerdict verdict = JetInspectJournal(path, fd);
    if (verdict.kind == JetJournalVerdict::Keep || verdict.kind == JetJournalVerdict::None) return true;
    if (writable) {
        JetRollBack(path, fd);
    } else if (verdict.kind == JetJournalVerdict::Apply) {
        throw EJetError(QStringLiteral("the file '%1' was left half-written by a program that stopped, and it may not "
                                       "be written to restore it from its journal '%2'")
                            .arg(path, JetJournalPath(path)));
    }
    return true;
}

}  // namespace

// Loops because the file may be replaced between the open and the lock; RecoverLocked then returns
// false and the path is opened afresh. A register without a journal returns at once, without being
// opened or locked.
void JetRecoverRegister(const QString& path, std::chrono::milliseconds timeout) {
    QByteArray name = QFile::encodeName(path);
    for (bool done = false; !done;) {
        if (!JetJournalExists(path)) return;
        bool writable = true;
        int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        // A file that cannot be opened for writing may still be readable, and its journal may not
        // need applying, so the refusal waits for the verdict.
        if (fd < 0) {
            writable = false;
            fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0)
            throw EJetError(QStringLiteral("cannot read the file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        try {
            done = RecoverLocked(path, fd, writable, timeout);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
}

JetTableWriter::JetTableWriter(JetWriteTransaction& txn, const QString& name) : txn_(txn), name_(name) {
    JetDatabase& db = txn.Database();
    def_ = db.Table(name);
    const JetFile& file = db.File();
    // Tables missing from the listed names are treated as system tables. The first reason found is
    // the one reported, as the index loop sets one only while none is set.
    QString blocker = db.TableNames().contains(name, Qt::CaseInsensitive) ? JetWriteBlocker(file, def_)
                                                                          : QStringLiteral("it is a system table");
    indexes_ = JetReadIndexes(file, def_);
    for (const JetIndexDef& index : indexes_)
        if (index.foreignKey && blocker.isEmpty())
            blocker = QStringLiteral("the table takes part in a relationship (index %1)").arg(index.name);
    if (!blocker.isEmpty()) throw EJetError(QStringLiteral("The table '%1' cannot be changed: %2").arg(name, blocker));
    header_ = JetReadTableHeader(file, def_.page);
}

// Reads through the transaction's store, so a row changed earlier in the same transaction comes
// back in its new form. An empty result means that no row is there.
std::optional<std::vector<JetCell>> JetTableWriter::Read(uint32_t home) {
    JetTableRows rows(txn_.Store(), header_);
    std::optional<QByteArray> bytes = rows.Read(JetRowPointer::FromU32(home));
    if (!bytes) return std::nullopt;
    std::vector<JetCell> cells;
    JetRowDecoder(txn_.Database().File(), def_).Decode(Span(*bytes), cells);
    return cells;
}

// `which` holds one flag per entry of def_.columns, by position and not by column number; flags on
// other column types have no effect. `row` must be the old row's bytes, as the references to the
// values are taken from it.
void JetTableWriter::FreeLongValues(const QByteArray& row, const std::vector<bool>& which) {
    JetLongValueWriter writer(txn_.Store(), header_);
    for (size_t i = 0; i < def_.columns.size(); ++i)
        if (which[i] && IsLongValue(def_.columns[i]))
            writer.Free(def_.columns[i], JetStoredField(txn_.Database().File(), def_, Span(row), def_.columns[i]));
}

void JetTableWriter::Update(uint32_t home, const std::vector<JetCell>& before, const std::vector<JetCell>& after) {
    const JetFile& file = txn_.Database().File();
    // Checked before any page changes, so a refused change leaves the store as it was.
    JetCheckIndexChange(file, def_, indexes_, &before, &after, home, name_);
    JetTableRows rows(txn_.Store(), header_);
    std::optional<QByteArray> old = rows.Read(JetRowPointer::FromU32(home));
    if (!old) throw EJetError(QStringLiteral("the row to change is no longer there"));
    std::map<int, QByteArray> keep;
    std::vector<bool> changed(def_.columns.size(), false);
    for (size_t i = 0; i < def_.columns.size(); ++i) {
        const JetColumn& c = def_.columns[i];
        // An unchanged, non-null long value keeps its stored reference, so its data is neither
        // rewritten nor freed. If only one of two memos differs, that one alone is stored anew and
        // its old value freed.
        if (IsLongValue(c) && SameCell(before[i], after[i]) && !before[i].null)
            keep[c.number] = JetStoredField(file, def_, Span(*old), c);
        else changed[i] = true;
    }
    JetLongValueWriter writer(txn_.Store(), header_);
    KeepingSink sink(writer, std::move(keep));
    QByteArray row = JetEncodeRow(def_, header_.rowColumns, after, sink, JetRowForm::Of(file));
    // The sink reports column numbers, while the flags go by position. Without this step the old
    // values of columns whose reference did not fit would stay allocated.
    for (int number : sink.Replaced()) changed[size_t(JetColumnIndex(def_, number))] = true;
    // The old bytes were copied out above because freeing needs their references after the row is
    // replaced. New values are already stored by now, so the pages freed next cannot be taken for
    // them.
    rows.Replace(JetRowPointer::FromU32(home), row);
    FreeLongValues(*old, changed);
    JetApplyIndexChange(txn_.Store(), def_, indexes_, &before, &after, home, name_);
}

// Fills generated values into the caller's `cells`, so the caller sees them after the call. A long
// autonumber replaces whatever was given, while a GUID is generated only for a null cell.
uint32_t JetTableWriter::Insert(std::vector<JetCell>& cells) {
    for (size_t i = 0; i < def_.columns.size(); ++i) {
        const JetColumn& c = def_.columns[i];
        if (c.autoLong && c.type == JetType::Long) {
            cells[i] = JetCell();
            cells[i].null = false;
            // A last number of 41 gives 42. The counter moves before the index check, so an insert
            // refused there still uses up its number for this writer.
            cells[i].i = int64_t(++header_.lastAutonumber);
        } else if (c.autoGuid && cells[i].null) {
            cells[i].null = false;
            cells[i].text = QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toLatin1();
        }
    }
    const JetFile& file = txn_.Database().File();
    // The row's place is known only once it is written; index checks do not depend on it.
    JetCheckIndexChange(file, def_, indexes_, nullptr, &cells, 0, name_);
    JetLongValueWriter writer(txn_.Store(), header_);
    QByteArray row = JetEncodeRow(def_, header_.rowColumns, cells, writer, JetRowForm::Of(file));
    JetTableRows rows(txn_.Store(), header_);
    JetRowPointer at = rows.Insert(row);
    // The row pointer keeps the slot in the low 8 bits: page 5, slot 3 gives 5 * 256 + 3 = 1283.
    uint32_t home = (at.page << 8) | uint32_t(at.slot);
    JetApplyIndexChange(txn_.Store(), def_, indexes_, nullptr, &cells, home, name_);
    // Stores the advanced autonumber along with the row count, so a later writer continues after
    // it.
    JetWriteTableCounts(txn_.Store(), header_);
    return home;
}

void JetTableWriter::Delete(uint32_t home, const std::vector<JetCell>& before) {
    const JetFile& file = txn_.Database().File();
    JetCheckIndexChange(file, def_, indexes_, &before, nullptr, home, name_);
    JetTableRows rows(txn_.Store(), header_);
    std::optional<QByteArray> old = rows.Read(JetRowPointer::FromU32(home));
    if (!old) throw EJetError(QStringLiteral("the row to delete is no longer there"));
    rows.Delete(JetRowPointer::FromU32(home));
    // The whole row goes, so every memo and OLE value it refers to is freed, using the bytes read
    // before the deletion.
    FreeLongValues(*old, std::vector<bool>(def_.columns.size(), true));
    JetApplyIndexChange(txn_.Store(), def_, indexes_, &before, nullptr, home, name_);
    JetWriteTableCounts(txn_.Store(), header_);
}

}  // namespace tv
