#include "data/pg/PgVirtualTable.h"

#include "data/pg/PgProducerIndex.h"
#include "data/pg/PgPushdown.h"
#include "data/sqlite/SqliteStatement.h"

#include <QStringList>
#include <libpq-fe.h>
#include <new>
#include <sqlite3.h>

namespace tv {

namespace {

constexpr const char* kModule = "pg";
// Rows fetched from the server at a time.
constexpr int kBatchRows = 2000;
// While SQLite goes through a batch, what has arrived of the next one is read in every so
// many rows, so that the server is not held up by a full socket.
constexpr int kAbsorbRows = 256;
// idxNum: the pushed-down column + 1 in its low bits, whether it is a LIKE, and whether the
// server is to send one row of each combination of the used columns' values.
constexpr int kLikeFlag = 1 << 20;
constexpr int kDistinctFlag = 1 << 21;

}  // namespace

struct PgVirtualTables::VTable {
    sqlite3_vtab base{};  // first, so that SQLite's pointer is this object's
    PgVirtualTables* owner = nullptr;
    const PgTable* table = nullptr;
};

struct PgVirtualTables::Cursor {
    sqlite3_vtab_cursor base{};  // first, as above
    VTable* vt = nullptr;
    QByteArray name;          // of the server cursor
    PgResult batch;           // the rows being read
    PgResult ahead;           // the next batch, collected early for another cursor's command
    bool asked = false;       // the next batch's FETCH is in flight
    int row = 0, rows = 0;    // the current row in the batch, and how many it has
    bool more = false;        // whether the server may have rows past the batch
    std::vector<int> slot;    // by table column: its place in the fetched rows, or -1
    sqlite3_int64 rowid = 0;  // counts the rows of the pass

    PgSession& Session() const { return vt->owner->session_; }
    QString FetchSql() const { return QStringLiteral("FETCH FORWARD %1 FROM %2").arg(kBatchRows).arg(QString::fromLatin1(name)); }

