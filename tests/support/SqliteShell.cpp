/*
 * Runs the sqlite3 command-line program once on a file and collects its output and exit code.
 */
#include "support/SqliteShell.h"

#include <QProcess>
#include <QStandardPaths>

namespace tv::test {

ShellRun RunSqliteShell(const QString& path, const QString& sql, const QStringList& options) {
    ShellRun r;
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    r.found = !shell.isEmpty();
    if (!r.found) return r;
    QProcess p;
    // Options must precede the file name; the SQL is a single argument, so it needs no quoting.
    p.start(shell, QStringList{QStringLiteral("-batch")} + options + QStringList{path, sql});
    p.waitForFinished(-1);
    if (p.exitStatus() == QProcess::NormalExit) r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace tv::test
