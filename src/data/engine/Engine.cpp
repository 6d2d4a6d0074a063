#include "data/engine/Engine.h"

#include "core/Format.h"
#include "data/jet/JetEngine.h"
#include "data/sqlite/SqliteConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace tv {

EEngineError::EEngineError(QString message, QString engineMessage, QString sql)
    : Exception(std::move(message), __builtin_return_address(0)),
      engineMessage_(std::move(engineMessage)),
      sql_(std::move(sql)) {}

namespace {

enum class FileFormat { Unknown, Sqlite3, Jet3, Jet4, Ace };

// The database format named by a file's first bytes.
FileFormat FormatOf(const QByteArray& head) {
    if (head.startsWith(QByteArray("SQLite format 3\0", 16))) return FileFormat::Sqlite3;
    if (head.size() < 0x15 || !head.startsWith(QByteArray("\x00\x01\x00\x00", 4))) return FileFormat::Unknown;
    const QByteArray name = head.mid(4, 15);
    if (name == "Standard ACE DB") return FileFormat::Ace;
    if (name != "Standard Jet DB") return FileFormat::Unknown;
    switch (head[0x14]) {
    case 0: return FileFormat::Jet3;
    case 1: return FileFormat::Jet4;
    default: return FileFormat::Ace;
    }
}

// The first bytes of the file at `path`; raises EEngineError naming it when it cannot be read.
QByteArray ReadHead(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) throw EEngineError(Format(QStringLiteral("Could not find file '%s'"), {path}));
    if (info.isDir()) throw EEngineError(Format(QStringLiteral("'%s' is a directory, not a database file"), {path}));
    // A pipe or device would block the read below or never end; a database is a plain file.
    if (!info.isFile()) throw EEngineError(Format(QStringLiteral("'%s' is not a database file"), {path}));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EEngineError(Format(QStringLiteral("Cannot open file '%s': %s"), {path, file.errorString()}));
    return file.read(64);
}

}  // namespace

std::unique_ptr<EngineConnection> OpenDatabase(const QString& fileName, int commandTimeoutSeconds) {
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(fileName));
    switch (FormatOf(ReadHead(path))) {
    case FileFormat::Sqlite3: return SqliteConnection::OpenFile(path, commandTimeoutSeconds);
    case FileFormat::Jet4: return OpenJetDatabase(path, commandTimeoutSeconds);
    case FileFormat::Jet3:
        throw EEngineError(Format(QStringLiteral("Unsupported database format '%s': Jet 3 files are not supported"), {path}));
    case FileFormat::Ace:
        throw EEngineError(Format(QStringLiteral("Unsupported database format '%s': Access 2007 and later files are not supported"), {path}));
    case FileFormat::Unknown: break;
    }
    throw EEngineError(Format(QStringLiteral("Unrecognized database format '%s'"), {path}));
}

bool InitializeEngines() { return sqlite3_initialize() == SQLITE_OK; }

void FinalizeEngines() { sqlite3_shutdown(); }

}  // namespace tv
