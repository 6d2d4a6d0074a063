// Write-back of one row at a time to the server, and the transaction each command runs in.
#pragma once

#include "data/engine/Engine.h"
#include "data/pg/PgVirtualTable.h"

namespace tv {

// A transaction on the session: begun at construction, rolled back at destruction unless
// committed (a rollback that fails is left to the server, which ends the transaction when the
// session goes).
class PgTransaction {
public:
    PgTransaction(PgSession& session, const QString& begin);
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    // Raises what the session raises; a lost connection then has an unknown outcome.
    void Commit();

private:
    PgSession& session_;
    bool open_ = true;
};

// Writes rows of snapshots whose base table is one of `tables` (see PgConnection.h). Each call
// is one transaction; the snapshot changes only after it committed. Raises EEngineError:
// the result cannot be changed, the table has no primary key, the stored row was changed or
// deleted by another editor since it was read, or what the session raises.
//
// A post is one statement, sent alone, which the server runs as a transaction of its own: one
// round trip. An update or delete carries the row as it was read in its condition (the key,
// and every other column of the snapshot as read, text by its bytes), so it changes nothing
// unless the stored row is still as read. When it changes nothing, or the session cannot send
// a statement alone (inside a transaction, or with unread input: a server that has ended the
// session leaves its farewell there), the post takes the guarded path: BEGIN, the stored row
// locked (SELECT ... FOR UPDATE) and compared cell by cell through the same decoding as the
// snapshot's rows, the statement, COMMIT. That path decides the refusal, so a value the
// condition cannot state exactly (a time finer than the cell holds) costs round trips, never
// a wrong refusal. A lost connection after a statement sent alone leaves its outcome unknown
// (EPgConnectionLost::OutcomeUnknown); nothing is sent again.
class PgWriter {
public:
    PgWriter(PgSession& session, PgVirtualTables& tables) : session_(session), tables_(tables) {}
    void Update(Snapshot& s, int row, const std::vector<CellChange>& changes);
    void Insert(Snapshot& s, int row, const std::vector<CellChange>& values);
    void Delete(Snapshot& s, int row);

private:
    // The server table the snapshot's rows go to (read from the server again when a new
    // connection forgot it), once it is known that they can be written.
    const PgTable& Target(const Snapshot& s);
    // Whether a statement may be sent alone: the session is outside a transaction and nothing
    // waits unread on its socket.
    bool CanPostAlone() const;
    // When CanPostAlone: runs `statement`, then the row-as-read condition, then `tail`, with
    // `params` and the condition's own; else null, nothing sent.
    PgResult RunIfAsRead(const PgTable& t, const Snapshot& s, int row, const QString& statement, std::vector<PgParam> params,
                         const QString& tail = {});
    // " AND c = $n ..." over the snapshot's columns but the key, each as snapshot row `row` read it.
    QString AsReadCondition(const PgTable& t, const Snapshot& s, int row, std::vector<PgParam>& params) const;
    // Locks the stored row behind snapshot row `row` and raises `refusal` unless it is as read.
    void Guard(const PgTable& t, const Snapshot& s, int row, const QString& refusal);
    // "k1 = $n AND ...", binding the key as the snapshot read it.
    QString KeyCondition(const PgTable& t, const Snapshot& s, int row, std::vector<PgParam>& params) const;
    // The snapshot's columns as the server gives them, for SELECT and RETURNING.
    QString SelectList(const PgTable& t, const Snapshot& s) const;

    PgSession& session_;
    PgVirtualTables& tables_;
};

}  // namespace tv
