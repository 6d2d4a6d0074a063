// The catalog: the rows of MSysObjects (table definition at page 2) that describe tables.
#pragma once

#include "data/jet/format/JetFile.h"

#include <QString>
#include <vector>

namespace tv {

struct JetCatalogEntry {
    QString name;
    uint32_t page = 0;    // first page of the table's definition
    bool system = false;  // a system table (MSys...), hidden from the user's list
};

// Reads the tables named in MSysObjects, in stored order. Raises EJetError when the catalog
// is damaged or lacks the columns Id, Name, Type and Flags.
std::vector<JetCatalogEntry> JetReadCatalog(const JetFile& file);

}  // namespace tv
