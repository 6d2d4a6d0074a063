#include "data/jet/sql/JetQuery.h"

#include "data/sqlite/SqliteResultColumns.h"
#include "data/sqlite/SqliteStatement.h"

#include <QSet>
#include <algorithm>
#include <climits>
#include <sqlite3.h>

namespace tv {

namespace {

QString Text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// What the program SQLite made for a statement shows of how its rows come out.
struct ProgramShape {
    // Each row is handed out while the one cursor of its one virtual table stands on it: one
    // table opened, nothing buffered or aggregated on the way.
    bool plainScan = false;
    // ... and the row is nothing but cells of that table, the result's column i being the
    // table's column columns[i], with no test or expression of SQLite's between the pass and
    // the result: every row the pass hands out is a row of the result, as it is.
    bool cellsAsTheyAre = false;
    std::vector<size_t> columns;
    // The program reads a rowid (of a virtual table: Rowid or VRowid), or could not be read.
    bool readsRowid = true;
};

ProgramShape ShapeOf(sqlite3* db, const QString& sql, int resultColumns) {
    static const QSet<QString> buffering = {
        QStringLiteral("SorterOpen"), QStringLiteral("OpenEphemeral"), QStringLiteral("OpenAutoindex"),
        QStringLiteral("OpenPseudo"), QStringLiteral("OpenRead"),      QStringLiteral("OpenWrite"),
        QStringLiteral("OpenDup"),    QStringLiteral("AggStep"),       QStringLiteral("AggStep1"),
        QStringLiteral("AggFinal"),   QStringLiteral("AggValue"),      QStringLiteral("AggInverse"),
    };
    // The only steps of a program that hands out the pass's cells as they are: control, the
    // pass itself, and the constants and parameters its tests take.
    static const QSet<QString> passOnly = {
        QStringLiteral("Init"),      QStringLiteral("Goto"),     QStringLiteral("Halt"),    QStringLiteral("Transaction"),
        QStringLiteral("VOpen"),     QStringLiteral("VFilter"),  QStringLiteral("VNext"),   QStringLiteral("VColumn"),
        QStringLiteral("ResultRow"), QStringLiteral("Variable"), QStringLiteral("Integer"), QStringLiteral("Int64"),
        QStringLiteral("Real"),      QStringLiteral("String8"),  QStringLiteral("Null"),
    };
    // Of those, the steps that store a value in register p2.
    static const QSet<QString> constants = {QStringLiteral("Variable"), QStringLiteral("Integer"), QStringLiteral("Int64"),
                                            QStringLiteral("Real"), QStringLiteral("String8")};
    ProgramShape shape;
    sqlite3_stmt* s = nullptr;
    const QByteArray text = (QStringLiteral("EXPLAIN ") + sql).toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &s, nullptr) != SQLITE_OK || !s) {
        sqlite3_finalize(s);
        return shape;
    }
    struct Step {
        QString op;
        int p1, p2, p3;
    };
    std::vector<Step> program;
    while (sqlite3_step(s) == SQLITE_ROW)
        program.push_back({Text(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))), sqlite3_column_int(s, 2),
                           sqlite3_column_int(s, 3), sqlite3_column_int(s, 4)});
    sqlite3_finalize(s);
    shape.readsRowid = std::any_of(program.begin(), program.end(),
                                   [](const Step& step) { return step.op == u"Rowid" || step.op == u"VRowid"; });
    int opened = 0, cursor = -1, results = 0, first = 0;
    bool passOnlyProgram = true;
    for (const Step& step : program) {
        if (buffering.contains(step.op)) return shape;
        passOnlyProgram = passOnlyProgram && passOnly.contains(step.op);
        if (step.op == u"VOpen") ++opened, cursor = step.p1;
        if (step.op == u"ResultRow") ++results, first = step.p1;
    }
    shape.plainScan = opened == 1;
    if (!shape.plainScan || !passOnlyProgram || results != 1 || resultColumns <= 0) return shape;
    // Each result register is set by one VColumn of the cursor and by nothing else.
    std::vector<int> columnOf(size_t(resultColumns), -1);
    auto inResult = [&](int r) { return r >= first && r < first + resultColumns; };
    for (const Step& step : program) {
        if (step.op == u"ResultRow") {
            if (step.p2 != resultColumns) return shape;
        } else if (step.op == u"VColumn") {
            if (!inResult(step.p3)) continue;
            if (step.p1 != cursor || step.p2 < 0 || columnOf[size_t(step.p3 - first)] >= 0) return shape;
            columnOf[size_t(step.p3 - first)] = step.p2;
        } else if (step.op == u"Null") {
            for (int r = step.p2; r <= std::max(step.p2, step.p3); ++r)
                if (inResult(r)) return shape;
        } else if (constants.contains(step.op) && inResult(step.p2)) {
            return shape;  // a constant or parameter stored into the result
        }
    }
    for (int c : columnOf)
        if (c < 0) return shape;
    shape.cellsAsTheyAre = true;
    shape.columns.assign(columnOf.begin(), columnOf.end());
    return shape;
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
    case SQLITE_BLOB: return snapshot.AppendBytes(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    default: return snapshot.AppendNull();
    }
}

}  // namespace

std::unique_ptr<Snapshot> JetRunQuery(sqlite3* db, const JetVirtualTables& tables, const QString& sql,
                                      const std::vector<BoundParam>& params) {
    SqliteStatement stmt(db, sql);
    stmt.BindAll(params);
    const ProgramShape shape = ShapeOf(db, sql, sqlite3_column_count(stmt.Get()));
    const bool keyed = shape.plainScan;
    // A plain scan's row is fetched before its cursor moves on, and nothing keeps its values.
    struct InPlace {
        const JetVirtualTables& tables;
        ~InPlace() {
            tables.SetValuesInPlace(false);
            tables.SetRowidsUnread(false);
        }
    } inPlace{tables};
    tables.SetValuesInPlace(keyed);
    tables.SetRowidsUnread(!shape.readsRowid);
    bool more = stmt.Step();
    sqlite3_stmt* s = stmt.Get();
    auto snapshot = std::make_unique<Snapshot>(DescribeResultColumns(s, more));
    if (keyed && snapshot->ColumnCount() > 0) snapshot->SetBaseTable(snapshot->Columns()[0].baseTable);
    const int n = snapshot->ColumnCount();
    // Where the result is the pass's cells as they are, the rows read ahead after the one
    // SQLite hands out go straight to the snapshot; SQLite steps only across batches, onto a
    // row with a failure, and at the end. It still steps every kRowsPerStep rows at least, so
    // that its progress handler (the command time-out) keeps being called as the rows go by.
    constexpr size_t kRowsPerStep = 64;
    const int lengthLimit = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
    // A result that is every row of the pass is known in size: room for it is made at once
    // rather than by growing the columns again and again.
    if (more && shape.cellsAsTheyAre) snapshot->Reserve(int(std::min<uint64_t>(tables.KnownPassRows(), uint64_t(INT_MAX))));
    for (; more; more = stmt.Step()) {
        for (int i = 0; i < n; ++i) AppendCell(*snapshot, s, i);
        snapshot->EndRow(keyed ? qint64(tables.CurrentKey()) : 0);
        if (shape.cellsAsTheyAre) tables.AppendRowsAhead(*snapshot, shape.columns, kRowsPerStep, lengthLimit);
    }
    return snapshot;
}

}  // namespace tv
