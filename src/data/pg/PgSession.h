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
//
// A statement may also be sent ahead (Send) and its answer collected later (Receive), so that
// the server works on it while the caller works on the previous answer. At most one statement
// is in flight: Run and Send first collect and drop an answer still in flight (Discard),
// and Close forgets it, so that the connection's answers never fall out of step with its statements.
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

    // Sends one statement (as Run does) without awaiting its answer. Raises EPgConnectionLost
    // when it cannot be sent.
    void Send(const QString& sql, const std::vector<PgParam>& params = {});
    // Awaits the answer of the statement in flight and returns it, raising as Run does. Raises
    // EEngineError when nothing is in flight.
    PgResult Receive();
    // Reads what has arrived of the answer in flight into libpq's buffer, without waiting, so
    // that the server is not held up by a full socket. A failure is left for Receive to raise.
    void Absorb();
    // Collects and drops the answer in flight, if one is; a lost connection closes the session
    // (the next command raises it), a refusal of the statement is dropped with its answer.
    void Discard() noexcept;
    bool InFlight() const { return inFlight_; }

    // "host H, database D" for messages; never the password.
    QString Where() const;
    PGconn* Handle() const { return conn_; }

private:
    // Waits until libpq has the whole answer or the bound passes.
    bool AwaitAnswer();
    void Send(const QString& sql, const std::vector<PgParam>& params, bool commits);
    PgResult Receive(bool commits);
    [[noreturn]] void RaiseLost(const QString& sql, bool commits, const QString& why);

    RegisterLink link_;
    EngineTimeouts timeouts_;
    PGconn* conn_ = nullptr;
    bool inFlight_ = false;   // a statement was sent whose answer Receive has not collected
    QString inFlightSql_;     // its text, for messages
};

}  // namespace tv