    // Makes the batch asked for next the current one, and asks for the one after it, so that
    // the server reads it while SQLite goes through this one.
    void Fetch() {
        batch.reset();  // freed first; on a failure below, the pass holds no rows
        rows = row = 0;
        if (ahead) {
            batch = std::move(ahead);
        } else if (asked) {
            Settled();
            batch = Session().Receive();
        } else {
            vt->owner->Settle();
            batch = Session().Run(FetchSql());
        }
        rows = PQntuples(batch.get());
        more = rows == kBatchRows;
        if (!more) return;
        vt->owner->Settle();
        Session().Send(FetchSql());
        asked = true;
        vt->owner->inFlight_ = this;
    }
    // Collects the answer in flight for this cursor, so that the session can run another
    // command; the batch waits in `ahead`.
    void CollectAhead() {
        Settled();
        ahead = Session().Receive();
    }
    // Drops the batch asked for, when the pass ends early or starts again.
    void Drop() {
        if (asked) {
            Settled();
            Session().Discard();
        }
        ahead.reset();
    }
    void Settled() {
        asked = false;
        if (vt->owner->inFlight_ == this) vt->owner->inFlight_ = nullptr;
    }
};

void PgVirtualTables::Settle() {
    if (Cursor* c = inFlight_) c->CollectAhead();
}

namespace {

using Tables = PgVirtualTables;

// Runs `f`; a failure is kept by the owner and becomes the table's error message. No exception
// crosses SQLite's C frames.
template <class F>
int Protect(sqlite3_vtab* vtab, std::exception_ptr& keep, F f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (const Exception& e) {
        keep = std::current_exception();
        sqlite3_free(vtab->zErrMsg);
        vtab->zErrMsg = sqlite3_mprintf("%s", e.Message().toUtf8().constData());
        return SQLITE_ERROR;
    }
}

QString CreateSql(const PgTable& t) {
    QStringList cols;
    for (const PgColumn& c : t.columns) cols << QuoteIdentifier(c.name) + u' ' + c.declared;
    return QStringLiteral("CREATE TABLE x(%1)").arg(cols.join(u", "));
}

// The columns a statement uses, from SQLite's mask (bit 63: every column from 63 on).
QByteArray UsedColumns(sqlite3_uint64 mask, size_t count) {
    QByteArray out;
    for (size_t i = 0; i < count; ++i)
        if (mask & (sqlite3_uint64(1) << std::min<size_t>(i, 63))) out += QByteArray::number(qulonglong(i)) + ',';
    return out;
}

// Whether the server may send one row of each combination of the used columns' values: SQLite
// needs no more (a DISTINCT over exactly the columns it uses, no condition on another, rowid
// included), and the server tells such combinations apart exactly as their bytes (text and
// varchar under "C", integers; a NULL is one value to both). The rows it keeps are each
// combination's first in key order, so a single-column key is needed to name that order.
bool DistinctPushable(const PgTable& t, sqlite3_index_info* info) {
    if (sqlite3_vtab_distinct(info) < 2 || t.key.size() != 1 || info->nOrderBy == 0) return false;
    sqlite3_uint64 distinct = 0;
    for (int i = 0; i < info->nOrderBy; ++i) {
        const int col = info->aOrderBy[i].iColumn;
        if (col < 0 || col >= 63 || size_t(col) >= t.columns.size()) return false;
        const PgColumn& c = t.columns[size_t(col)];
        if (!c.textual && c.cls != PgValueClass::Integer) return false;
        distinct |= sqlite3_uint64(1) << col;
    }
    if (info->colUsed != distinct) return false;
    for (int i = 0; i < info->nConstraint; ++i) {
        const int col = info->aConstraint[i].iColumn;
        if (col < 0 || col >= 63 || !(distinct & (sqlite3_uint64(1) << col))) return false;
    }
    return true;
}

}  // namespace

PgVirtualTables::PgVirtualTables(sqlite3* db, PgSession& session) : db_(db), session_(session) {
    static sqlite3_module module = [] {
        sqlite3_module m{};
        m.iVersion = 1;
        auto create = [](sqlite3* handle, void* aux, int, const char* const*, sqlite3_vtab** out, char** error) -> int {
            auto* owner = static_cast<Tables*>(aux);
            const int rc = sqlite3_declare_vtab(handle, CreateSql(*owner->declaring_).toUtf8().constData());
            if (rc != SQLITE_OK) {
                *error = sqlite3_mprintf("%s", sqlite3_errmsg(handle));
                return rc;
            }
            auto* vt = new VTable;
            vt->owner = owner;
            vt->table = owner->declaring_;
            *out = &vt->base;
            return SQLITE_OK;
        };
        m.xCreate = create;
        m.xConnect = create;
        m.xBestIndex = [](sqlite3_vtab* vtab, sqlite3_index_info* info) -> int {
            const PgTable& t = *reinterpret_cast<VTable*>(vtab)->table;
            info->idxNum = 0;
            for (int i = 0; i < info->nConstraint && info->idxNum == 0; ++i) {
                const auto& c = info->aConstraint[i];
                const bool like = c.op == SQLITE_INDEX_CONSTRAINT_LIKE;
                if (!c.usable || (c.op != SQLITE_INDEX_CONSTRAINT_EQ && !like) || c.iColumn < 0 ||
                    size_t(c.iColumn) >= t.columns.size() || !t.columns[size_t(c.iColumn)].textual)
                    continue;
                info->aConstraintUsage[i].argvIndex = 1;
                info->aConstraintUsage[i].omit = 0;  // SQLite applies its own rule to what comes back
                info->idxNum = (c.iColumn + 1) | (like ? kLikeFlag : 0);
            }
            if (DistinctPushable(t, info)) info->idxNum |= kDistinctFlag;
            info->estimatedCost = (info->idxNum & ~kDistinctFlag) != 0 ? 1e4 : 1e6;
            info->idxStr = sqlite3_mprintf("%s", UsedColumns(info->colUsed, t.columns.size()).constData());
            info->needToFreeIdxStr = 1;
            return SQLITE_OK;
        };
        auto destroy = [](sqlite3_vtab* vtab) -> int {
            delete reinterpret_cast<VTable*>(vtab);
            return SQLITE_OK;
        };
        m.xDisconnect = destroy;
        m.xDestroy = destroy;
        m.xOpen = [](sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) -> int {
            auto* c = new Cursor;
            c->vt = reinterpret_cast<VTable*>(vtab);
            *out = &c->base;
            return SQLITE_OK;
        };
        m.xClose = [](sqlite3_vtab_cursor* cur) -> int {
            auto* c = reinterpret_cast<Cursor*>(cur);
            c->Drop();
            delete c;
            return SQLITE_OK;
        };
        m.xFilter = [](sqlite3_vtab_cursor* cur, int idxNum, const char* idxStr, int argc, sqlite3_value** argv) -> int {
            auto* c = reinterpret_cast<Cursor*>(cur);
            return Protect(&c->vt->base, c->vt->owner->error_, [&] {
                c->Drop();
                const PgTable& t = *c->vt->table;
                const bool distinct = idxNum & kDistinctFlag;
                QStringList select;
                c->slot.assign(t.columns.size(), -1);
                for (const QByteArray& n : QByteArray(idxStr ? idxStr : "").split(',')) {
                    if (n.isEmpty()) continue;
                    const PgColumn& column = t.columns[size_t(n.toInt())];
                    c->slot[size_t(n.toInt())] = int(select.size());
                    select << (distinct && column.textual ? column.select + QStringLiteral(" COLLATE \"C\"") : column.select);
                }
                QString sql = QStringLiteral("SELECT %1 FROM %2").arg(select.isEmpty() ? u"1"_qs : select.join(u", "), t.qualified);
                std::vector<PgParam> params;
                const int column = (idxNum & (kLikeFlag - 1)) - 1;
                if (column >= 0 && argc >= 1 && sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
                    const QByteArray value(static_cast<const char*>(sqlite3_value_blob(argv[0])), sqlite3_value_bytes(argv[0]));
                    const PgColumn& on = t.columns[size_t(column)];
                    const auto regex = (idxNum & kLikeFlag) ? LikeRegex(value) : EqualityRegex(value);
                    if (!(idxNum & kLikeFlag) && on.keyIndexed && regex) {
                        sql += QStringLiteral(" WHERE %1(%2) = %1($1::text)").arg(t.textKey, PgQuote(on.name));
                        params.push_back(PgParam{value});
                    } else if (regex && regex->isEmpty()) {
                        sql += QStringLiteral(" WHERE %1 IS NOT NULL").arg(PgQuote(on.name));  // any text matches
                    } else if (regex) {
                        sql += QStringLiteral(" WHERE %1 COLLATE \"C\" ~ $1").arg(PgQuote(on.name));
                        params.push_back(PgParam{*regex});
                    }
                }
                QStringList order;
                for (int k : t.key) order << PgQuote(t.columns[size_t(k)].name);
                if (distinct) {
                    QStringList groups;
                    for (qsizetype i = 1; i <= select.size(); ++i) groups << QString::number(i);
                    sql += QStringLiteral(" GROUP BY %1 ORDER BY min(%2)").arg(groups.join(u", "), order.join(u", "));
                } else if (!order.isEmpty()) {
                    sql += QStringLiteral(" ORDER BY ") + order.join(u", ");
                }
                c->name = "c" + QByteArray::number(++c->vt->owner->cursors_);
                c->vt->owner->Settle();
                c->Session().Run(QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR %2").arg(QString::fromLatin1(c->name), sql), params);
                c->rowid = 0;
                c->Fetch();
                return SQLITE_OK;
            });
        };
        m.xNext = [](sqlite3_vtab_cursor* cur) -> int {
            auto* c = reinterpret_cast<Cursor*>(cur);
            return Protect(&c->vt->base, c->vt->owner->error_, [&] {
                ++c->rowid;
                if (++c->row >= c->rows && c->more) c->Fetch();
                else if (c->asked && c->row % kAbsorbRows == 0) c->Session().Absorb();
                return SQLITE_OK;
            });
        };
        m.xEof = [](sqlite3_vtab_cursor* cur) -> int {
            auto* c = reinterpret_cast<Cursor*>(cur);
            return c->row >= c->rows;
        };
        m.xColumn = [](sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i) -> int {
            auto* c = reinterpret_cast<Cursor*>(cur);
            const int at = i >= 0 && size_t(i) < c->slot.size() ? c->slot[size_t(i)] : -1;
            PGresult* r = c->batch.get();
            if (at < 0 || PQgetisnull(r, c->row, at)) {
                sqlite3_result_null(ctx);
                return SQLITE_OK;
            }
            const PgColumn& column = c->vt->table->columns[size_t(i)];
            const char* text = PQgetvalue(r, c->row, at);
            // The server's text holds no zero byte and libpq ends each value with one: given
            // as text up to that zero, SQLite copies it with its terminator once, where a length
            // makes it copy the text again to end it when it is read.
            if (column.cls == PgValueClass::Text) {
                sqlite3_result_text(ctx, text, -1, SQLITE_TRANSIENT);
                return SQLITE_OK;
            }
            const int length = PQgetlength(r, c->row, at);
            const PgValue v = DecodePgValue(column, text, length, false);
            switch (v.type) {
            case PgValue::Null: sqlite3_result_null(ctx); break;
            case PgValue::Integer: sqlite3_result_int64(ctx, v.i); break;
            case PgValue::Real: sqlite3_result_double(ctx, v.d); break;
            case PgValue::Text: sqlite3_result_text(ctx, v.bytes.constData(), -1, SQLITE_TRANSIENT); break;  // as above
            case PgValue::Blob: sqlite3_result_blob(ctx, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT); break;
            }
            return SQLITE_OK;
        };
        m.xRowid = [](sqlite3_vtab_cursor* cur, sqlite3_int64* out) -> int {
            *out = reinterpret_cast<Cursor*>(cur)->rowid;
            return SQLITE_OK;
        };
        return m;
    }();
    if (sqlite3_create_module(db_, kModule, &module, this) != SQLITE_OK) RaiseSqliteError(db_, QStringLiteral("pg"));
}

void PgVirtualTables::Create(const QString& name) {
    PgTable table = LoadPgTable(session_, name);
    const QString key = name.toCaseFolded();
    tables_[key] = std::move(table);
    declaring_ = &tables_[key];
    const QString sql = QStringLiteral("CREATE VIRTUAL TABLE %1 USING %2").arg(QuoteIdentifier(name), QString::fromLatin1(kModule));
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error);
    declaring_ = nullptr;
    if (rc != SQLITE_OK) {
        sqlite3_free(error);
        tables_.erase(key);
        RaiseSqliteError(db_, sql);
    }
}

void PgVirtualTables::Forget() {
    for (const auto& [key, table] : tables_)
        sqlite3_exec(db_, QStringLiteral("DROP TABLE %1").arg(QuoteIdentifier(table.name)).toUtf8().constData(), nullptr,
                     nullptr, nullptr);
    tables_.clear();
}

const PgTable* PgVirtualTables::Table(const QString& name) const {
    const auto t = tables_.find(name.toCaseFolded());
    return t == tables_.end() ? nullptr : &t->second;
}

void PgVirtualTables::RethrowError() {
    if (!error_) return;
    std::exception_ptr e = std::move(error_);
    error_ = nullptr;
    std::rethrow_exception(e);
}

}  // namespace tv
