// jet-to-sqlite [--force] FILE.mdb OUT: writes every user table of a Jet 4.0 database into a
// new SQLite register that the program opens for reading and writing.
//
// OUT is written to a temporary file beside it and renamed into place only when complete; an
// existing OUT is replaced only with --force. Progress goes to standard error when it is a
// terminal. Exit codes (tools/common): 0 on success; 1 when FILE.mdb cannot be read or OUT
// cannot be written (the reason goes to standard error, and OUT is left as it was); 2 for a
// wrong command line.
#include "CommandLine.h"
#include "CopyRegister.h"
#include "JetIndexes.h"
#include "OutputFile.h"
#include "core/Exception.h"

#include <QFileInfo>
#include <cstdio>
#include <sqlite3.h>

using namespace jet2sqlite;

namespace {

// Opens the fresh temporary file for a bulk load: nobody else sees it before the rename, so it
// needs no journal and no syncing until it is complete (OutputFile syncs it then).
sqlite3* OpenOutput(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        const QString why = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        throw tv::Exception(QStringLiteral("Cannot write '%1': %2").arg(path, why));
    }
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr,
                 nullptr);
    return db;
}

bool SameFile(const QString& a, const QString& b) {
    const QFileInfo x(a), y(b);
    return x.exists() && y.exists() && x.canonicalFilePath() == y.canonicalFilePath();
}

void Convert(const CommandLine& c) {
    const tv::JetDatabase jet(c.input);
    if (SameFile(c.input, c.output)) throw tv::Exception(QStringLiteral("OUT is FILE.mdb itself"));
    OutputFile out(c.output, c.force);
    sqlite3* db = OpenOutput(out.TempPath());
    try {
        CopyRegister(
            jet, db, [&](const tv::JetTableDef& t) { return ReadIndexLayouts(jet, t); }, stderr);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    if (sqlite3_close(db) != SQLITE_OK) throw tv::Exception(QStringLiteral("Cannot finish '%1'").arg(out.TempPath()));
    out.Publish();
}

}  // namespace

int main(int argc, char** argv) {
    return tvtool::RunTool(kTool, argc, argv, [](const std::vector<std::string>& raw) {
        QStringList args;
        for (const std::string& a : raw) args.append(QString::fromLocal8Bit(a.c_str()));
        const CommandLine c = ParseCommandLine(args);
        if (!c.error.isEmpty()) throw tvtool::UsageError(c.error.toStdString());
        // One connection, used by one thread: SQLite need not lock around it or count its memory.
        sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        Convert(c);
        return 0;
    });
}
