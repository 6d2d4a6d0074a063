#include "CopyRegister.h"

#include "ColumnMapping.h"
#include "Progress.h"
#include "RowPipe.h"
#include "data/sqlite/SqliteStatement.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <sqlite3.h>

namespace jet2sqlite {

namespace {

constexpr size_t kRowsPerInsert = 64;
constexpr size_t kMaxParameters = 32766;  // SQLite's limit on the parameters of one statement

void Exec(sqlite3* db, const QString& sql) {
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) tv::RaiseSqliteError(db, sql);
}

QString CreateTableSql(const tv::JetTableDef& def, const QString& name, int rowKey, const tv::JetFormat& format) {
    QStringList columns;
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnRole role = int(i) == rowKey ? ColumnRole::RowKey : ColumnRole::Plain;
        columns.append(tv::QuoteIdentifier(def.columns[i].name) + u' ' + DeclaredType(def.columns[i], role, format));
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(tv::QuoteIdentifier(name), columns.join(QStringLiteral(", ")));
}

// "INSERT INTO name VALUES (?,...),..." for `rows` rows of `columns` cells.
QString InsertSql(const QString& name, size_t columns, size_t rows) {
    QStringList marks, values;
    for (size_t i = 0; i < columns; ++i) marks.append(QStringLiteral("?"));
    for (size_t r = 0; r < rows; ++r) values.append(u'(' + marks.join(u',') + u')');
    return QStringLiteral("INSERT INTO %1 VALUES %2").arg(tv::QuoteIdentifier(name), values.join(u','));
}

// Binds `rows` rows of `batch` from cell `first` on to `insert` and runs it once.
void InsertRows(sqlite3* out, tv::SqliteStatement& insert, const tv::JetTableDef& def, const RowPipe::Batch& batch,
                size_t first, size_t rows) {
    const size_t n = def.columns.size();
    for (size_t k = 0; k < rows * n; ++k)
        if (BindCell(insert.Get(), int(k) + 1, def.columns[k % n], batch.View(first + k)) != SQLITE_OK)
            tv::RaiseSqliteError(out, insert.Sql());
    insert.Step();
    sqlite3_reset(insert.Get());
}

// The rows go in statements of many rows each: SQLite's work per statement (and, for an
// autonumber key, its update of the key's counter) is then paid once for all of them.
void CopyRows(const tv::JetDatabase& jet, sqlite3* out, const tv::JetTableDef& def, const QString& name,
              Progress& progress) {
    const size_t n = def.columns.size();
    const size_t many = std::clamp<size_t>(kMaxParameters / std::max<size_t>(n, 1), 1, kRowsPerInsert);
    tv::SqliteStatement one(out, InsertSql(name, n, 1)), group(out, InsertSql(name, n, many));
    RowPipe pipe(jet, def);
    for (RowPipe::Batch batch; pipe.Next(batch);) {
        const size_t rows = batch.cells.size() / n;
        size_t row = 0;
        for (; row + many <= rows; row += many) InsertRows(out, group, def, batch, row * n, many);
        for (; row < rows; ++row) InsertRows(out, one, def, batch, row * n, 1);
        progress.Rows(rows);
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
        Exec(out, CreateTableSql(defs[t], names[t], plan.rowKeyColumn, jet.File().Format()));
        CopyRows(jet, out, defs[t], names[t], progress);
        for (const IndexLayout& index : plan.indexes)
            Exec(out, CreateIndexSql(defs[t], names[t], index, IndexName(names[t], index.name, taken)));
    }
    Exec(out, QStringLiteral("COMMIT"));
    progress.Finish();
}

}  // namespace jet2sqlite
