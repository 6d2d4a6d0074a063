/*
 * Copies one Jet table into SQLite inside a savepoint: the table is created from the Jet columns,
 * then rows are streamed from the Jet reader into a single prepared INSERT. The INSERT names no
 * columns, so the column order of the CREATE statement and the order of the cells must both be
 * that of table.columns. Errors from SQLite and from the Jet reader travel as exceptions to
 * JetLoadTable, which undoes the partial work and passes them on.
 */
#include "data/jet/JetSqliteLoad.h"

#include "core/Format.h"
#include "data/jet/JetValueText.h"
#include "data/sqlite/SqliteStatement.h"

#include <sqlite3.h>

namespace tv {

namespace {

// SQLite keeps just the latest error of a connection, so this must run before another call on `db`
// can replace the message.
[[noreturn]] void Fail(sqlite3* db, const QString& sql) {
    QString engine = QString::fromUtf8(sqlite3_errmsg(db));
    throw EEngineError(TrimEngineMessage(engine), engine, sql);
}

void Run(sqlite3* db, const QString& sql) {
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(db, sql);
}

QString CreateTableSql(const JetTableDef& table, const QString& name) {
    QStringList columns;
    for (const JetColumn& c : table.columns)
        columns.append(QuoteIdentifier(c.name) + u' ' + JetDeclaredType(c));
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(QuoteIdentifier(name), columns.join(QStringLiteral(", ")));
}

// The cells outlive the step that uses them, so SQLite need not copy them.
void BindText(sqlite3_stmt* s, int index, const QByteArray& utf8) {
    sqlite3_bind_text(s, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
}

// Binds one cell as the column's kind is stored (see the file comment).
void BindCell(sqlite3_stmt* s, int index, const JetColumn& c, const JetCell& cell) {
    if (cell.null) {
        sqlite3_bind_null(s, index);
        return;
    }
    switch (c.type) {
    // Currency arrives as an integer count of ten-thousandths: 123456 is stored as 12.3456.
    case JetType::Currency: sqlite3_bind_double(s, index, double(cell.i) / 10000.0); break;
    case JetType::Single:
    case JetType::Double: sqlite3_bind_double(s, index, cell.d); break;
    case JetType::DateTime: {
        QByteArray text;
        // The text is local to this case and gone before the step, so SQLite must take its own
        // copy (SQLITE_TRANSIENT). A date that cannot be written as text is stored as NULL and
        // does not stop the load.
        if (JetDateTimeText(cell.d, ' ', text))
            sqlite3_bind_text(s, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(s, index);
        break;
    }
    case JetType::Text:
    case JetType::Memo:
    case JetType::Guid:
    case JetType::Numeric: BindText(s, index, cell.text); break;
    case JetType::Binary:
    case JetType::Ole: sqlite3_bind_blob(s, index, cell.bytes.constData(), int(cell.bytes.size()), SQLITE_STATIC); break;
    // Boolean, Byte, Integer and Long come here.
    default: sqlite3_bind_int64(s, index, cell.i); break;
    }
}

void InsertRows(sqlite3* db, const JetDatabase& jet, const JetTableDef& table, const QString& name) {
    QStringList marks;
    for (size_t i = 0; i < table.columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    QString sql = QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(QuoteIdentifier(name), marks.join(u','));
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK)
        Fail(db, sql);
    // Finalizes the statement when an exception leaves ReadRows too, and so before JetLoadTable's
    // handler rolls back.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(s, sqlite3_finalize);
    jet.ReadRows(table, [&](const std::vector<JetCell>& cells) {
        for (size_t i = 0; i < cells.size(); ++i)
            BindCell(s, int(i) + 1, table.columns[i], cells[i]);
        if (sqlite3_step(s) != SQLITE_DONE)
            Fail(db, sql);
        // A stepped statement refuses new bindings until it is reset.
        sqlite3_reset(s);
    });
}

}  // namespace

QString JetDeclaredType(const JetColumn& c) {
    switch (c.type) {
    case JetType::Boolean: return QStringLiteral("BOOLEAN");
    case JetType::Byte: return QStringLiteral("TINYINT");
    case JetType::Integer: return QStringLiteral("SMALLINT");
    case JetType::Long: return c.autoLong ? QStringLiteral("COUNTER") : QStringLiteral("INTEGER");
    case JetType::Currency: return QStringLiteral("CURRENCY");
    case JetType::Single:
    case JetType::Double: return QStringLiteral("DOUBLE");
    case JetType::DateTime: return QStringLiteral("DATETIME");
    case JetType::Binary: return QStringLiteral("VARBINARY(%1)").arg(c.length);
    case JetType::Text:
        // The length is in bytes, two per character: 100 gives VARCHAR(50), or CHAR(50) for a
        // fixed column.
        return QStringLiteral("%1(%2) COLLATE NOCASE").arg(c.fixed ? u"CHAR" : u"VARCHAR").arg(c.length / 2);
    case JetType::Ole: return QStringLiteral("BLOB");
    case JetType::Memo: return QStringLiteral("LONGTEXT COLLATE NOCASE");
    case JetType::Guid: return QStringLiteral("GUID");
    case JetType::Numeric: return QStringLiteral("NUMERIC(%1,%2)").arg(c.precision).arg(c.scale);
    }
    return QStringLiteral("BLOB");
}

void JetLoadTable(sqlite3* db, const JetDatabase& jet, const JetTableDef& table, const QString& name) {
    // A savepoint also works when the caller already has a transaction open, where BEGIN would
    // fail.
    Run(db, QStringLiteral("SAVEPOINT jet_load"));
    try {
        Run(db, CreateTableSql(table, name));
        InsertRows(db, jet, table, name);
        Run(db, QStringLiteral("RELEASE jet_load"));
    } catch (...) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open, hence the RELEASE after
        // it. The result is ignored so that the first error is the one the caller sees.
        sqlite3_exec(db, "ROLLBACK TO jet_load; RELEASE jet_load", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace tv
