// Tests that run a second copy of their own program as "the other process": it is started
// with "--other" and the test's arguments, and tells the test how far it got one line at a
// time on its standard output.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace tv::test {

// In the other process: prints `line` and flushes it at once, so the test sees it now.
void Say(const QString& line);

// Starts the other process with `args` (its standard error goes to the test's).
std::unique_ptr<QProcess> StartOther(const QStringList& args);
// Runs the other process to its end; returns what it printed, without the last line break.
QString RunOther(const QStringList& args);
// Waits until the other process has printed `line`; `seen` keeps what it printed so far, so
// that successive waits on one process see every line once. False when it printed nothing
// for a minute or ended first.
bool WaitFor(QProcess& p, const QByteArray& line, QByteArray& seen);

}  // namespace tv::test
