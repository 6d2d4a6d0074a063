// The throw-away PostgreSQL server of the tests (tools/pg-test-server), as tests reach it.
//
// CTest starts one server per build folder before the first test whose name has the word "pg"
// in it (test_pg_..., ..._pg) and stops it after the last; such a test finds it through the
// environment: TALVORENT_PG_HOST (the socket folder), TALVORENT_PG_PORT, TALVORENT_PG_USER (a
// superuser). Each test makes databases of its own (PgTestDatabase), so tests run in parallel.
#pragma once

#include <QString>
#include <QStringList>

struct pg_conn;

namespace tv::test {

// Whether the environment names a test server; a test without one fails with this message.
bool PgTestServerKnown();
QString PgTestServerMissing();

// The libpq URI of database `dbname` on the test server, as a register link's first line.
QString PgTestUri(const QString& dbname);
// The same as a key=value conninfo string.
QString PgTestConninfo(const QString& dbname);

// A database of its own on the test server, made empty at construction and dropped (its
// sessions ended) at destruction. `options` follow CREATE DATABASE name, e.g.
// "LC_COLLATE 'C' LC_CTYPE 'C'" or "LOCALE_PROVIDER icu ICU_LOCALE 'ru-RU' LOCALE 'C.UTF-8'";
// the database is made from template0.
class PgTestDatabase {
public:
    explicit PgTestDatabase(const QString& tag, const QString& options = {});
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;

    // Empty when the database was made; else the server's message.
    const QString& Error() const { return error_; }
    const QString& Name() const { return name_; }
    QString Uri() const { return PgTestUri(name_); }

    // Runs statements (several, separated by ";") in the database; empty on success, else the
    // server's message.
    QString Exec(const QString& sql) const;
    // Runs one query; each row as its values (in text form, null as "<null>") joined by "|".
    // On failure, one row "ERROR: message".
    QStringList Rows(const QString& sql) const;
    // The process id of every other session in this database (for pg_terminate_backend).
    QStringList Backends() const;

private:
    QString name_;
    QString error_;
};

// A connection of its own to a database of the test server, held open while it lives (to hold
// a lock in a transaction, as another editor would).
class PgTestSession {
public:
    explicit PgTestSession(const QString& dbname);
    ~PgTestSession();
    PgTestSession(const PgTestSession&) = delete;
    PgTestSession& operator=(const PgTestSession&) = delete;
    // Runs statements; empty on success, else the server's message.
    QString Exec(const QString& sql);
    // The server process serving this session.
    int BackendPid() const;

private:
    ::pg_conn* conn_;
};

// Runs statements on the maintenance database "postgres"; empty on success, else the message.
QString PgTestAdminExec(const QString& sql);

}  // namespace tv::test
