#include "data/jet/write/JetJournal.h"

#include "data/jet/format/JetBytes.h"
#include "data/jet/format/JetPageStore.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {

constexpr char kHead[] = "TVJETJNL";
constexpr char kTail[] = "TVJETEND";
constexpr size_t kMarkSize = 8;
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = kMarkSize + 4 + 4 + 8 + 4;
constexpr size_t kRecordSize = 4 + JetPageStore::kPageSize;
constexpr size_t kTrailerSize = kMarkSize + 8;

[[noreturn]] void Fail(const char* what, const QString& path) {
    throw EJetError(
        QStringLiteral("%1 '%2': %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno))));
}

uint64_t Fnv1a(const char* data, size_t size) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= uint8_t(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

void Append(QByteArray& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

void SyncDirectory(const QString& file) {
    QByteArray dir = QFile::encodeName(QFileInfo(file).absolutePath());
    int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void WriteAll(int fd, const QByteArray& bytes, off_t at, const QString& path) {
    for (qsizetype done = 0; done < bytes.size();) {
        ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), at + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("cannot write", path);
        done += n;
    }
}

// The journal's bytes when it is finished, or an empty array.
QByteArray ReadFinished(const QString& journal) {
    QFile f(journal);
    if (!f.open(QIODevice::ReadOnly) || f.size() < qint64(kHeaderSize + kTrailerSize)) return {};
    QByteArray bytes = f.readAll();
    JetBytes b(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    if (std::memcmp(bytes.constData(), kHead, kMarkSize) != 0 || b.U32(8) != kVersion ||
        b.U32(12) != JetPageStore::kPageSize)
        return {};
    uint64_t count = b.U32(24);
    if (uint64_t(bytes.size()) != kHeaderSize + count * kRecordSize + kTrailerSize) return {};
    size_t tail = size_t(bytes.size()) - kTrailerSize;
    if (std::memcmp(bytes.constData() + tail, kTail, kMarkSize) != 0 ||
        b.U64(tail + kMarkSize) != Fnv1a(bytes.constData(), tail + kMarkSize))
        return {};
    return bytes;
}

}  // namespace

const char* const kJetReadOnlyMessage = "Cannot update. Database or object is read-only";

QString JetJournalPath(const QString& registerPath) { return registerPath + QStringLiteral("-journal"); }

bool JetJournalExists(const QString& registerPath) { return QFileInfo::exists(JetJournalPath(registerPath)); }

bool JetJournalFinished(const QString& registerPath) { return !ReadFinished(JetJournalPath(registerPath)).isEmpty(); }

void JetWriteJournal(const QString& registerPath, qint64 oldSize, const JetPageImages& oldPages) {
    QByteArray out(kHead, kMarkSize);
    Append(out, kVersion, 4);
    Append(out, JetPageStore::kPageSize, 4);
    Append(out, uint64_t(oldSize), 8);
    Append(out, oldPages.size(), 4);
    for (const auto& [number, page] : oldPages) {
        Append(out, number, 4);
        out.append(page);
    }
    out.append(kTail, kMarkSize);
    Append(out, Fnv1a(out.constData(), size_t(out.size())), 8);
    const QString path = JetJournalPath(registerPath);
    int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        throw EJetError(QStringLiteral("%1 (the folder of '%2' may not be written)")
                            .arg(QLatin1String(kJetReadOnlyMessage), registerPath));
    if (fd < 0) Fail("cannot write the journal", path);
    try {
        WriteAll(fd, out, 0, path);
        if (::fsync(fd) != 0) Fail("cannot flush the journal", path);
    } catch (...) {
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        throw;
    }
    ::close(fd);
    SyncDirectory(path);
}

void JetRemoveJournal(const QString& registerPath) {
    const QString path = JetJournalPath(registerPath);
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) Fail("cannot remove the journal", path);
    SyncDirectory(path);
}

bool JetRollBack(const QString& registerPath, int fd) {
    if (!JetJournalExists(registerPath)) return false;
    QByteArray bytes = ReadFinished(JetJournalPath(registerPath));
    if (bytes.isEmpty()) {
        JetRemoveJournal(registerPath);
        return false;
    }
    JetBytes b(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    uint64_t count = b.U32(24);
    for (uint64_t i = 0; i < count; ++i) {
        size_t at = kHeaderSize + size_t(i) * kRecordSize;
        QByteArray page = bytes.mid(qsizetype(at + 4), JetPageStore::kPageSize);
        WriteAll(fd, page, off_t(b.U32(at)) * JetPageStore::kPageSize, registerPath);
    }
    if (::ftruncate(fd, off_t(b.U64(16))) != 0 || ::fsync(fd) != 0) Fail("cannot restore", registerPath);
    JetRemoveJournal(registerPath);
    return true;
}

}  // namespace tv
