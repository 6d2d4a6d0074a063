// JetFile: the bytes of one Jet 4.0 database file, read whole, seen as 4096-byte pages.
//
// The file is copied into memory when it is opened (never mapped), so another process that
// truncates or rewrites it meanwhile cannot make a read fault; a page number taken from the
// file is checked against the page count before its page is handed out.
#pragma once

#include "data/jet/JetBytes.h"

#include <QByteArray>
#include <QString>

namespace tv {

class JetFile {
public:
    static constexpr size_t kPageSize = 4096;

    // Reads the file at `path` and checks its header (JetHeader.h). Raises EJetError when the
    // file cannot be read, is not a Jet 4.0 database, has a password or is encrypted.
    explicit JetFile(const QString& path);
    // The same over bytes already in memory; `name` stands for the file in messages.
    JetFile(const QString& name, QByteArray bytes);

    const QString& Path() const { return path_; }
    uint32_t PageCount() const { return pageCount_; }
    // The page `number`; raises EJetError "damaged file" when it is past the end of the file.
    JetBytes Page(uint32_t number) const;

private:
    void Check();

    QString path_;
    QByteArray bytes_;
    uint32_t pageCount_ = 0;
};

}  // namespace tv
