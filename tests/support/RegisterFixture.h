// Small SQLite registers for tests, made and read with the plain SQLite library (not with the
// program's engine, so tests can check the engine against it).
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <vector>

namespace tv::test {

// One airframe: producer, reg, serial, reg_history, state, comment, then optionally built
// (a QDate) and seats. Missing trailing values are null; an invalid QVariant is null.
using RowSpec = std::vector<QVariant>;

// The statement that creates the register's table
//   items(id INTEGER PRIMARY KEY AUTOINCREMENT, producer VARCHAR(50), reg VARCHAR(20),
//         serial VARCHAR(30), reg_history VARCHAR(255), state VARCHAR(50), comment LONGTEXT,
//         built DATE, seats INTEGER)
// (text columns COLLATE NOCASE), with each column named in `declared` declared as given there
// instead (e.g. {{"state", "INTEGER"}}).
QString ItemsTableSql(const QHash<QString, QString>& declared = {});

// Creates `dir`/merovane.mdb (replacing any file there) as an SQLite register with the table
// of ItemsTableSql() holding `rows` with ids 1, 2, ... Returns the file's path.
QString MakeRegister(const QString& dir, const std::vector<RowSpec>& rows);

// Runs `sql` on the file with the plain SQLite library and returns every row (integers as
// qlonglong, reals as double, text as QString, null as an invalid QVariant); on error, warns
// and returns what was read so far.
std::vector<std::vector<QVariant>> QueryRows(const QString& path, const QString& sql);

// The first value of the first row `sql` gives on the file (as QueryRows reads it), or
// "<no row>" when it gives no row.
QVariant QueryValue(const QString& path, const QString& sql);

// Runs statements without results on the file with the plain SQLite library; true on success.
bool ExecSql(const QString& path, const QString& sql);

}  // namespace tv::test
