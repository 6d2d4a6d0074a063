// A snapshot's columns found by name, and a column's values as text, for tests that compare
// what a query read with what they expect.
#pragma once

#include "data/engine/Snapshot.h"

#include <QStringList>

namespace tv::test {

// The index of the column named `name` (exactly); -1 when the snapshot has none.
int ColumnIndex(const Snapshot& s, const QString& name);

// The values of column `col` in row order as text, a null as "<null>"; empty when there is
// no such column.
QStringList ColumnValues(const Snapshot& s, int col);
QStringList ColumnValues(const Snapshot& s, const QString& name);

}  // namespace tv::test
