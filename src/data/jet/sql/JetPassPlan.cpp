#include "data/jet/sql/JetPassPlan.h"

#include "core/Exception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>

namespace tv {

namespace {

constexpr const char* kKeyPrefix = "plan ";

bool IsText(const JetColumn& c) { return c.type == JetType::Text || c.type == JetType::Memo; }

// The equality the pass can test itself: of a text column, compared by the register's rule.
int TakeEquality(const JetTableDef& table, const std::function<bool(size_t)>& indexed, sqlite3_index_info* info) {
    const double rows = std::max<double>(1, double(table.rowCount));
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0 || size_t(c.iColumn) >= table.columns.size() ||
            table.columns[size_t(c.iColumn)].type != JetType::Text ||
            sqlite3_stricmp(sqlite3_vtab_collation(info, i), "NOCASE") != 0)
            continue;
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 1;
        info->estimatedRows = sqlite3_int64(rows / 10 + 1);
        info->estimatedCost = indexed(size_t(c.iColumn)) ? rows / 10 + 1 : rows * 0.9;
        return c.iColumn;
    }
    return -1;
}

// A LIKE (without ESCAPE: SQLite hands only those over) on a text column is applied by the pass
// itself, so that SQLite does not call like() for each row; a pass read ahead drops on its
// worker the rows that do not match.
int TakeLike(const JetTableDef& table, int argvIndex, sqlite3_index_info* info) {
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_LIKE || c.iColumn < 0 || size_t(c.iColumn) >= table.columns.size() ||
            !IsText(table.columns[size_t(c.iColumn)]))
            continue;
        info->aConstraintUsage[i].argvIndex = argvIndex;
        info->aConstraintUsage[i].omit = 1;
        return c.iColumn;
    }
    return -1;
}

// Whether SQLite needs only one row of each combination of the used columns: a DISTINCT over
// columns of this table (never its rowid), with no constraint on the rowid either.
bool DistinctRows(sqlite3_index_info* info) {
    if (sqlite3_vtab_distinct(info) < 2) return false;
    for (int i = 0; i < info->nOrderBy; ++i)
        if (info->aOrderBy[i].iColumn < 0) return false;
    for (int i = 0; i < info->nConstraint; ++i)
        if (info->aConstraint[i].iColumn < 0) return false;
    return true;
}

}  // namespace

JetPassPlan JetChoosePlan(const JetTableDef& table, const std::function<bool(size_t)>& indexed,
                          sqlite3_index_info* info) {
    const double rows = std::max<double>(1, double(table.rowCount));
    info->idxNum = 0;
    info->estimatedRows = sqlite3_int64(rows);
    info->estimatedCost = rows;
    JetPassPlan plan;
    plan.equalColumn = TakeEquality(table, indexed, info);
    plan.likeColumn = TakeLike(table, plan.equalColumn >= 0 ? 2 : 1, info);
    for (int i = 0; i < info->nConstraint; ++i)
        plan.filteredBySqlite = plan.filteredBySqlite || (info->aConstraint[i].usable && info->aConstraintUsage[i].argvIndex == 0);
    plan.columnsUsed = info->colUsed;
    plan.distinctRows = DistinctRows(info);
    return plan;
}

char* JetPassPlans::Keep(const JetPassPlan& plan) {
    auto at = std::find(plans_.begin(), plans_.end(), plan);
    if (at == plans_.end()) at = plans_.insert(plans_.end(), plan);
    return sqlite3_mprintf("%s%d", kKeyPrefix, int(at - plans_.begin()));
}

const JetPassPlan& JetPassPlans::Find(const char* key) const {
    const size_t prefix = std::strlen(kKeyPrefix);
    if (key && std::strncmp(key, kKeyPrefix, prefix) == 0) {
        char* end = nullptr;
        const long n = std::strtol(key + prefix, &end, 10);
        if (end != key + prefix && *end == '\0' && n >= 0 && size_t(n) < plans_.size()) return plans_[size_t(n)];
    }
    throw Exception(QStringLiteral("the plan of a pass is missing"));
}

}  // namespace tv
