#include "data/pg/support/PgTestServer.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>
#include <atomic>
#include <libpq-fe.h>
#include <unistd.h>

namespace tv::test {

namespace {

QString Env(const char* name) { return qEnvironmentVariable(name); }

// Opens a connection to `dbname`; null with `error` set on failure.
PGconn* Connect(const QString& dbname, QString& error) {
    PGconn* c = PQconnectdb(PgTestConninfo(dbname).toUtf8().constData());
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
    if (PQstatus(c) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        PQfinish(c);
        return nullptr;
    }
    return c;
}

QString ExecOnConnection(PGconn* c, const QString& sql) {
    QString error;
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    PQclear(r);
    return error;
}

QString ExecOn(const QString& dbname, const QString& sql) {
    QString error;
    PGconn* c = Connect(dbname, error);
    if (!c) return error;
    error = ExecOnConnection(c, sql);
    PQfinish(c);
    return error;
}

// A libpq conninfo value in single quotes.
QString Quoted(const QString& v) {
    QString out = v;
    out.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + out + u'\'';
}

}  // namespace

bool PgTestServerKnown() { return !Env("TALVORENT_PG_HOST").isEmpty(); }

QString PgTestServerMissing() {
    return QStringLiteral("no test server: run this test through ctest (its fixture pg_server starts one), or under "
                          "tools/pg-test-server run -- ...");
}

QString PgTestUri(const QString& dbname) {
    return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4")
        .arg(Env("TALVORENT_PG_USER"), QString::fromUtf8(QUrl::toPercentEncoding(dbname)),
             QString::fromUtf8(QUrl::toPercentEncoding(Env("TALVORENT_PG_HOST"))), Env("TALVORENT_PG_PORT"));
}

QString PgTestConninfo(const QString& dbname) {
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
        .arg(Quoted(Env("TALVORENT_PG_HOST")), Quoted(Env("TALVORENT_PG_PORT")), Quoted(Env("TALVORENT_PG_USER")),
             Quoted(dbname));
}

QString PgTestAdminExec(const QString& sql) { return ExecOn(QStringLiteral("postgres"), sql); }

PgTestDatabase::PgTestDatabase(const QString& tag, const QString& options) {
    static std::atomic<int> counter{0};
    name_ = QStringLiteral("t_%1_%2_%3").arg(tag).arg(getpid()).arg(++counter).toLower();
    name_.replace(QRegularExpression(QStringLiteral("[^a-z0-9_]")), QStringLiteral("_"));
    if (!PgTestServerKnown()) {
        error_ = PgTestServerMissing();
        return;
    }
    PgTestAdminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
    error_ = PgTestAdminExec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' %2").arg(name_, options));
}

PgTestDatabase::~PgTestDatabase() {
    if (error_.isEmpty()) PgTestAdminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
}

QString PgTestDatabase::Exec(const QString& sql) const { return ExecOn(name_, sql); }

QStringList PgTestDatabase::Rows(const QString& sql) const {
    QString error;
    PGconn* c = Connect(name_, error);
    if (!c) return {QStringLiteral("ERROR: ") + error};
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    QStringList rows;
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        rows << QStringLiteral("ERROR: ") + QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    } else {
        for (int i = 0; i < PQntuples(r); ++i) {
            QStringList cells;
            for (int j = 0; j < PQnfields(r); ++j)
                cells << (PQgetisnull(r, i, j) ? QStringLiteral("<null>") : QString::fromUtf8(PQgetvalue(r, i, j)));
            rows << cells.join(u'|');
        }
    }
    PQclear(r);
    PQfinish(c);
    return rows;
}

PgTestSession::PgTestSession(const QString& dbname) {
    QString error;
    conn_ = Connect(dbname, error);
    if (!conn_) qWarning("PgTestSession: %s", qPrintable(error));
}

PgTestSession::~PgTestSession() { PQfinish(conn_); }

QString PgTestSession::Exec(const QString& sql) {
    return conn_ ? ExecOnConnection(conn_, sql) : QStringLiteral("not connected");
}

int PgTestSession::BackendPid() const { return conn_ ? PQbackendPID(conn_) : 0; }

QStringList PgTestDatabase::Backends() const {
    return Rows(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = '%1' AND pid <> pg_backend_pid()")
                    .arg(name_));
}

}  // namespace tv::test
