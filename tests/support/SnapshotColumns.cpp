/*
 * Finds snapshot columns by name and turns their cells into strings; the first match wins if a
 * name occurs twice.
 */
#include "support/SnapshotColumns.h"

namespace tv::test {

int ColumnIndex(const Snapshot& s, const QString& name) {
    for (int i = 0; i < s.ColumnCount(); ++i)
        if (s.Columns()[size_t(i)].name == name) return i;
    return -1;
}

QStringList ColumnValues(const Snapshot& s, int col) {
    QStringList out;
    if (col < 0 || col >= s.ColumnCount()) return out;
    for (int r = 0; r < s.RowCount(); ++r) out << (s.IsNull(r, col) ? QStringLiteral("<null>") : s.Value(r, col).toString());
    return out;
}

// An unknown name becomes -1, which the overload above answers with an empty list.
QStringList ColumnValues(const Snapshot& s, const QString& name) { return ColumnValues(s, ColumnIndex(s, name)); }

}  // namespace tv::test
