// Checks a Jet 4.0 file the way an integrity check checks a database: the structures the file
// holds against each other, without changing it.
//
// For every table in the catalog:
//   - its definition pages are table definition pages, chained without a loop;
//   - every page its usage map marks is a data page of the table, and every data page of the
//     table that holds a live row is marked;
//   - the live rows counted on its pages are the row count its definition keeps (user tables);
//   - every row decodes, its long values (memo, OLE) included: each chain ends at its length;
//   - every index: its pages form one tree (index pages of this table, all leaves at one depth,
//     each intermediate entry the greatest entry below it, leaves linked first to last both
//     ways, its usage map marking exactly its pages); its entries are in order; there is exactly one entry per row with an entry, and
//     each entry's key is the key our encoder computes for the row; a unique index has no key
//     twice (null keys aside), a primary key or required index no null key column.
// For the file: no page is claimed by two structures, the file's map of free pages (inline or
// reference) marks none of the pages in use, and no page of a kind a writer frees is lost:
// neither used nor marked free (JetCheckPageUse.h).
#pragma once

#include "data/jet/format/JetFile.h"

#include <QStringList>

namespace tv {

// The problems found in `file`, one line each; empty when the file is sound. A structure too
// damaged to read further is one problem; the check goes on with the next one.
QStringList JetCheckFile(const JetFile& file);

}  // namespace tv
