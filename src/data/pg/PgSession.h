// One libpq connection to the register's server, with every wait bounded.
//
// States: closed -> (Open) -> open -> (a lost connection, a wait past its bound) -> closed.
// A closed session is opened again only by Open; nothing here reconnects on its own, so a
// caller always knows whether a command reached the server.
//
// Every statement is sent and its answer awaited without blocking in libpq: the wait for the
// socket ends after the command time-out plus a grace period. The server's own lock_timeout
// (the command time-out) and statement_timeout (a second more, so that a lock wait is always
// told as one) end a lock wait or a slow statement first, with an answer. A wait that passes
// its bound closes the session: the server may still be working on the statement, whose
// outcome is then unknown.
#pragma once

#include "data/engine/Engine.h"
#include "data/pg/PgLink.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace tv {

// The connection to the server was lost (or the server stopped answering) during a command.
// `outcomeUnknown` when it was lost after the command that commits had been sent: the server
// may or may not have applied it. The session is closed.
class EPgConnectionLost : public EEngineError {
public:
    EPgConnectionLost(QString message, QString engineMessage, QString sql, bool outcomeUnknown)
        : EEngineError(std::move(message), std::move(engineMessage), std::move(sql)), outcomeUnknown_(outcomeUnknown) {}
    bool OutcomeUnknown() const { return outcomeUnknown_; }

private:
    bool outcomeUnknown_;
};

struct PgResultFree {
    void operator()(PGresult* r) const;
};
using PgResult = std::unique_ptr<PGresult, PgResultFree>;

// A statement parameter in libpq's text form (or bytes, sent in binary); null when `null`.
struct PgParam {
    QByteArray text;
    bool null = false;
    bool binary = false;
};

class PgSession {
public:
    PgSession(RegisterLink link, EngineTimeouts timeouts);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // Connects (closing a session still open first) and sets the session's time-outs. Raises
    // EEngineError saying which of these failed, naming host and database: the server could
    // not be reached, it refused the login, the database does not exist.
    void Open();
    bool IsOpen() const { return conn_ != nullptr; }
    void Close();

    // Runs one statement with `params` ($1, $2, ...) and returns its result (tuples or command
    // done). `commits` marks a statement whose loss leaves its outcome unknown. Raises
    // EEngineError for the server's refusal ("database is locked" for a lock wait past the
    // time-out, "Query timeout expired" for a statement past it), EPgConnectionLost when the
    // connection goes.
    PgResult Run(const QString& sql, const std::vector<PgParam>& params = {}, bool commits = false);

    // "host H, database D" for messages; never the password.
    QString Where() const;
    PGconn* Handle() const { return conn_; }

private:
    // Waits until libpq has the whole answer or the bound passes.
    bool AwaitAnswer();
    [[noreturn]] void RaiseLost(const QString& sql, bool commits, const QString& why);

    RegisterLink link_;
    EngineTimeouts timeouts_;
    PGconn* conn_ = nullptr;
};

}  // namespace tv
