/*
 * Opens a Jet file from a path, bytes or a page store, keeps its catalog in memory, and answers
 * table lookups from that. Definitions and rows are read from the pages again on each call; a row
 * scan feeds raw row bytes through a decoder to the caller's callback.
 */
#include "data/jet/format/JetDatabase.h"

#include "data/jet/format/JetTableScan.h"

namespace tv {

JetDatabase::JetDatabase(const QString& path) : path_(path) {
    Load([&] { return std::make_unique<JetFile>(path); });
}

JetDatabase::JetDatabase(const QString& name, QByteArray bytes) : path_(name) {
    Load([&] { return std::make_unique<JetFile>(name, std::move(bytes)); });
}

JetDatabase::JetDatabase(const QString& name, JetPageStore& store) : path_(name) {
    Load([&] { return std::make_unique<JetFile>(name, store); });
}

// The file is opened through a callable so that errors from constructing JetFile fall inside the
// try. path_ must already be set, since Fail puts it into the message.
void JetDatabase::Load(const std::function<std::unique_ptr<JetFile>()>& open) {
    try {
        file_ = open();
        catalog_ = JetReadCatalog(*file_);
    } catch (const EJetError& e) {
        Fail(e);
    }
}

JetDatabase::~JetDatabase() = default;

const QString& JetDatabase::Path() const { return path_; }

void JetDatabase::Fail(const Exception& e) const {
    throw EJetError(QStringLiteral("Cannot open database '%1': %2").arg(path_, e.Message()));
}

QStringList JetDatabase::TableNames() const {
    QStringList names;
    for (const JetCatalogEntry& e : catalog_) {
        if (!e.system) names.append(e.name);
    }
    return names;
}

bool JetDatabase::HasTable(const QString& name) const {
    for (const JetCatalogEntry& e : catalog_) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

JetTableDef JetDatabase::Table(const QString& name) const {
    for (const JetCatalogEntry& e : catalog_) {
        if (e.name.compare(name, Qt::CaseInsensitive) != 0) continue;
        try {
            return JetReadTableDef(*file_, e.page);
        } catch (const EJetError& err) {
            Fail(err);
        }
    }
    // Thrown outside the try above, so this message does not get the "Cannot open database"
    // prefix.
    throw EJetError(QStringLiteral("The database '%1' has no table '%2'").arg(path_, name));
}

void JetDatabase::ReadRows(const JetTableDef& table, const std::function<void(const std::vector<JetCell>&)>& row) const {
    JetRowDecoder decoder(*file_, table);
    std::vector<JetCell> cells;
    try {
        // Each row is decoded into the same vector, so the callback must copy any cells it wants
        // to keep. An EJetError thrown by the callback is wrapped by Fail as well.
        JetScanRows(*file_, table, decoder.Budget(), [&](JetBytes bytes) {
            decoder.Decode(bytes, cells);
            row(cells);
        });
    } catch (const EJetError& e) {
        Fail(e);
    }
}

}  // namespace tv
