/*
 * Writes and reads registers through the SQLite C API, with each function opening its own
 * connection and closing it before it returns. The table's definition is built from kColumns,
 * while the INSERT in MakeRegister lists the same columns, without id, by hand. The order there
 * must match RowSpec, so a new column has to be added in both places.
 */
#include "support/RegisterFixture.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <sqlite3.h>

namespace tv::test {

namespace {

// The register's columns in order, each with its declaration.
const std::pair<const char*, const char*> kColumns[] = {
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"producer", "VARCHAR(50) COLLATE NOCASE"},
    {"reg", "VARCHAR(20) COLLATE NOCASE"},
    {"serial", "VARCHAR(30) COLLATE NOCASE"},
    {"reg_history", "VARCHAR(255) COLLATE NOCASE"},
    {"state", "VARCHAR(50) COLLATE NOCASE"},
    {"comment", "LONGTEXT COLLATE NOCASE"},
    {"built", "DATE"},
    {"seats", "INTEGER"},
};

// `index` counts from 1, as SQLite parameters do. SQLITE_TRANSIENT makes SQLite copy the text,
// which is needed because the toUtf8() buffer dies at the end of the statement. A date is stored
// as text, 9 March 2004 as "2004-03-09".
void BindCell(sqlite3_stmt* s, int index, const QVariant& v) {
    if (!v.isValid() || v.isNull()) sqlite3_bind_null(s, index);
    else if (v.typeId() == QMetaType::QDate)
        sqlite3_bind_text(s, index, v.toDate().toString(u"yyyy-MM-dd").toUtf8().constData(), -1, SQLITE_TRANSIENT);
    else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) sqlite3_bind_int64(s, index, v.toLongLong());
    else sqlite3_bind_text(s, index, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
}

}  // namespace

QString ItemsTableSql(const QHash<QString, QString>& declared) {
    QStringList columns;
    for (const auto& [name, declaration] : kColumns) {
        const QString n = QString::fromLatin1(name);
        // An override replaces the whole declaration, COLLATE NOCASE included: {"state",
        // "INTEGER"} gives "state INTEGER". Names that are not in kColumns have no effect.
        columns << n + u' ' + declared.value(n, QString::fromLatin1(declaration));
    }
    return QStringLiteral("CREATE TABLE items(%1)").arg(columns.join(QStringLiteral(", ")));
}

bool ExecSql(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
    bool ok = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    char* error = nullptr;
    ok = ok && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (error) qWarning("%s", error);
    sqlite3_free(error);
    // Closed on failure too, since a failed open usually still hands back a connection that must
    // be released.
    sqlite3_close(db);
    return ok;
}

QString MakeRegister(const QString& dir, const std::vector<RowSpec>& rows) {
    const QString path = QDir(dir).absoluteFilePath(QStringLiteral("merovane.mdb"));
    // A leftover file would already have an items table, and CREATE TABLE would fail on it.
    QFile::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, ItemsTableSql().toUtf8().constData(), nullptr, nullptr, nullptr);
    // One transaction around all rows spares a commit, with its disk sync, for each insert.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO items(producer, reg, serial, reg_history, state, comment, built, seats)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    for (const RowSpec& row : rows) {
        // All eight parameters are bound for each row, because sqlite3_reset keeps old bindings. A
        // row of six values gets nulls for i = 6 and 7, built and seats; values past the eighth
        // are ignored.
        for (int i = 0; i < 8; ++i) BindCell(insert, i + 1, size_t(i) < row.size() ? row[size_t(i)] : QVariant());
        if (sqlite3_step(insert) != SQLITE_DONE) qWarning("MakeRegister: %s", sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

std::vector<std::vector<QVariant>> QueryRows(const QString& path, const QString& sql) {
    std::vector<std::vector<QVariant>> out;
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) {
        // The message belongs to the connection, so it is read before the close.
        qWarning("QueryRows: %s", sqlite3_errmsg(db));
        sqlite3_close(db);
        return out;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::vector<QVariant> row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            // SQLite types each value, not the column, so one column can yield different QVariant
            // types in different rows.
            switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER: row.emplace_back(qlonglong(sqlite3_column_int64(s, i))); break;
            case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(s, i)); break;
            case SQLITE_NULL: row.emplace_back(); break;
            default: row.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i))));
            }
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

QVariant QueryValue(const QString& path, const QString& sql) {
    const auto rows = QueryRows(path, sql);
    return rows.empty() || rows[0].empty() ? QVariant(QStringLiteral("<no row>")) : rows[0][0];
}

}  // namespace tv::test
