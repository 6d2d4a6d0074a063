#include "data/sqlite/SqliteStatement.h"

#include "core/Format.h"
#include "core/StoredText.h"
#include "data/sqlite/SqliteDates.h"

#include <QDateTime>
#include <QRegularExpression>
#include <sqlite3.h>

namespace tv {

namespace {

// SQLite names a missing column but not its table. For a statement that reads one table (as
// each of the window's queries does) the message names both, in the same words whichever
// engine's file the table is in: "The table 'items' has no column 'producer'". Anything else
// keeps SQLite's words (an empty result here).
QString MissingColumnMessage(const QString& engine, const QString& sql) {
    static const QLatin1String prefix("no such column: ");
    if (!engine.startsWith(prefix)) return {};
    const QString column = engine.mid(prefix.size()).trimmed();
    if (column.isEmpty() || column.contains(u'.')) return {};
    static const QRegularExpression keyword(QStringLiteral(R"(\b(from|join)\b)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression oneTable(
        QStringLiteral(
            R"re(\bfrom\s+(?:"((?:[^"]|"")+)"|([A-Za-z_][A-Za-z0-9_]*))\s*(?:$|;|\b(?:where|order|group|limit)\b))re"),
        QRegularExpression::CaseInsensitiveOption);
    int keywords = 0;
    for (auto it = keyword.globalMatch(sql); it.hasNext(); it.next()) ++keywords;
    const QRegularExpressionMatch m = oneTable.match(sql);
    if (keywords != 1 || !m.hasMatch()) return {};
    const QString table =
        m.capturedLength(1) ? m.captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\"")) : m.captured(2);
    return Format(QStringLiteral("The table '%s' has no column '%s'"), {table, column});
}

}  // namespace

void RaiseSqliteError(sqlite3* db, const QString& sql) {
    const QString engine = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    const QString missing = MissingColumnMessage(engine, sql);
    throw EEngineError(missing.isEmpty() ? TrimEngineMessage(engine) : missing, engine, sql);
}

SqliteStatement::SqliteStatement(sqlite3* db, const QString& sql) : db_(db), sql_(sql) {
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), 0, &stmt_, &tail) != SQLITE_OK) RaiseSqliteError(db, sql);
    if (!stmt_) throw EEngineError(QStringLiteral("Command text was not set for the command object"), {}, sql);
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

QString QuoteIdentifier(const QString& name) { return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

void SqliteStatement::Bind(int index, const QVariant& v) {
    int rc;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool: rc = sqlite3_bind_int(stmt_, index, v.toBool() ? 1 : 0); break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar: rc = sqlite3_bind_int64(stmt_, index, v.toLongLong()); break;
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::ULongLong:
        case QMetaType::ULong: rc = sqlite3_bind_double(stmt_, index, v.toDouble()); break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob64(stmt_, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDate:
        case QMetaType::QTime:
        case QMetaType::QDateTime: {
            const QByteArray t = StoredDateText(v);
            rc = sqlite3_bind_text64(stmt_, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default: {
            const QByteArray t = TextBytes(v.toString());
            rc = sqlite3_bind_text64(stmt_, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK) RaiseSqliteError(db_, sql_);
}

void SqliteStatement::BindAll(const std::vector<BoundParam>& params) {
    const int n = sqlite3_bind_parameter_count(stmt_);
    for (int i = 1; i <= n; ++i) Bind(i, size_t(i) <= params.size() ? params[size_t(i - 1)].value : QVariant());
}

bool SqliteStatement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    RaiseSqliteError(db_, sql_);
}

// Each cell is read through one sqlite3_column_value call and the value functions, which
// take no lock: the connection is used by one thread only (it is opened without a mutex).
void SqliteStatement::AppendRowTo(Snapshot& snapshot, int keyColumn) const {
    const int n = snapshot.ColumnCount();
    for (int i = 0; i < n; ++i)
        AppendSqliteValue(snapshot, snapshot.Columns()[size_t(i)].kind, sqlite3_column_value(stmt_, i));
    snapshot.EndRow(keyColumn >= 0 ? sqlite3_column_int64(stmt_, keyColumn) : 0);
}

void SqliteValueFree::operator()(sqlite3_value* v) const { sqlite3_value_free(v); }

void AppendSqliteValue(Snapshot& snapshot, FieldKind kind, sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return snapshot.AppendInt(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return snapshot.AppendDouble(sqlite3_value_double(v));
    case SQLITE_TEXT:
        return AppendSqliteText(snapshot, kind, reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                sqlite3_value_bytes(v));
    case SQLITE_BLOB: return snapshot.AppendBytes(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    default: return snapshot.AppendNull();
    }
}

namespace {

// The whole number written in s, if s is exactly one.
bool ParseWhole(const char* s, int len, qint64& out) {
    if (len == 0 || len > 20) return false;
    bool ok = false;
    out = QByteArray::fromRawData(s, len).toLongLong(&ok);
    return ok;
}

bool ParseFraction(const char* s, int len, double& out) {
    if (len == 0 || len > 64) return false;
    bool ok = false;
    out = QByteArray::fromRawData(s, len).toDouble(&ok);
    return ok;
}

// Reads text in the stored form of a date kind into its slot.
bool ParseDateKind(FieldKind kind, const char* s, int len, qint64& slot) {
    switch (kind) {
    case FieldKind::Date: return ParseStoredDate(s, len, slot);
    case FieldKind::Time: return ParseStoredTime(s, len, slot);
    case FieldKind::DateTime: return ParseStoredDateTime(s, len, slot);
    default: return false;
    }
}

}  // namespace

void AppendSqliteText(Snapshot& snapshot, FieldKind kind, const char* utf8, int length) {
    qint64 w;
    double d;
    if (ParseDateKind(kind, utf8, length, w)) {
        if (!IsStoredDateForm(kind, utf8, length)) snapshot.StoredAsText(utf8, length);
        return snapshot.AppendDateSlot(w);
    }
    switch (kind) {
    case FieldKind::Smallint:
    case FieldKind::Integer:
    case FieldKind::Word:
    case FieldKind::Largeint:
    case FieldKind::AutoInc:
        if (!ParseWhole(utf8, length, w)) break;
        snapshot.StoredAsText(utf8, length);
        return snapshot.AppendInt(w);
    case FieldKind::Float:
    case FieldKind::Currency:
        if (!ParseFraction(utf8, length, d)) break;
        snapshot.StoredAsText(utf8, length);
        return snapshot.AppendDouble(d);
    default: break;
    }
    snapshot.AppendText(utf8, length);
}

}  // namespace tv
