// A series of posts for crash tests, run through the engine by a child process (the test
// program run again), and what the register holds after each of them.
//
// Post n (from kFirstCrashPost on) on the register's items: n % 4 == 0 or 1 inserts the row
// with reg n and a memo of a length that goes from empty to a chain of pages; 2 changes the
// memo of row n - 1; 3 deletes row n - 2. The child marks each acknowledged post in the I/O
// shim's log (IoReplay.h) and prints "ok N", or "error: MESSAGE" and stops at the first
// failure, after checking that the snapshot kept the row as it was ("kept" or "changed").
#pragma once

#include "support/IoReplay.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

namespace tv::test {

constexpr int kFirstCrashPost = 100000;

// reg -> memo of the rows the posts made.
using CrashRows = std::map<int, QString>;

// The rows after post n.
void ApplyCrashPost(CrashRows& rows, int n);
// The posts' rows in the register at `path` as a fresh engine connection reads them; raises
// EEngineError.
CrashRows ReadCrashRows(const QString& path);

// In the child ("--crash-posts PATH FIRST COUNT [MARKFOLDER]"): runs the posts.
int CrashPostsChild(const QStringList& args);
// Runs this test program as the child with `env`; returns its output lines.
QStringList RunCrashPosts(const QString& path, int first, int count, const QProcessEnvironment& env);
// In the test program's main: runs the child when asked to; false otherwise.
bool IsCrashPostsChild(int argc, char** argv, int& exitCode);

// The registers of the crash tests: SQLite's (40 airframes) in each of its journal modes, a
// copy of the small Jet 4.0 register, and a small Access 97 one (2 KB pages) of the tests' own
// writer.
enum class CrashFormat { SqliteRollback, SqliteWal, Jet4, Jet3 };
inline bool IsJet(CrashFormat f) { return f == CrashFormat::Jet4 || f == CrashFormat::Jet3; }

// Makes the folder `parent`/`name` (emptied first) holding a fresh register merovane.mdb of
// `format`; returns the folder's resolved path (the I/O shim logs by resolved paths).
QString FreshCrashFolder(const QString& parent, const QString& name, CrashFormat format);
// Runs `count` posts from `first` on the folder's merovane.mdb under the shim, logging; returns
// the log, and the child's lines in `out` when given.
std::vector<IoOp> LoggedCrashPosts(const QString& folder, int first, int count, QStringList* out = nullptr);
// What the register's own engine's checker finds wrong with it ("" when it is sound): SQLite's
// integrity check, or jet-check.
QString UnsoundRegister(CrashFormat format, const QString& path);

// What a replay went through.
struct ReplayCounts {
    int points = 0, images = 0, withJournal = 0;
};

// For every crash point of `replay`, images with none, all and `rounds` random choices of what
// was not flushed (one image where everything was) are written to a folder of `work` and given
// to `check` with the number of posts acknowledged before the crash; `check` returns what is
// wrong ("" when nothing). Returns the first failure, naming the point and choice.
QString ReplayEveryPoint(const IoReplay& replay, const QString& work, int rounds, quint32 seed,
                         const std::function<QString(const QString& folder, int acknowledged)>& check,
                         ReplayCounts& counts);

// The rounds of random choices per crash point: TALVORENT_REPLAY_ROUNDS, else `fallback`.
int ReplayRounds(int fallback);

}  // namespace tv::test
