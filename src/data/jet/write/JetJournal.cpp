/*
 * Lets an interrupted write to a database file be undone from a journal that lies beside it.
 * JetWriteJournal stores the old bytes of the pages to be replaced, hashes of what replaces them,
 * and the file's old and new sizes. On the way back, Parse finds out how much of the journal is
 * whole, and Finished or Unfinished compares it with the file to reach a verdict: apply, discard
 * or keep. JetRollBack acts on that verdict, while JetInspectJournal only reports it. The layout
 * written by JetWriteJournal and the offsets read by Parse must change together.
 */
#include "data/jet/write/JetJournal.h"

#include "data/jet/format/JetBytes.h"
#include "data/jet/format/JetFormat.h"
#include "data/jet/format/JetPageStore.h"
#include "data/jet/write/JetJournalFile.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {

// The array also holds a terminating NUL, so the marks are copied and compared by kMarkSize and
// not by sizeof.
constexpr char kHead[] = "TVJETJNL";
constexpr char kTail[] = "TVJETEND";
constexpr size_t kMarkSize = 8;
constexpr uint32_t kVersion = 2;
constexpr uint32_t kFirstVersion = 1;
// Mark, version, page size, old size, new size, page count, device, inode, first page's hash.
constexpr size_t kFixedHeaderSize = kMarkSize + 4 + 4 + 8 + 8 + 4 + 8 + 8 + 8;
// The unit in which a page is compared with the journal: an interrupted page write may leave some
// sectors new and others old. Both page sizes divide evenly by it, into 4 or 8 sectors.
constexpr size_t kSector = 512;
constexpr size_t kTrailerSize = kMarkSize + 8;
// Larger than the journal of a write that replaces every page of the largest Jet file.
constexpr qint64 kJournalSizeLimit = qint64(1) << 33;

