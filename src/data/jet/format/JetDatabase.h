// JetDatabase: a Jet file (Jet 4.0, or Jet 3 for Access 97) opened for reading, its tables
// listed by the catalog.
//
// Every failure leaves as EJetError whose message names the file: "Cannot open database
// '<path>': <what is wrong>".
#pragma once

#include "data/jet/format/JetCatalog.h"
#include "data/jet/format/JetRow.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace tv {

class JetDatabase {
public:
    // Reads the file and its catalog. Raises EJetError (see above).
    explicit JetDatabase(const QString& path);
    // The same over the bytes of a file already in memory; `name` stands for it in messages.
    JetDatabase(const QString& name, QByteArray bytes);
    // The same over a page store the caller owns and keeps alive for as long as this object
    // (a writer's store, whose pending pages are then read).
    JetDatabase(const QString& name, JetPageStore& store);
    ~JetDatabase();

    const QString& Path() const;
    // The file's pages.
    const JetFile& File() const { return *file_; }
    // The user tables (no system tables), in catalog order.
    QStringList TableNames() const;
    // Whether a table (user or system) of this name exists; names compare case-insensitively.
    bool HasTable(const QString& name) const;
    // The definition of the named table. Raises EJetError when there is no such table or its
    // definition is damaged.
    JetTableDef Table(const QString& name) const;
    // Calls `row` with the cells of every live row of `table`, in stored order. Raises
    // EJetError when a row or a page on the way is damaged.
    void ReadRows(const JetTableDef& table, const std::function<void(const std::vector<JetCell>&)>& row) const;

private:
    void Load(const std::function<std::unique_ptr<JetFile>()>& open);
    [[noreturn]] void Fail(const Exception& e) const;

    std::unique_ptr<JetFile> file_;
    QString path_;
    std::vector<JetCatalogEntry> catalog_;
};

}  // namespace tv
