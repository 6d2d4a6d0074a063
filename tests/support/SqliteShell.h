// The plain sqlite3 shell run on a file, for tests that check what another SQLite program sees
// in a register the program wrote.
#pragma once

#include <QString>
#include <QStringList>

namespace tv::test {

// What one run of the shell printed.
struct ShellRun {
    bool found = false;  // the shell is installed
    int exitCode = -1;   // -1 when it was not found or did not end normally
    QString out;
    QString err;
};

// Runs `sql` in the sqlite3 shell on `path` with -batch and `options` (e.g. -nullvalue X),
// and waits until it ends.
ShellRun RunSqliteShell(const QString& path, const QString& sql, const QStringList& options = {});

}  // namespace tv::test
