/*
 * Holds a whole database file in memory, read from disk or passed in as bytes, and hands it out by
 * page number. Both constructors refuse more than 2 GiB and end in Check, which sets the page
 * count that Page relies on.
 */
#include "data/jet/JetFile.h"

#include "data/jet/JetHeader.h"

#include <QFile>

namespace tv {

namespace {

// Jet 4.0 files are at most 2 GiB; anything larger is not one and is not read into memory.
constexpr qint64 kMaxFileSize = qint64(1) << 31;

}  // namespace

void JetDamaged(const char* what) {
    throw EJetError(QStringLiteral("damaged file: %1").arg(QLatin1String(what)));
}

JetFile::JetFile(const QString& path) : path_(path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EJetError(QStringLiteral("cannot read the file: %1").arg(file.errorString()));
    if (file.size() > kMaxFileSize)
        throw EJetError(QStringLiteral("not a Jet 4.0 database (the file is larger than 2 GiB)"));
    bytes_ = file.readAll();
    // readAll returns whatever it managed to read, so a failure midway shows up only in error().
    if (file.error() != QFileDevice::NoError)
        throw EJetError(QStringLiteral("cannot read the file: %1").arg(file.errorString()));
    Check();
}

JetFile::JetFile(const QString& name, QByteArray bytes) : path_(name), bytes_(std::move(bytes)) {
    if (bytes_.size() > kMaxFileSize)
        throw EJetError(QStringLiteral("not a Jet 4.0 database (the file is larger than 2 GiB)"));
    Check();
}

void JetFile::Check() {
    // The division drops a partial last page: 10000 bytes give 2 pages, numbered 0 and 1, and
    // Page(2) raises.
    pageCount_ = uint32_t(size_t(bytes_.size()) / kPageSize);
    CheckJetHeader(JetBytes(reinterpret_cast<const uint8_t*>(bytes_.constData()), size_t(bytes_.size())));
}

JetBytes JetFile::Page(uint32_t number) const {
    if (number >= pageCount_)
        JetDamaged("a page number is past the end of the file");
    return JetBytes(reinterpret_cast<const uint8_t*>(bytes_.constData()) + size_t(number) * kPageSize, kPageSize);
}

}  // namespace tv
