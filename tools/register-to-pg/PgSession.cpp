/*
 * Wraps one libpq connection, owned from constructor to destructor, and turns failures into
 * tv::Exception with the server's own message. Exec runs a single statement with parameters,
 * ExecScript runs plain SQL without them. Bulk data goes through StartCopy, then PutCopy as often
 * as needed, then EndCopy; no other statement can run on the connection in between.
 */
#include "PgSession.h"

#include "core/Exception.h"

#include <libpq-fe.h>
#include <memory>
#include <vector>

namespace register2pg {

namespace {

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// libpq ends its messages with a newline, which trimming removes.
QString Text(const char* s) { return s ? QString::fromUtf8(s).trimmed() : QString(); }

// A host that begins with a slash is the folder of a Unix socket. The four texts are filled in by
// one arg call, so a "%2" inside a database name is not replaced in turn.
QString WhereOf(PGconn* c) {
    const QString host = Text(PQhost(c));
    return QStringLiteral("database '%1' on %2 '%3' port %4")
        .arg(Text(PQdb(c)), host.startsWith(u'/') ? QStringLiteral("socket folder") : QStringLiteral("host"), host,
             Text(PQport(c)));
}

}  // namespace

// The URI's own settings override the defaults given before it; client_encoding comes after it
// since the data sent is UTF-8 whatever the URI says.
PgSession::PgSession(const QString& conninfo) {
    const QByteArray uri = conninfo.toUtf8();
    const char* keys[] = {"connect_timeout", "application_name", "dbname", "client_encoding", nullptr};
    const char* values[] = {"15", "register-to-pg", uri.constData(), "UTF8", nullptr};
    // The final 1 lets libpq expand dbname as a whole connection string; among repeated keywords
    // the later one wins.
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_) throw tv::Exception(QStringLiteral("cannot connect: out of memory"));
    if (PQstatus(conn_) != CONNECTION_OK) {
        // A URI libpq cannot parse leaves no host or database to name.
        const QString why = Text(PQerrorMessage(conn_));
        // Both texts are copied out before PQfinish, which frees what libpq's pointers refer to.
        const QString where = Text(PQdb(conn_)).isEmpty() ? QStringLiteral("the server") : WhereOf(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        throw tv::Exception(QStringLiteral("cannot connect to %1: %2").arg(where, why));
    }
    where_ = WhereOf(conn_);
    // A statement that waits longer than this for a lock fails instead of hanging behind another
    // session.
    Exec(QStringLiteral("SET lock_timeout = '30s'"));
    Exec(QStringLiteral("SET client_min_messages = warning"));
    Exec(QStringLiteral("SET DateStyle = 'ISO, YMD'"));
}

PgSession::~PgSession() { PQfinish(conn_); }

// Always throws; callers rely on that and use their result unchecked afterwards. Without a result
// the message comes from the connection.
void PgSession::Fail(const QString& what, PGresult* result) const {
    const QString why = Text(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    throw tv::Exception(what.isEmpty() ? why : QStringLiteral("%1: %2").arg(what, why));
}

QStringList PgSession::Exec(const QString& sql, const QStringList& params, const QString& what) {
    std::vector<QByteArray> bytes;
    std::vector<const char*> values;
    for (const QString& p : params) bytes.push_back(p.toUtf8());
    // The pointers refer into bytes, which must outlive the call. A null QString is sent as an
    // empty text, not as NULL.
    for (const QByteArray& b : bytes) values.push_back(b.constData());
    Result r(PQexecParams(conn_, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(what, r.get());
    QStringList rows;
    // Only the first column of each row is returned, with NULL as a null QString. A command
    // without rows gives an empty list.
    for (int i = 0; i < PQntuples(r.get()); ++i)
        rows.append(PQgetisnull(r.get(), i, 0) ? QString() : QString::fromUtf8(PQgetvalue(r.get(), i, 0)));
    return rows;
}

// PQexec accepts several statements separated by semicolons and reports the last one run, so a
// script that ends in a SELECT would count as failed.
void PgSession::ExecScript(const QString& sql, const QString& what) {
    Result r(PQexec(conn_, sql.toUtf8().constData()));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) Fail(what, r.get());
}

// The result includes the surrounding quotes, with inner ones doubled: a"b becomes "a""b". It must
// not be quoted again.
QString PgSession::Quote(const QString& identifier) const {
    const QByteArray name = identifier.toUtf8();
    char* quoted = PQescapeIdentifier(conn_, name.constData(), size_t(name.size()));
    if (!quoted) Fail(QStringLiteral("cannot quote '%1'").arg(identifier));
    const QString q = QString::fromUtf8(quoted);
    PQfreemem(quoted);
    return q;
}

void PgSession::StartCopy(const QString& sql) {
    Result r(PQexec(conn_, sql.toUtf8().constData()));
    if (!r || PQresultStatus(r.get()) != PGRES_COPY_IN) Fail(QString(), r.get());
}

// Success means only that libpq took the data; a row the server refuses may not show until
// EndCopy. Chunks need not end at a row boundary.
void PgSession::PutCopy(const QByteArray& data) {
    if (PQputCopyData(conn_, data.constData(), int(data.size())) != 1) Fail(QString());
}

void PgSession::EndCopy() {
    // A null message ends the copy normally; a text here would make the server abandon it.
    if (PQputCopyEnd(conn_, nullptr) != 1) Fail(QString());
    Result r(PQgetResult(conn_));
    const bool ok = r && PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    if (!ok) {
        // The message is saved first, then the remaining results are read until null, since libpq
        // accepts no new command, not even a ROLLBACK, before that.
        const QString why = Text(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn_));
        while (PGresult* more = PQgetResult(conn_)) PQclear(more);
        throw tv::Exception(why);
    }
    while (PGresult* more = PQgetResult(conn_)) PQclear(more);
}

}  // namespace register2pg
