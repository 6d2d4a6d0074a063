#include "KeyPlan.h"

#include "ColumnMapping.h"
#include "data/sqlite/SqliteStatement.h"

#include <QStringList>
#include <algorithm>

namespace jet2sqlite {

namespace {

bool OnText(const tv::JetTableDef& def, const IndexLayout& index) {
    return std::any_of(index.parts.begin(), index.parts.end(),
                       [&](const IndexLayout::Part& p) { return IsTextColumn(def.columns[size_t(p.column)]); });
}

// The column that can be the rowid: the one column of the primary key, a long integer.
int RowKeyOf(const tv::JetTableDef& def, const std::vector<IndexLayout>& indexes) {
    for (const IndexLayout& index : indexes)
        if (index.primary && index.parts.size() == 1 && def.columns[size_t(index.parts[0].column)].type == tv::JetType::Long)
            return index.parts[0].column;
    return -1;
}

}  // namespace

KeyPlan PlanKeys(const tv::JetTableDef& def, const std::vector<IndexLayout>& indexes) {
    KeyPlan plan;
    plan.rowKeyColumn = RowKeyOf(def, indexes);
    for (const IndexLayout& index : indexes) {
        const bool onRowKey = index.parts.size() == 1 && index.parts[0].column == plan.rowKeyColumn;
        if (!onRowKey && !OnText(def, index)) plan.indexes.push_back(index);
    }
    return plan;
}

QString CreateIndexSql(const tv::JetTableDef& def, const QString& table, const IndexLayout& index, const QString& name) {
    QStringList parts;
    for (const IndexLayout::Part& p : index.parts)
        parts.append(tv::QuoteIdentifier(def.columns[size_t(p.column)].name) +
                     (p.ascending ? QString() : QStringLiteral(" DESC")));
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
        .arg(index.unique || index.primary ? QStringLiteral("UNIQUE ") : QString(), tv::QuoteIdentifier(name),
             tv::QuoteIdentifier(table), parts.join(QStringLiteral(", ")));
}

}  // namespace jet2sqlite
