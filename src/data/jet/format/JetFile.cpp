/*
 * Puts one page interface over three sources: a file on disk, bytes in memory, or a store owned by
 * the caller. Each constructor checks the header first, because the header decides the page size
 * and text codec used by all later reads. store_ serves ordinary reads, while disk_ is set only
 * for a disk store and enables the reads that bypass the cache.
 */
#include "data/jet/format/JetFile.h"

#include "data/jet/format/JetDiskStore.h"
#include "data/jet/format/JetHeader.h"

namespace tv {

namespace {

// Jet files are at most 2 GiB; anything larger is not one.
constexpr qint64 kMaxFileSize = qint64(1) << 31;

JetBytes Span(const QByteArray& bytes) {
    return JetBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

// Checks the header of a store's first page; a store without one is too short to be a file.
JetHeaderInfo CheckStoreHeader(JetPageStore& store) {
    if (store.PageCount() == 0) throw EJetError(QStringLiteral("not a Jet database (the file is too short)"));
    JetHeaderInfo header = CheckJetHeader(JetBytes(store.ReadPage(0)));
    // Page offsets depend on the page size, so a store cutting 4096-byte pages cannot serve a file
    // whose format has 2048-byte ones.
    if (size_t(store.PageSize()) != header.format->pageSize)
        throw EJetError(QStringLiteral("a %1 file cannot be read through a store of %2-byte pages")
                            .arg(QLatin1String(header.format->name))
                            .arg(store.PageSize()));
    return header;
}

}  // namespace

void JetDamaged(const char* what) { throw EJetError(QStringLiteral("damaged file: %1").arg(QLatin1String(what))); }

JetFile::JetFile(const QString& path) : path_(path) {
    auto disk = std::make_unique<JetDiskStore>(path);
    // A file shorter than a page has no page to check: its first bytes tell what it is.
    UseHeader(CheckJetHeader(Span(disk->ReadHead(kPageSize))));
    // The page size is known only once the header has been checked, so it must be set before any
    // page is read through the store.
    disk->SetPageSize(int(PageSize()));
    // The typed pointer is taken before the move empties disk; owned_ keeps the store alive behind
    // it.
    disk_ = disk.get();
    owned_ = std::move(disk);
    store_ = owned_.get();
}

JetFile::JetFile(const QString& name, QByteArray bytes) : path_(name) {
    // A file of exactly 2147483648 bytes still passes.
    if (bytes.size() > kMaxFileSize) throw EJetError(QStringLiteral("not a Jet database (the file is larger than 2 GiB)"));
    UseHeader(CheckJetHeader(Span(bytes)));
    auto memory = std::make_unique<JetMemoryPageStore>(std::move(bytes));
    memory->SetPageSize(int(PageSize()));
    owned_ = std::move(memory);
    store_ = owned_.get();
}

// The cast gives null for a store of another kind, which turns off large passes and concurrent
// reads.
JetFile::JetFile(const QString& name, JetPageStore& store)
    : path_(name), store_(&store), disk_(dynamic_cast<JetDiskStore*>(&store)) {
    UseHeader(CheckStoreHeader(store));
}

JetFile::~JetFile() = default;

void JetFile::UseHeader(const JetHeaderInfo& header) {
    header_ = header;
    text_ = header.format->unicodeText ? &JetTextCodec::Unicode() : &JetTextCodec::ForCodePage(header.codePage);
}

JetBytes JetFile::Page(uint32_t number) const {
    if (number >= store_->PageCount()) JetDamaged("a page number is past the end of the file");
    QByteArray page = store_->ReadPage(number);
    if (page.size() != qsizetype(PageSize())) JetDamaged("a page is shorter than the file's pages");
    return JetBytes(std::move(page));
}

bool JetFile::LargePass(size_t pages) const { return disk_ && disk_->LargePass(pages); }

JetBytes JetFile::PassPage(uint32_t number, QByteArray& spare) const {
    // Without a disk store the page comes the ordinary way and spare stays untouched.
    if (!disk_) return Page(number);
    if (number >= store_->PageCount()) JetDamaged("a page number is past the end of the file");
    return JetBytes(disk_->ReadPassPage(number, spare));
}

}  // namespace tv
