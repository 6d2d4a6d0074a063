#include "data/pg/PgWriteBack.h"

#include "core/Format.h"

#include <QStringList>
#include <cstring>
#include <libpq-fe.h>
#include <map>

namespace tv {

namespace {

const QString kNoUpdate = QStringLiteral(
    "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected locktype");
const QString kChangedForUpdate =
    QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read");
const QString kChangedForDelete =
    QStringLiteral("Row cannot be located for deleting. Some values may have been changed since it was last read");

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

}  // namespace

PgTransaction::PgTransaction(PgSession& session, const QString& begin) : session_(session) { session_.Run(begin); }

PgTransaction::~PgTransaction() {
    if (!open_ || !session_.IsOpen()) return;
    try {
        session_.Run(QStringLiteral("ROLLBACK"));
    } catch (const EEngineError&) {
    }
}

void PgTransaction::Commit() {
    open_ = false;
    session_.Run(QStringLiteral("COMMIT"), {}, true);
}

const PgTable& PgWriter::Target(const Snapshot& s) {
    if (!s.CanModify() || s.BaseTable().isEmpty()) throw EEngineError(kNoUpdate);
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
    PgTransaction tx(session_, QStringLiteral("BEGIN"));
    Guard(t, s, row, kChangedForUpdate);
    std::vector<PgParam> params;
    QStringList sets;
    for (const auto& [col, value] : changed) {
        params.push_back(PgParamFor(ColumnOf(t, s, col), value));
        sets << PgQuote(ColumnOf(t, s, col).name) + QStringLiteral(" = ") + Mark(params);
    }
    const QString where = KeyCondition(t, s, row, params);
    const PgResult r = session_.Run(QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING %4")
                                        .arg(t.qualified, sets.join(u", "), where, SelectList(t, s)),
                                    params);
    if (PQntuples(r.get()) != 1) throw EEngineError(kChangedForUpdate);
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
    PgTransaction tx(session_, QStringLiteral("BEGIN"));
    const PgResult r =
        session_.Run(QStringLiteral("INSERT INTO %1 %2 RETURNING %3").arg(t.qualified, into, SelectList(t, s)), params);
    tx.Commit();
    s.InsertRow(std::clamp(row, 0, s.RowCount()), Appender(t, r.get()), 0);
}

void PgWriter::Delete(Snapshot& s, int row) {
    const PgTable& t = Target(s);
    PgTransaction tx(session_, QStringLiteral("BEGIN"));
    Guard(t, s, row, kChangedForDelete);
    std::vector<PgParam> params;
    const QString where = KeyCondition(t, s, row, params);
    session_.Run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(t.qualified, where), params);
    tx.Commit();
    s.RemoveRow(row);
}

}  // namespace tv
