#include "data/pg/PgSession.h"

#include "core/Format.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <libpq-fe.h>
#include <poll.h>

namespace tv {

namespace {

// How long past the command time-out the server may take to say that it ended a statement.
constexpr int kGraceSeconds = 5;

QString LibpqText(const char* s) { return TrimEngineMessage(QString::fromUtf8(s ? s : "").simplified()); }

// What a failed connection attempt means, from libpq's own words.
QString ConnectFailure(PGconn* c) {
    const QString text = QString::fromUtf8(PQerrorMessage(c));
    if (text.contains(u"does not exist") && text.contains(u"database")) return QStringLiteral("the database does not exist");
    if (text.contains(u"service")) return QStringLiteral("the link's service is not defined (see pg_service.conf)");
    if (PQconnectionNeedsPassword(c))
        return QStringLiteral("the server asks for a password and none was found (put it in ~/.pgpass, a service file or "
                              "PGPASSWORD)");
    if (text.contains(u"authentication") || text.contains(u"role") || text.contains(u"pg_hba.conf") ||
        text.contains(u"permission denied"))
        return QStringLiteral("the server refused the login");
    return QStringLiteral("the server could not be reached");
}

}  // namespace

void PgResultFree::operator()(PGresult* r) const { PQclear(r); }

PgSession::PgSession(RegisterLink link, EngineTimeouts timeouts) : link_(std::move(link)), timeouts_(timeouts) {}

PgSession::~PgSession() { Close(); }

void PgSession::Close() {
    PQfinish(conn_);
    conn_ = nullptr;
    inFlight_ = false;
}

QString PgSession::Where() const {
    QString host = conn_ ? QString::fromUtf8(PQhost(conn_)) : QString();
    QString db = conn_ ? QString::fromUtf8(PQdb(conn_)) : QString();
    if (host.isEmpty()) host = link_.host;
    if (db.isEmpty()) db = link_.database;
    if (host.isEmpty()) host = QStringLiteral("(libpq's default)");
    if (db.isEmpty()) db = QStringLiteral("(libpq's default)");
    return Format(QStringLiteral("server %s, database %s"), {host, db});
}

void PgSession::Open() {
    Close();
    const LinkParams p = ConnectParams(link_, timeouts_.connectionSeconds, timeouts_.commandSeconds);
    std::vector<const char*> keys, values;
    for (size_t i = 0; i < p.keywords.size(); ++i) {
        keys.push_back(p.keywords[i].constData());
        values.push_back(p.values[i].constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* c = PQconnectdbParams(keys.data(), values.data(), 1);
    if (PQstatus(c) != CONNECTION_OK) {
        conn_ = c;  // for Where(): the host and database libpq tried
        const QString libpq = LibpqText(c ? PQerrorMessage(c) : "out of memory");
        const QString message = Format(QStringLiteral("Cannot open the register on the PostgreSQL %s (link '%s'): %s. %s"),
                                       {Where(), link_.path, ConnectFailure(c), libpq});
        Close();
        throw EEngineError(TrimEngineMessage(message), libpq);
    }
    conn_ = c;
    PQsetnonblocking(conn_, 1);
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);  // the server's notices are for no one here
    // A wait for a lock ends at the command time-out; the statement a moment later, so that a
    // lock wait is always told as one ("database is locked"). 0 sets no limit. The engine reads
    // every row of each cursor it declares, so cursors are planned for all their rows, not for
    // the first tenth.
    const int ms = std::max(0, timeouts_.commandSeconds) * 1000;
    Run(QStringLiteral("SET statement_timeout = %1; SET lock_timeout = %2; SET DateStyle = 'ISO, YMD'; "
                       "SET IntervalStyle = 'iso_8601'; SET extra_float_digits = 1; SET cursor_tuple_fraction = 1")
            .arg(ms > 0 ? ms + 1000 : 0)
            .arg(ms));
}

bool PgSession::AwaitAnswer() {
    const QDeadlineTimer deadline = timeouts_.commandSeconds > 0
                                        ? QDeadlineTimer(qint64(timeouts_.commandSeconds + kGraceSeconds) * 1000)
                                        : QDeadlineTimer(QDeadlineTimer::Forever);
    for (;;) {
        const int flushed = PQflush(conn_);  // 0 sent, 1 more to send, -1 failed
        if (flushed < 0) return false;
        if (flushed == 0) {
            if (!PQconsumeInput(conn_)) return false;
            if (!PQisBusy(conn_)) return true;
        }
        pollfd fd{PQsocket(conn_), short(POLLIN | (flushed == 1 ? POLLOUT : 0)), 0};
        if (fd.fd < 0) return false;
        const qint64 left = deadline.remainingTime();
        if (left == 0) return false;
        const int rc = ::poll(&fd, 1, left < 0 ? -1 : int(std::min<qint64>(left, 1000)));
        if (rc < 0 && errno != EINTR) return false;
        if (rc > 0 && (fd.revents & POLLIN) && !PQconsumeInput(conn_)) return false;
    }
}

void PgSession::RaiseLost(const QString& sql, bool commits, const QString& why) {
    const QString where = Where();
    Close();
    const QString outcome =
        commits ? QStringLiteral("the server may or may not have written the change: reload to see what it holds, and "
                                 "post again only if the change is not there")
                : QStringLiteral("nothing was written; the next command connects again");
    throw EPgConnectionLost(
        TrimEngineMessage(Format(QStringLiteral("The connection to the PostgreSQL %s was lost (%s); %s"), {where, why, outcome})),
        why, sql, commits);
}

PgResult PgSession::Run(const QString& sql, const std::vector<PgParam>& params, bool commits) {
    Send(sql, params, commits);
    return Receive(commits);
}

void PgSession::Send(const QString& sql, const std::vector<PgParam>& params) { Send(sql, params, false); }

PgResult PgSession::Receive() { return Receive(false); }

void PgSession::Send(const QString& sql, const std::vector<PgParam>& params, bool commits) {
    Discard();
    if (!conn_) throw EPgConnectionLost(QStringLiteral("The connection to the PostgreSQL server is closed"), {}, sql, false);
    const QByteArray text = sql.toUtf8();
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const PgParam& p : params) {
        values.push_back(p.null ? nullptr : p.text.constData());
        lengths.push_back(int(p.text.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    const bool sent =
        params.empty() ? PQsendQuery(conn_, text.constData())
                       : PQsendQueryParams(conn_, text.constData(), int(params.size()), nullptr, values.data(),
                                           lengths.data(), formats.data(), 0);
    if (!sent) RaiseLost(sql, commits, LibpqText(PQerrorMessage(conn_)));
    inFlight_ = true;
    inFlightSql_ = sql;
}

PgResult PgSession::Receive(bool commits) {
    if (!conn_) throw EPgConnectionLost(QStringLiteral("The connection to the PostgreSQL server is closed"), {}, {}, commits);
    if (!inFlight_) throw EEngineError(QStringLiteral("No statement is awaiting its answer"));
    inFlight_ = false;
    const QString sql = std::move(inFlightSql_);
    PgResult last;
    for (;;) {
        if (!AwaitAnswer())
            RaiseLost(sql, commits,
                      PQstatus(conn_) == CONNECTION_BAD ? LibpqText(PQerrorMessage(conn_))
                                                        : QStringLiteral("no answer within the command time-out"));
        PGresult* r = PQgetResult(conn_);
        if (!r) break;
        // Of several statements, the first failure, else the last result, is the answer.
        if (!last || PQresultStatus(last.get()) != PGRES_FATAL_ERROR) last.reset(r);
        else PQclear(r);
    }
    if (PQstatus(conn_) == CONNECTION_BAD)
        RaiseLost(sql, commits, LibpqText(last ? PQresultErrorMessage(last.get()) : PQerrorMessage(conn_)));
    const ExecStatusType status = last ? PQresultStatus(last.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return last;
    const QString state = QString::fromLatin1(last ? PQresultErrorField(last.get(), PG_DIAG_SQLSTATE) : nullptr);
    const QString message = LibpqText(last ? PQresultErrorField(last.get(), PG_DIAG_MESSAGE_PRIMARY) : PQerrorMessage(conn_));
    if (state == u"55P03") throw EEngineError(QStringLiteral("database is locked"), message, sql);
    if (state == u"57014") throw EEngineError(QStringLiteral("Query timeout expired"), message, sql);
    throw EEngineError(message, message, sql);
}

void PgSession::Absorb() {
    if (inFlight_ && conn_) PQconsumeInput(conn_);
}

void PgSession::Discard() noexcept {
    if (!inFlight_) return;
    try {
        Receive(false);
    } catch (...) {
        // A lost connection closed the session; a refusal went with its answer.
    }
}

}  // namespace tv
