// The parts of a table definition the writer reads and keeps: the row count, the last
// autonumber handed out, the column count rows carry, the table's two usage maps (its pages,
// and those of its pages with free space) and the two maps of each long-value column.
//
// The header lies on the definition's first page; the long-value column maps follow the index
// names at the end of the definition, which may span several pages.
#pragma once

#include "data/jet/format/JetTableDef.h"

#include <map>
#include <utility>

namespace tv {

struct JetTableHeader {
    uint32_t page = 0;  // first page of the definition
    uint32_t rowCount = 0;
    uint32_t lastAutonumber = 0;  // the last long autonumber handed out
    int rowColumns = 0;           // columns a row carries (deleted columns included)
    uint32_t ownedMap = 0;        // row pointer of the map of the table's pages
    uint32_t freeMap = 0;         // row pointer of the map of its pages with free space
    int logicalIndexes = 0;
    int realIndexes = 0;
    // column number -> (pages it owns, pages with free space) for memo and OLE columns
    std::map<int, std::pair<uint32_t, uint32_t>> longValueMaps;
};

// Reads the header of the definition at `page`. Raises EJetError when it is not a table
// definition or its end is out of bounds.
JetTableHeader JetReadTableHeader(const JetFile& file, uint32_t page);

// Why the writer must leave the table `table` alone, or an empty string: a replicated
// table, a text column sorted other than in the general order.
QString JetWriteBlocker(const JetFile& file, const JetTableDef& table);

// Writes the row count and the last autonumber into the definition's first page.
void JetWriteTableCounts(JetPageStore& store, const JetTableHeader& header);

}  // namespace tv
