// JetFile: one Jet 4.0 database file seen as 4096-byte pages, read through a page store.
//
// The pages come from a JetPageStore: the file on disk read on demand (JetDiskStore), bytes
// held in memory (JetMemoryPageStore), or a store a caller owns, such as a writer's store
// whose pending pages the reader then sees. A page number taken from the file is checked
// against the page count before its page is asked for. A page handed out keeps its bytes
// alive by itself (JetBytes.h), so no page a reader holds goes stale when the store's cache
// drops it.
#pragma once

#include "data/jet/JetBytes.h"
#include "data/jet/JetPageStore.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace tv {

class JetFile {
public:
    static constexpr size_t kPageSize = JetPageStore::kPageSize;

    // Opens the file at `path` for reading on demand and checks its header (JetHeader.h).
    // Raises EJetError when the file cannot be read, is not a Jet 4.0 database, has a
    // password or is encrypted.
    explicit JetFile(const QString& path);
    // The same over bytes already in memory; `name` stands for the file in messages.
    JetFile(const QString& name, QByteArray bytes);
    // The same over a store the caller owns and keeps alive for as long as this JetFile.
    JetFile(const QString& name, JetPageStore& store);
    ~JetFile();

    const QString& Path() const { return path_; }
    uint32_t PageCount() const { return store_->PageCount(); }
    // The page `number`; raises EJetError "damaged file" when it is past the end of the file
    // or cannot be read.
    JetBytes Page(uint32_t number) const;
    // The store the pages come from.
    JetPageStore& Store() const { return *store_; }

private:
    QString path_;
    std::unique_ptr<JetPageStore> owned_;
    JetPageStore* store_ = nullptr;
};

}  // namespace tv