// 64-bit FNV-1a. For no bytes it gives the starting value, which is what the header holds as first
// page hash when the file was shorter than a page.
uint64_t Fnv1a(const char* data, size_t size) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= uint8_t(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t Fnv1a(const QByteArray& b) { return Fnv1a(b.constData(), size_t(b.size())); }

// Lowest byte first, whatever the machine's own order: 0x0102 in 4 bytes becomes 02 01 00 00.
void Append(QByteArray& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

// The page sizes of the Jet formats: 2048 (Jet 3) and 4096 (Jet 4.0).
bool IsPageSize(uint32_t size) { return size == JetFormat::Jet3().pageSize || size == JetFormat::Jet4().pageSize; }

// Page number, old page, one 8-byte hash per sector of the new page, then a hash over all of that.
// For 4096-byte pages this is 4 + 4096 + 64 + 8 = 4172 bytes, for 2048-byte pages 2092.
size_t RecordSize(uint32_t pageSize) { return 4 + pageSize + (pageSize / kSector) * 8 + 8; }

struct Record {
    uint32_t number;
    size_t at;  // where the record starts in the journal
};

// A journal as read back: how much of it is whole.
struct Parsed {
    // An empty journal counts as zero too, since all_of is true for an empty range.
    bool zero = false;        // empty, or nothing but zero bytes
    uint32_t version = 0;     // 0 when no journal mark opens it
    bool header = false;      // a whole header of this version
    bool finished = false;    // every record and the trailer whole
    uint32_t pageSize = 0;
    uint64_t oldSize = 0, newSize = 0, device = 0, inode = 0, firstPageHash = 0;
    uint32_t count = 0;
    QString path;
    std::vector<Record> records;  // the leading whole records, in order
};

// Never throws for a damaged journal by itself: it stops at the first part that is not whole, and
// the fields set so far tell how far it came. The fields after the version mean something only
// when `header` is true, because they are filled in before the header's hash is checked.
Parsed Parse(const QByteArray& bytes) {
    Parsed p;
    p.zero = std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
    JetBytes b(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    if (!b.Contains(0, kMarkSize + 4) || std::memcmp(bytes.constData(), kHead, kMarkSize) != 0) return p;
    p.version = b.U32(8);
    // A journal of another version keeps its version number but gets no header, as its layout may
    // differ from here on.
    if (p.version != kVersion || !b.Contains(0, kFixedHeaderSize + 4)) return p;
    p.pageSize = b.U32(12);
    p.oldSize = b.U64(16);
    p.newSize = b.U64(24);
    p.count = b.U32(32);
    p.device = b.U64(36);
    p.inode = b.U64(44);
    p.firstPageHash = b.U64(52);
    const uint32_t pathLength = b.U32(kFixedHeaderSize);
    const size_t headerEnd = kFixedHeaderSize + 4 + size_t(pathLength);
    // The bounds check must come before the hash, because a damaged path length could otherwise
    // make the hash read past the end of the journal. With a 20-byte path the header ends at 60 +
    // 4 + 20 = 84 and its hash takes bytes 84 to 91.
    if (!IsPageSize(p.pageSize) || !b.Contains(headerEnd, 8) || b.U64(headerEnd) != Fnv1a(bytes.constData(), headerEnd))
        return p;
    p.header = true;
    p.path = QString::fromUtf8(bytes.constData() + kFixedHeaderSize + 4, qsizetype(pathLength));
    const size_t recordSize = RecordSize(p.pageSize);
    size_t at = headerEnd + 8;
    // The Contains test ends the loop at a cut-off record, so a count larger than the journal
    // holds does no harm.
    for (uint32_t i = 0; i < p.count && b.Contains(at, recordSize); ++i, at += recordSize) {
        const uint32_t number = b.U32(at);
        if (b.U64(at + recordSize - 8) != Fnv1a(bytes.constData() + at, recordSize - 8)) break;
        // Page numbers must rise strictly, which rules out a page saved twice and lets Finished
        // find page 0 by looking at the first record alone.
        if (!p.records.empty() && number <= p.records.back().number) break;
        p.records.push_back({number, at});
    }
    // The size must match exactly, so bytes after the trailer also make the journal unfinished.
    // That test stands before the two reads of the trailer and keeps them within the journal.
    p.finished = p.records.size() == p.count && size_t(bytes.size()) == at + kTrailerSize &&
                 std::memcmp(bytes.constData() + at, kTail, kMarkSize) == 0 &&
                 b.U64(at + kMarkSize) == Fnv1a(bytes.constData(), at + kMarkSize);
    return p;
}

QByteArray OldBytes(const QByteArray& journal, const Parsed& p, const Record& r) {
    return journal.mid(qsizetype(r.at + 4), qsizetype(p.pageSize));
}

// The hashes follow the old page: for 4096-byte pages, that of sector 3 starts 4 + 4096 + 24 bytes
// into the record.
uint64_t NewSectorHash(const QByteArray& journal, const Parsed& p, const Record& r, size_t sector) {
    const size_t at = r.at + 4 + p.pageSize + sector * 8;
    JetBytes b(reinterpret_cast<const uint8_t*>(journal.constData()), size_t(journal.size()));
    return b.U64(at);
}

// Holds references, so both path strings must outlive it. The size is taken once, and the checks
// that follow all work from that value.
struct JournalContext {
    const QString& registerPath;
    const QString& journalPath;
    int fd;
    qint64 size;
};

JetJournalVerdict Keep(const JournalContext& c, const QString& reason) {
    return {JetJournalVerdict::Keep,
            QStringLiteral("the journal '%1' beside the database '%2' is not applied: %3. The database is opened "
                           "read-only, as it is. If the journal belongs to another copy of the database or came with "
                           "it from elsewhere, remove it or move it away and open the database again; if this file "
                           "was put in place of the one the journal was written for, keep the journal and put that "
                           "file back")
                .arg(c.journalPath, c.registerPath, reason)};
}

QByteArray RegisterPage(const JournalContext& c, uint32_t number, uint32_t pageSize) {
    return JetReadAt(c.fd, pageSize, off_t(number) * pageSize, c.registerPath);
}

// Whether the register's first page is the one the write started from (a register shorter
// than a page has none to compare).
bool FirstPageAgrees(const JournalContext& c, const Parsed& p) {
    if (c.size < qint64(p.pageSize)) return true;
    return Fnv1a(RegisterPage(c, 0, p.pageSize)) == p.firstPageHash;
}

// Device and inode serve here to tell the user which file was meant; the verdicts rest on sizes
// and contents.
QString WrittenFor(const Parsed& p) {
    return QStringLiteral("it was written for '%1' (device %2, inode %3)").arg(p.path).arg(p.device).arg(p.inode);
}

// Allows the rollback only if the file can be explained as the old state, the new one or a mixture
// of both. Anything else means that the file is another one or was changed since, and writing old
// pages into it would destroy data.
JetJournalVerdict Finished(const JournalContext& c, const QByteArray& journal, const Parsed& p) {
    const uint64_t most = std::max(p.oldSize, p.newSize);
    // A write that grows the file from 40960 to 49152 bytes may have stopped at any size between
    // the two. One that does not grow it leaves only the old size acceptable.
    if (uint64_t(c.size) < p.oldSize || uint64_t(c.size) > most)
        return Keep(c, QStringLiteral("the file is %1 bytes long, but the write the journal undoes began at %2 bytes "
                                      "and ends at %3; %4")
                           .arg(c.size)
                           .arg(p.oldSize)
                           .arg(p.newSize)
                           .arg(WrittenFor(p)));
    // When page 0 is itself in the journal it may be partly rewritten, so its whole-page hash
    // proves nothing; the sector comparison below covers it instead.
    const bool firstJournaled = !p.records.empty() && p.records.front().number == 0;
    if (!firstJournaled && !FirstPageAgrees(c, p))
        return Keep(c, QStringLiteral("the file's first page is not the one the journal was written against; %1")
                           .arg(WrittenFor(p)));
    for (const Record& r : p.records) {
        // As the file is at least oldSize long, this also keeps the page read below inside the
        // file. The sum is done in 64 bits so that a large page number cannot wrap round.
        if ((uint64_t(r.number) + 1) * p.pageSize > p.oldSize)
            return Keep(c, QStringLiteral("it saves a page past the file's old end"));
        const QByteArray now = RegisterPage(c, r.number, p.pageSize);
        const QByteArray old = OldBytes(journal, p, r);
        for (size_t s = 0; s < p.pageSize / kSector; ++s) {
            const char* sector = now.constData() + s * kSector;
            if (std::memcmp(sector, old.constData() + s * kSector, kSector) != 0 &&
                Fnv1a(sector, kSector) != NewSectorHash(journal, p, r, s))
                return Keep(c, QStringLiteral("page %1 of the file holds neither what the journal saved of it nor what "
                                              "the write put there; %2")
                                   .arg(r.number)
                                   .arg(WrittenFor(p)));
        }
    }
    return {JetJournalVerdict::Apply, {}};
}

// An unfinished journal holds nothing the register lacks when the register is as the journal
// says it was before the write.
JetJournalVerdict Unfinished(const JournalContext& c, const QByteArray& journal, const Parsed& p) {
    // The order of these tests matters: a zero journal and one of the first version also lack a
    // header, and would otherwise be reported as damaged.
    if (p.zero) return {JetJournalVerdict::Discard, {}};
    if (p.version == kFirstVersion)
        return Keep(c, QStringLiteral("it was written by an earlier version of this program, which did not record the "
                                      "file it was for"));
    if (!p.header) return Keep(c, QStringLiteral("it is damaged or was not written by this program"));
    bool untouched = uint64_t(c.size) == p.oldSize && FirstPageAgrees(c, p);
    // Only the leading whole records can be compared; one page that differs ends the loop and
    // keeps the journal.
    for (size_t i = 0; untouched && i < p.records.size(); ++i)
        untouched = RegisterPage(c, p.records[i].number, p.pageSize) == OldBytes(journal, p, p.records[i]);
    if (untouched) return {JetJournalVerdict::Discard, {}};
    return Keep(c, QStringLiteral("it is unfinished, and the file is no longer as it was when the journal was begun; "
                                  "%1")
                       .arg(WrittenFor(p)));
}

// Can be repeated after an interruption: it writes only old bytes, so every sector still holds old
// or new content and Finished accepts the file again.
void ApplyJournal(const QString& registerPath, int fd, const QByteArray& journal, const Parsed& p) {
    for (const Record& r : p.records) {
        const QByteArray old = OldBytes(journal, p, r);
        JetWriteAt(fd, old.constData(), size_t(old.size()), off_t(r.number) * p.pageSize, registerPath);
    }
    // Cuts off the pages that the write had added at the end.
    if (::ftruncate(fd, off_t(p.oldSize)) != 0) JetFailIo("cannot restore the old size of", registerPath);
    // Must succeed before the caller removes the journal, which until then is the only sure copy
    // of the old pages.
    if (::fsync(fd) != 0) JetFailIo("cannot flush", registerPath);
}

}  // namespace

const char* const kJetReadOnlyMessage = "Cannot update. Database or object is read-only";

QString JetJournalPath(const QString& registerPath) { return registerPath + QStringLiteral("-journal"); }

bool JetJournalExists(const QString& registerPath) {
    return JetLookAtJournal(JetJournalPath(registerPath)) != JetJournalEntry::None;
}

namespace {

// The verdict on the journal beside the register, whose bytes are left in `journal`.
JetJournalVerdict Inspect(const QString& registerPath, int fd, QByteArray& journal) {
    const QString journalPath = JetJournalPath(registerPath);
    if (JetLookAtJournal(journalPath) == JetJournalEntry::None) return {};
    journal = JetReadJournalFile(journalPath, registerPath, kJournalSizeLimit);
    struct stat st;
    if (::fstat(fd, &st) != 0) JetFailIo("cannot read", registerPath);
    const JournalContext c{registerPath, journalPath, fd, qint64(st.st_size)};
    const Parsed p = Parse(journal);
    return p.finished ? Finished(c, journal, p) : Unfinished(c, journal, p);
}

}  // namespace

JetJournalVerdict JetInspectJournal(const QString& registerPath, int fd) {
    QByteArray journal;
    return Inspect(registerPath, fd, journal);
}

// `oldPages` must be in rising order of page number, or Parse will not take the journal as
// finished, and each of its pages needs an entry in `newPages`, since `at` throws for a missing
// one. The journal is built whole in memory before its file is created, so a page of the wrong
// size raises an error with no journal left behind.
void JetWriteJournal(const QString& registerPath, int fd, qint64 oldSize, qint64 newSize, const JetPageImages& oldPages,
                     const std::map<uint32_t, QByteArray>& newPages, uint32_t pageSize) {
    if (!IsPageSize(pageSize)) throw EJetError(QStringLiteral("a journal of %1-byte pages cannot be written").arg(pageSize));
    struct stat st;
    if (::fstat(fd, &st) != 0) JetFailIo("cannot read", registerPath);
    QByteArray firstPage;
    if (!oldPages.empty() && oldPages.front().first == 0) firstPage = oldPages.front().second;
    else if (oldSize >= qint64(pageSize)) firstPage = JetReadAt(fd, pageSize, 0, registerPath);
    const QByteArray path = registerPath.toUtf8();
    QByteArray out(kHead, kMarkSize);
    Append(out, kVersion, 4);
    Append(out, pageSize, 4);
    Append(out, uint64_t(oldSize), 8);
    Append(out, uint64_t(newSize), 8);
    Append(out, oldPages.size(), 4);
    Append(out, uint64_t(st.st_dev), 8);
    Append(out, uint64_t(st.st_ino), 8);
    Append(out, Fnv1a(firstPage), 8);
    Append(out, uint64_t(path.size()), 4);
    out.append(path);
    Append(out, Fnv1a(out), 8);
    for (const auto& [number, page] : oldPages) {
        const qsizetype at = out.size();
        Append(out, number, 4);
        out.append(page);
        const QByteArray& next = newPages.at(number);
        if (page.size() != qsizetype(pageSize) || next.size() != qsizetype(pageSize))
            throw EJetError(QStringLiteral("a page of the journal is not %1 bytes long").arg(pageSize));
        // The page sizes were checked just above, so the sector hashes stay inside the new page.
        for (size_t s = 0; s < pageSize / kSector; ++s) Append(out, Fnv1a(next.constData() + s * kSector, kSector), 8);
        Append(out, Fnv1a(out.constData() + at, size_t(out.size() - at)), 8);
    }
    out.append(kTail, kMarkSize);
    Append(out, Fnv1a(out), 8);
    // The journal gets the database's read and write permissions, without the execute bits.
    JetCreateJournalFile(JetJournalPath(registerPath), registerPath, out, st.st_mode & 0666);
}

void JetRemoveJournal(const QString& registerPath, bool& unlinked) {
    JetUnlinkJournalFile(JetJournalPath(registerPath), unlinked);
}

// True only when old pages were put back, so whatever the caller read from the file earlier may be
// out of date. A journal that must be kept raises an error and leaves both files alone.
bool JetRollBack(const QString& registerPath, int fd) {
    QByteArray journal;
    const JetJournalVerdict verdict = Inspect(registerPath, fd, journal);
    bool unlinked = false;
    switch (verdict.kind) {
    case JetJournalVerdict::None:
        return false;
    case JetJournalVerdict::Keep:
        throw EJetError(QStringLiteral("%1: %2").arg(QLatin1String(kJetReadOnlyMessage), verdict.message));
    case JetJournalVerdict::Discard:
        JetRemoveJournal(registerPath, unlinked);
        return false;
    case JetJournalVerdict::Apply:
        break;
    }
    ApplyJournal(registerPath, fd, journal, Parse(journal));
    JetRemoveJournal(registerPath, unlinked);
    return true;
}

}  // namespace tv
