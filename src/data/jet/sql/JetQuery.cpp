#include "data/jet/sql/JetQuery.h"

#include "data/sqlite/SqliteColumnKind.h"
#include "data/sqlite/SqliteStatement.h"

#include <QSet>
#include <sqlite3.h>

namespace tv {

namespace {

QString Text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Whether the program SQLite made for `sql` hands out each row while the one cursor of its
// one virtual table stands on it: one table opened, nothing buffered or aggregated on the way.
bool IsPlainScan(sqlite3* db, const QString& sql) {
    static const QSet<QString> buffering = {
        QStringLiteral("SorterOpen"), QStringLiteral("OpenEphemeral"), QStringLiteral("OpenAutoindex"),
        QStringLiteral("OpenPseudo"), QStringLiteral("OpenRead"),      QStringLiteral("OpenWrite"),
        QStringLiteral("OpenDup"),    QStringLiteral("AggStep"),       QStringLiteral("AggStep1"),
        QStringLiteral("AggFinal"),   QStringLiteral("AggValue"),      QStringLiteral("AggInverse"),
    };
    sqlite3_stmt* s = nullptr;
    const QByteArray text = (QStringLiteral("EXPLAIN ") + sql).toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &s, nullptr) != SQLITE_OK || !s) {
        sqlite3_finalize(s);
        return false;
    }
    int opened = 0;
    bool plain = true;
    while (plain && sqlite3_step(s) == SQLITE_ROW) {
        const QString op = Text(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
        opened += op == u"VOpen";
        plain = !buffering.contains(op);
    }
    sqlite3_finalize(s);
    return plain && opened == 1;
}

std::vector<ColumnInfo> DescribeColumns(sqlite3_stmt* s, bool hasRow) {
    std::vector<ColumnInfo> columns(size_t(sqlite3_column_count(s)));
    for (size_t i = 0; i < columns.size(); ++i) {
        ColumnInfo& c = columns[i];
        const int n = int(i);
        c.name = Text(sqlite3_column_name(s, n));
        c.baseTable = Text(sqlite3_column_table_name(s, n));
        c.baseColumn = Text(sqlite3_column_origin_name(s, n));
        c.readOnly = c.baseTable.isEmpty();
        if (!KindFromDeclaredType(Text(sqlite3_column_decltype(s, n)), c))
            c.kind = hasRow && sqlite3_column_type(s, n) != SQLITE_NULL ? KindFromStorageClass(sqlite3_column_type(s, n))
                                                                        : FieldKind::Memo;
    }
    return columns;
}

// Appends the statement's current value in column i to the snapshot, as its storage class gives.
// One sqlite3_column_value per cell: each sqlite3_column_* call looks the value up anew.
void AppendCell(Snapshot& snapshot, sqlite3_stmt* s, int i) {
    sqlite3_value* v = sqlite3_column_value(s, i);
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return snapshot.AppendInt(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return snapshot.AppendDouble(sqlite3_value_double(v));
    case SQLITE_TEXT:
        // Read as bytes: the text needs no terminator here, which SQLite would add by copying.
        return AppendSqliteText(snapshot, snapshot.Columns()[size_t(i)].kind,
                                static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    case SQLITE_BLOB:
        return snapshot.AppendBytes(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    default: return snapshot.AppendNull();
    }
}

}  // namespace

std::unique_ptr<Snapshot> JetRunQuery(sqlite3* db, const JetVirtualTables& tables, const QString& sql,
                                      const std::vector<BoundParam>& params) {
    SqliteStatement stmt(db, sql);
    stmt.BindAll(params);
    const bool keyed = IsPlainScan(db, sql);
    // A plain scan's row is fetched before its cursor moves on, and nothing keeps its values.
    struct InPlace {
        const JetVirtualTables& tables;
        ~InPlace() { tables.SetValuesInPlace(false); }
    } inPlace{tables};
    tables.SetValuesInPlace(keyed);
    bool more = stmt.Step();
    sqlite3_stmt* s = stmt.Get();
    auto snapshot = std::make_unique<Snapshot>(DescribeColumns(s, more));
    if (keyed && snapshot->ColumnCount() > 0) snapshot->SetBaseTable(snapshot->Columns()[0].baseTable);
    const int n = snapshot->ColumnCount();
    for (; more; more = stmt.Step()) {
        for (int i = 0; i < n; ++i) AppendCell(*snapshot, s, i);
        snapshot->EndRow(keyed ? qint64(tables.CurrentKey()) : 0);
    }
    return snapshot;
}

}  // namespace tv
