#include "CopyRegister.h"

#include "ColumnMapping.h"
#include "Progress.h"
#include "RowPipe.h"
#include "data/sqlite/SqliteStatement.h"

#include <QSet>
#include <QStringList>
#include <sqlite3.h>

namespace jet2sqlite {

namespace {

void Exec(sqlite3* db, const QString& sql) {
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        tv::RaiseSqliteError(db, sql);
}

QString CreateTableSql(const tv::JetTableDef& def, const QString& name, int rowKey) {
    QStringList columns;
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnRole role = int(i) == rowKey ? ColumnRole::RowKey : ColumnRole::Plain;
        columns.append(tv::QuoteIdentifier(def.columns[i].name) + u' ' + DeclaredType(def.columns[i], role));
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(tv::QuoteIdentifier(name), columns.join(QStringLiteral(", ")));
}

void CopyRows(const tv::JetDatabase& jet, sqlite3* out, const tv::JetTableDef& def, const QString& name,
              Progress& progress) {
    QStringList marks;
    for (size_t i = 0; i < def.columns.size(); ++i) marks.append(QStringLiteral("?"));
    tv::SqliteStatement insert(out, QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(tv::QuoteIdentifier(name), marks.join(u',')));
    sqlite3_stmt* s = insert.Get();
    const size_t n = def.columns.size();
    RowPipe pipe(jet, def);
    for (RowPipe::Batch batch; pipe.Next(batch);) {
        for (size_t row = 0; row < batch.cells.size(); row += n) {
            for (size_t i = 0; i < n; ++i)
                if (BindCell(s, int(i) + 1, def.columns[i], batch.View(row + i)) != SQLITE_OK) tv::RaiseSqliteError(out, insert.Sql());
            insert.Step();
            sqlite3_reset(s);
            progress.Row();
        }
    }
}

// SQLite's table and index names are shared by the whole file (and compared without ASCII
// case): each index is named after its table and its Jet name, numbered when that is taken.
QString IndexName(const QString& table, const QString& index, QSet<QString>& taken) {
    const QString base = table + u'_' + index;
    QString name = base;
    for (int n = 2; taken.contains(name.toLower()); ++n) name = base + u'_' + QString::number(n);
    taken.insert(name.toLower());
    return name;
}

}  // namespace

void CopyRegister(const tv::JetDatabase& jet, sqlite3* out, const IndexReader& indexes, std::FILE* progressTo) {
    std::vector<tv::JetTableDef> defs;
    uint64_t total = 0;
    const QStringList names = jet.TableNames();
    for (const QString& name : names) {
        defs.push_back(jet.Table(name));
        total += defs.back().rowCount;
    }
    Progress progress(progressTo, total);
    QSet<QString> taken;
    for (const QString& name : names) taken.insert(name.toLower());
    Exec(out, QStringLiteral("BEGIN"));
    for (size_t t = 0; t < defs.size(); ++t) {
        const KeyPlan plan = PlanKeys(defs[t], indexes(defs[t]));
        Exec(out, CreateTableSql(defs[t], names[t], plan.rowKeyColumn));
        CopyRows(jet, out, defs[t], names[t], progress);
        for (const IndexSpec& index : plan.indexes)
            Exec(out, CreateIndexSql(defs[t], names[t], index, IndexName(names[t], index.name, taken)));
    }
    Exec(out, QStringLiteral("COMMIT"));
    progress.Finish();
}

}  // namespace jet2sqlite
