#include "data/pg/PgWriteBack.h"

#include "core/Format.h"
#include "data/engine/WriteRefusals.h"

#include <QStringList>
#include <cstring>
#include <libpq-fe.h>
#include <algorithm>
#include <map>
#include <optional>
#include <poll.h>
#include <string_view>

namespace tv {

namespace {

// Column index -> new value, in column order, so each column is written once.
std::map<int, QVariant> ByColumn(const Snapshot& s, const std::vector<CellChange>& changes) {
    std::map<int, QVariant> out;
    for (const CellChange& c : changes) {
        if (c.first < 0 || c.first >= s.ColumnCount()) throw EEngineError(QStringLiteral("Column index out of range"));
        out[c.first] = c.second;
    }
    return out;
}

bool SameStored(const StoredValue& a, const StoredValue& b) {
    return a.type == b.type && a.integer == b.integer && std::memcmp(&a.real, &b.real, sizeof a.real) == 0 &&
           a.bytes == b.bytes;
}

const PgColumn& ColumnOf(const PgTable& t, const Snapshot& s, int col) {
    return t.columns[size_t(t.Column(s.Columns()[size_t(col)].baseColumn))];
}

// Appends row 0 of `r` (the snapshot's columns, as SelectList gives them) to a snapshot.
Snapshot::RowAppender Appender(const PgTable& t, PGresult* r) {
    return [&t, r](Snapshot& s) {
        for (int i = 0; i < s.ColumnCount(); ++i)
            AppendPgValue(s, s.Columns()[size_t(i)].kind,
                          DecodePgValue(ColumnOf(t, s, i), PQgetvalue(r, 0, i), PQgetlength(r, 0, i), PQgetisnull(r, 0, i)));
    };
}

QString Mark(const std::vector<PgParam>& params) { return QStringLiteral("$%1").arg(params.size()); }

// "column IS NOT DISTINCT FROM mark", true exactly when the stored value is the one the
// snapshot read (bound as PgParamFor gives it). Text kinds are compared by their bytes: a
// column's own collation may call texts equal that differ (a case-blind one would let another
// editor's change of case be overwritten); char(n) as its text, which has no padding. A
// currency cell holds the double nearest the amount.
QString AsReadTerm(const PgColumn& c, const QString& mark) {
    const QString column = u'(' + c.select + u')';
    if (c.declared.startsWith(QStringLiteral("CHAR(")))
        return column +
               QStringLiteral("::text COLLATE \"C\" IS NOT DISTINCT FROM pg_catalog.rtrim(%1::text, ' ')").arg(mark);
    if (c.declared.endsWith(QStringLiteral(" COLLATE NOCASE")))
        return column + QStringLiteral("::text COLLATE \"C\" IS NOT DISTINCT FROM %1::text").arg(mark);
    if (c.declared == u"CURRENCY") return column + QStringLiteral("::float8 IS NOT DISTINCT FROM %1::float8").arg(mark);
    return column + QStringLiteral(" IS NOT DISTINCT FROM ") + mark;
}

bool IsKey(const PgTable& t, const PgColumn& c) {
    return std::any_of(t.key.begin(), t.key.end(), [&](int k) { return &t.columns[size_t(k)] == &c; });
}

}  // namespace

PgTransaction::PgTransaction(PgSession& session, const QString& begin) : session_(session) { session_.Run(begin); }

PgTransaction::~PgTransaction() {
    if (!open_ || !session_.IsOpen()) return;
    try {
        session_.Run(QStringLiteral("ROLLBACK"));
    } catch (const EEngineError&) {}
}

void PgTransaction::Commit() {
    open_ = false;
    session_.Run(QStringLiteral("COMMIT"), {}, true);
}

const PgTable& PgWriter::Target(const Snapshot& s) {
    if (!s.CanModify() || s.BaseTable().isEmpty()) throw EEngineError(kWriteNotSupported);
    if (!tables_.Table(s.BaseTable())) tables_.Create(s.BaseTable());
    const PgTable* t = tables_.Table(s.BaseTable());
    if (t->key.empty())
        throw EEngineError(Format(QStringLiteral("The table '%s' on the PostgreSQL %s has no primary key, so a changed row "
                                                 "cannot be found again for certain: its rows are read but not written. "
                                                 "Give it a primary key (ALTER TABLE ... ADD PRIMARY KEY)"),
                                  {t->name, session_.Where()}));
    return *t;
}

QString PgWriter::SelectList(const PgTable& t, const Snapshot& s) const {
    QStringList cols;
    for (int i = 0; i < s.ColumnCount(); ++i) cols << ColumnOf(t, s, i).select;
    return cols.join(u", ");
}

bool PgWriter::CanPostAlone() const {
    PGconn* c = session_.Handle();
    if (!c || PQtransactionStatus(c) != PQTRANS_IDLE) return false;
    pollfd fd{PQsocket(c), POLLIN, 0};
    return fd.fd >= 0 && ::poll(&fd, 1, 0) == 0;
}

QString PgWriter::AsReadCondition(const PgTable& t, const Snapshot& s, int row, std::vector<PgParam>& params) const {
    QString out;
    for (int i = 0; i < s.ColumnCount(); ++i) {
        const PgColumn& c = ColumnOf(t, s, i);
        if (IsKey(t, c)) continue;  // found by KeyCondition
        params.push_back(PgParamFor(c, s.Value(row, i)));
        out += QStringLiteral(" AND ") + AsReadTerm(c, Mark(params));
    }
    return out;
}

PgResult PgWriter::RunIfAsRead(const PgTable& t, const Snapshot& s, int row, const QString& statement,
                               std::vector<PgParam> params, const QString& tail) {
    if (!CanPostAlone()) return {};
    const QString asRead = AsReadCondition(t, s, row, params);
    return session_.Run(statement + asRead + tail, params, true);
}

QString PgWriter::KeyCondition(const PgTable& t, const Snapshot& s, int row, std::vector<PgParam>& params) const {
    QStringList terms;
    for (int k : t.key) {
        const PgColumn& key = t.columns[size_t(k)];
        int col = 0;
        while (s.Columns()[size_t(col)].baseColumn != key.name) ++col;  // present: see MarkWritable
        params.push_back(PgParamFor(key, s.Value(row, col)));
        terms << PgQuote(key.name) + QStringLiteral(" = ") + Mark(params);
    }
    return terms.join(QStringLiteral(" AND "));
}

void PgWriter::Guard(const PgTable& t, const Snapshot& s, int row, const QString& refusal) {
    std::vector<PgParam> params;
    const QString where = KeyCondition(t, s, row, params);
    const PgResult r = session_.Run(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 FOR UPDATE").arg(SelectList(t, s), t.qualified, where), params);
    if (PQntuples(r.get()) != 1) throw EEngineError(refusal);
    // The stored row read now, through the same steps as the snapshot's rows.
    Snapshot now(s.Columns());
    Appender(t, r.get())(now);
    now.EndRow(0);
    for (int i = 0; i < s.ColumnCount(); ++i)
        if (!SameStored(now.Stored(0, i), s.Stored(row, i))) throw EEngineError(refusal);
}

void PgWriter::Update(Snapshot& s, int row, const std::vector<CellChange>& changes) {
    const PgTable& t = Target(s);
    const std::map<int, QVariant> changed = ByColumn(s, changes);
    if (changed.empty()) return;
    std::vector<PgParam> params;
    QStringList sets;
    for (const auto& [col, value] : changed) {
        params.push_back(PgParamFor(ColumnOf(t, s, col), value));
        sets << PgQuote(ColumnOf(t, s, col).name) + QStringLiteral(" = ") + Mark(params);
    }
    const QString update =
        QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(t.qualified, sets.join(u", "), KeyCondition(t, s, row, params));
    const QString returning = QStringLiteral(" RETURNING ") + SelectList(t, s);
    if (const PgResult r = RunIfAsRead(t, s, row, update, params, returning); r && PQntuples(r.get()) == 1) {
        s.ReplaceRow(row, Appender(t, r.get()));
        return;
    }
    PgTransaction tx(session_, QStringLiteral("BEGIN"));
    Guard(t, s, row, kRowChangedForUpdate);
    const PgResult r = session_.Run(update + returning, params);
    if (PQntuples(r.get()) != 1) throw EEngineError(kRowChangedForUpdate);
    tx.Commit();
    s.ReplaceRow(row, Appender(t, r.get()));
}

void PgWriter::Insert(Snapshot& s, int row, const std::vector<CellChange>& values) {
    const PgTable& t = Target(s);
    const std::map<int, QVariant> given = ByColumn(s, values);
    std::vector<PgParam> params;
    QStringList cols, marks;
    for (const auto& [col, value] : given) {
        params.push_back(PgParamFor(ColumnOf(t, s, col), value));
        cols << PgQuote(ColumnOf(t, s, col).name);
        marks << Mark(params);
    }
    const QString into = cols.isEmpty() ? QStringLiteral("DEFAULT VALUES")
                                        : QStringLiteral("(%1) VALUES (%2)").arg(cols.join(u", "), marks.join(u", "));
    // One statement: its own transaction on the server when the session allows it.
    std::optional<PgTransaction> tx;
    if (!CanPostAlone()) tx.emplace(session_, QStringLiteral("BEGIN"));
    const PgResult r =
        session_.Run(QStringLiteral("INSERT INTO %1 %2 RETURNING %3").arg(t.qualified, into, SelectList(t, s)), params, !tx);
    if (tx) tx->Commit();
    s.InsertRow(std::clamp(row, 0, s.RowCount()), Appender(t, r.get()), 0);
}

void PgWriter::Delete(Snapshot& s, int row) {
    const PgTable& t = Target(s);
    std::vector<PgParam> params;
    const QString del = QStringLiteral("DELETE FROM %1 WHERE %2").arg(t.qualified, KeyCondition(t, s, row, params));
    if (const PgResult r = RunIfAsRead(t, s, row, del, params); r && PQcmdTuples(r.get()) == std::string_view("1")) {
        s.RemoveRow(row);
        return;
    }
    PgTransaction tx(session_, QStringLiteral("BEGIN"));
    Guard(t, s, row, kRowChangedForDelete);
    session_.Run(del, params);
    tx.Commit();
    s.RemoveRow(row);
}

}  // namespace tv
