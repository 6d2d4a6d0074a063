// Index definitions: the indexes a table definition (TDEF) declares.
//
// A Jet 4.0 table has "real" indexes, each one B-tree of index pages, and "logical" indexes,
// the named indexes a user sees (the primary key, a foreign key, a plain index). Several
// logical indexes may share one real index. The definition lists, in this order after the
// column names: one 52-byte block per real index (up to ten key columns with their order,
// the index's usage map, its root page, its flags), one 28-byte block per logical index
// (its number, the real index it uses, foreign-key details, its kind), then the logical
// indexes' names. Near the start, one 12-byte entry per real index holds its count of
// distinct keys.
#pragma once

#include "data/jet/format/JetTableDef.h"

#include <QString>
#include <vector>

namespace tv {

struct JetIndexColumn {
    int columnNumber = 0;  // JetColumn::number of the key column
    bool ascending = true;
    int sortLcid = 0;  // text columns: the sort order (an LCID) and its version
    int sortVersion = 0;
    bool jet3 = false;                    // the key is encoded as Jet 3 encodes it (text: Access 97's sort orders)
    const JetTextCodec* codec = nullptr;  // Jet 3: the code page text is stored in
};

struct JetIndexDef {
    QString name;                         // the logical index's name
    std::vector<JetIndexColumn> columns;  // key columns, most significant first
    bool unique = false;
    bool ignoreNulls = false;  // rows whose key columns are all null have no entry
    bool required = false;     // a key column may not be null
    bool primary = false;      // the table's primary key (unique and required as well)
    bool foreignKey = false;   // the referencing side of a relationship
    uint32_t firstPage = 0;    // the root page of the index's B-tree
    uint32_t usageMap = 0;     // row pointer to the map of the index's pages
    int logicalNumber = 0;     // the logical index's number
    int realNumber = 0;        // the real index (B-tree) it uses; shared numbers share a tree
    // Offsets in the table definition with its pages joined (the first page whole, the
    // 8-byte header of each later page dropped), for the maintenance that updates them.
    size_t uniqueCountOffset = 0;  // the real index's count of distinct keys (32 bits)
    size_t firstPageOffset = 0;    // the real index's root page number (32 bits)
};

// The logical indexes of `table`, in stored order, each with its real index's details.
// Raises EJetError when the index blocks lie outside the definition, a logical index names a
// real index the table does not have, or a key column is not a column of the table.
std::vector<JetIndexDef> JetReadIndexes(const JetFile& file, const JetTableDef& table);

// The position in `table.columns` of the column numbered `number`, or -1.
int JetColumnIndex(const JetTableDef& table, int number);

}  // namespace tv
