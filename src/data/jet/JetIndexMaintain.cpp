/*
 * Decides whether a row change would alter an index, and refuses the change if it would. A null
 * `before` stands for a row being added and a null `after` for one being removed. The check and
 * the apply step use the same test, JetIndexKeyChanges, and raise at the first index affected;
 * neither writes anything.
 */
#include "data/jet/JetIndexMaintain.h"


namespace tv {

namespace {

bool SameCell(const JetCell& a, const JetCell& b) {
    if (a.null || b.null)
        return a.null == b.null;
    // Compares stored values, not keys, so a change of letter case alone counts as a change.
    return a.i == b.i && a.d == b.d && a.text == b.text && a.bytes == b.bytes;
}

const JetCell& KeyCell(const JetTableDef& table, const std::vector<JetCell>& row, int columnNumber) {
    int at = JetColumnIndex(table, columnNumber);
    if (at < 0 || size_t(at) >= row.size())
        JetDamaged("an index names a column the row does not have");
    return row[size_t(at)];
}

bool AllKeyCellsNull(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>& row) {
    for (const JetIndexColumn& c : index.columns) {
        if (!KeyCell(table, row, c.columnNumber).null)
            return false;
    }
    return true;
}

// Whether the row has an entry in the index at all.
bool HasEntry(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>* row) {
    // The null pointer test must come first, as the row is dereferenced after it.
    return row && !(index.ignoreNulls && AllKeyCellsNull(table, index, *row));
}

}  // namespace

bool JetIndexKeyChanges(const JetTableDef& table, const JetIndexDef& index,
                        const std::vector<JetCell>* before, const std::vector<JetCell>* after) {
    bool had = HasEntry(table, index, before), has = HasEntry(table, index, after);
    // With ignoreNulls, setting a sole key column from null to 5 adds an entry, which counts as a
    // change.
    if (had != has)
        return true;
    // Past this point both rows exist, so both pointers can be dereferenced below.
    if (!had)
        return false;
    for (const JetIndexColumn& c : index.columns) {
        if (!SameCell(KeyCell(table, *before, c.columnNumber), KeyCell(table, *after, c.columnNumber)))
            return true;
    }
    return false;
}

// Adding or removing a row is refused once any index has an entry for it; a table without indexes
// passes.
void JetCheckIndexChange(const JetFile&, const JetTableDef& table, const std::vector<JetIndexDef>& indexes,
                         const std::vector<JetCell>* before, const std::vector<JetCell>* after,
                         uint32_t, const QString& tableName) {
    for (const JetIndexDef& index : indexes) {
        if (JetIndexKeyChanges(table, index, before, after))
            throw EJetError(QStringLiteral("cannot be changed yet: index %1 of %2").arg(index.name, tableName));
    }
}

void JetApplyIndexChange(JetPageStore&, const JetTableDef& table, const std::vector<JetIndexDef>& indexes,
                         const std::vector<JetCell>* before, const std::vector<JetCell>* after,
                         uint32_t, const QString& tableName) {
    // Nothing to write while every key change is refused; a change that reaches here must
    // leave every key as it was.
    for (const JetIndexDef& index : indexes) {
        if (JetIndexKeyChanges(table, index, before, after))
            throw EJetError(QStringLiteral("cannot be changed yet: index %1 of %2").arg(index.name, tableName));
    }
}

}  // namespace tv
