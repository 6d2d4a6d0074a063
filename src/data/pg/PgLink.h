// A register link: a small text file whose first line names a PostgreSQL database.
//
// The first line is a libpq connection URI ("postgresql://host[:port]/dbname[?params]",
// "postgres://..."), or a key=value connection string that names a service ("service=name
// ..."). Only that line counts; the rest of the file is free for notes. The table is always
// `items`. A link needs no password (libpq finds one in ~/.pgpass, a service file or
// PGPASSWORD); one that holds a password must be readable by its owner alone, or it is
// refused. No message made here or from a link ever shows the password.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace tv {

// Whether `head`, a file's first bytes, starts a register link (see above).
bool IsRegisterLink(const QByteArray& head);

struct RegisterLink {
    QString path;      // the link file
    QString conninfo;  // its first line, as libpq reads it
    // Host (or socket folder) and database as the line names them, for messages before a
    // connection names them itself; empty when the line leaves them to libpq's defaults.
    QString host;
    QString database;
};

// The connection parameters libpq gets for a link: bounded waits by default (connection
// time-out, TCP keepalives, TCP user time-out), then the link's own line, whose settings win.
struct LinkParams {
    std::vector<QByteArray> keywords;
    std::vector<QByteArray> values;
};
LinkParams ConnectParams(const RegisterLink& link, int connectSeconds, int commandSeconds);

// Reads the link at `path`. Raises EEngineError naming the file when its first line is not a
// connection string libpq reads, or when it holds a password while group or others may read
// the file (saying to make it mode 600 or to move the password to ~/.pgpass).
RegisterLink ReadRegisterLink(const QString& path);

}  // namespace tv
