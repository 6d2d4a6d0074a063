// One libpq connection to the server the register goes to, for one thread.
//
// Every wait is bounded: connecting by connect_timeout (15 s unless the URI says otherwise),
// and a lock the copy needs by lock_timeout (30 s, the program's command time-out). Messages
// name the server and the database, never the password the URI may hold. Values are always
// bound ($1, ...) or sent as COPY data; the only text pasted into SQL is identifiers, quoted
// by libpq.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace register2pg {

class PgSession {
public:
    // Connects with the libpq connection string `conninfo` (URI or key=value). Raises
    // tv::Exception saying which server and database could not be reached, and why.
    explicit PgSession(const QString& conninfo);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // "database 'x' on host 'y' port 'z'", for messages.
    const QString& Where() const { return where_; }
    // Runs one statement with text parameters; returns the first column of each result row.
    // Raises tv::Exception with the server's message and `what` (what was being done).
    QStringList Exec(const QString& sql, const QStringList& params = {}, const QString& what = {});
    // Runs statements separated by ";" (made here, with no value of the register in them).
    // Raises tv::Exception as Exec does.
    void ExecScript(const QString& sql, const QString& what);
    // The identifier quoted for SQL text ("name", with inner quotes doubled).
    QString Quote(const QString& identifier) const;

    // COPY: Start with the "COPY ... FROM STDIN" statement, Put the data in pieces, End to
    // finish it. Each raises tv::Exception with the server's message (a refused value names
    // its line and column).
    void StartCopy(const QString& sql);
    void PutCopy(const QByteArray& data);
    void EndCopy();

private:
    [[noreturn]] void Fail(const QString& what, PGresult* result = nullptr) const;

    PGconn* conn_ = nullptr;
    QString where_;
};

}  // namespace register2pg
