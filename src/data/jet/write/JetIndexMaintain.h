// Keeping a table's indexes exact when one of its rows is inserted, updated or deleted.
//
// The writer changes a row in two steps inside one transaction, and calls both functions with
// the same arguments:
//   1. JetCheckIndexChange before it writes anything: every check that can refuse the change
//      (a unique key that another row holds, a key column that may not be null, a character
//      the key encoder does not know, a key too long for an index page) is made here, so a
//      refused change leaves the file as it was and the row in editing.
//   2. JetApplyIndexChange after the row's own pages are written: the index entries of the
//      old row are removed and those of the new row added, in every index whose key changed.
// The row is given as its cells, one per column of the table in the table's column order (as
// JetRowDecoder gives them): `before` is null for an insert, `after` is null for a delete.
// `rowPointer` is the row's home place, (page << 8) | slot, which both the old and the new
// index entries name. Indexes that share one B-tree are maintained once.
#pragma once

#include "data/jet/index/JetIndexDef.h"
#include "data/jet/format/JetPageStore.h"
#include "data/jet/format/JetRow.h"

#include <QString>
#include <vector>

namespace tv {

// Raises EJetError when the change would break one of `indexes` of the table named
// `tableName`: Jet's own message for a key that a unique index already holds for another row
// or a null in a primary key or required index; a message naming the column, the index and
// the table for a value the key encoder cannot encode; a message naming the index and the
// table for a key longer than a quarter of an index page (896 bytes). Writes nothing.
void JetCheckIndexChange(const JetFile& pages, const JetTableDef& table, const std::vector<JetIndexDef>& indexes,
                         const std::vector<JetCell>* before, const std::vector<JetCell>* after, uint32_t rowPointer,
                         const QString& tableName);

// Writes the index pages for the change through `store`: entries removed and added in their
// leaves, a full page split (up through the intermediate pages; the root keeps its page), an
// empty page unlinked and freed, the leaves' links and the index's usage map kept, and the
// table definition's count of distinct keys raised for a new key. Call it only after
// JetCheckIndexChange accepted the same change. Raises EJetError when an index page is
// damaged (an entry to remove is missing, say); the caller then rolls the transaction back.
void JetApplyIndexChange(JetPageStore& store, const JetTableDef& table, const std::vector<JetIndexDef>& indexes,
                         const std::vector<JetCell>* before, const std::vector<JetCell>* after, uint32_t rowPointer,
                         const QString& tableName);

// Whether the change touches the key of `index`: always for an insert or a delete (unless
// the index ignores the row's all-null key), for an update when a key column's cell differs.
bool JetIndexKeyChanges(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>* before,
                        const std::vector<JetCell>* after);

}  // namespace tv
