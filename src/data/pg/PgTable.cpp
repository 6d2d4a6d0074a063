#include "data/pg/PgTable.h"

#include "core/Format.h"
#include "data/pg/PgProducerIndex.h"
#include "data/sqlite/SqliteStatement.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <libpq-fe.h>

namespace tv {

namespace {

// Type oids of the server's built-in types (fixed in its catalog).
enum : unsigned {
    kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
    kFloat4 = 700, kFloat8 = 701, kMoney = 790, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083,
    kTimestamp = 1114, kTimestamptz = 1184, kTimetz = 1266, kNumeric = 1700, kUuid = 2950,
};

const char* const kFindTable =
    "SELECT c.oid::int8, quote_ident(n.nspname) || '.' || quote_ident(c.relname), n.nspname FROM pg_class c "
    "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') "
    "AND pg_table_is_visible(c.oid) AND c.relname::text IN ($1::text, lower($1::text)) "
    "ORDER BY c.relname::text = $1::text DESC LIMIT 1";

// Each column: name, type (a domain's base type), type modifier, not null, filled by the
// server, generated, part of the primary key.
const char* const kColumns =
    "SELECT a.attname, CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE a.atttypid END::int8, "
    "CASE WHEN t.typtype = 'd' THEN t.typtypmod ELSE a.atttypmod END, a.attnotnull, "
    "a.attidentity <> '' OR coalesce(pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', false), "
    "a.attgenerated <> '', coalesce(a.attnum = ANY (i.indkey), false) "
    "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
    "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
    "LEFT JOIN pg_index i ON i.indrelid = a.attrelid AND i.indisprimary "
    "WHERE a.attrelid = $1::int8::oid AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";

// The text key function of a schema, when its body is the given one.
const char* const kTextKeyFunction =
    "SELECT quote_ident(n.nspname) || '.' || quote_ident(p.proname) FROM pg_proc p "
    "JOIN pg_namespace n ON n.oid = p.pronamespace JOIN pg_language l ON l.oid = p.prolang "
    "WHERE n.nspname = $1 AND p.proname = $2 AND p.pronargs = 1 AND p.proargtypes[0] = 'text'::regtype "
    "AND p.prorettype = 'text'::regtype AND p.provolatile = 'i' AND l.lanname = 'sql' AND p.prosrc = $3";

// The key of each valid expression index of one column and no condition.
const char* const kExpressionIndexes =
    "SELECT pg_get_indexdef(indexrelid, 1, true) FROM pg_index WHERE indrelid = $1::int8::oid AND indnatts = 1 "
    "AND indexprs IS NOT NULL AND indpred IS NULL AND indisvalid";

QString Cell(PGresult* r, int row, int col) { return QString::fromUtf8(PQgetvalue(r, row, col)); }

// Fills declared type, select expression and value class from the type oid and modifier.
void DescribeType(PgColumn& c, unsigned type, int typmod) {
    const QString q = PgQuote(c.name);
    c.select = q;
    const QString nocase = QStringLiteral(" COLLATE NOCASE");
    switch (type) {
    case kBool: c.declared = QStringLiteral("BOOLEAN"); c.cls = PgValueClass::Boolean; return;
    case kInt2: c.declared = QStringLiteral("SMALLINT"); c.cls = PgValueClass::Integer; break;
    case kInt4: c.declared = QStringLiteral("INTEGER"); c.cls = PgValueClass::Integer; break;
    case kInt8:
    case kOid: c.declared = QStringLiteral("BIGINT"); c.cls = PgValueClass::Integer; break;
    case kFloat4:
    case kFloat8: c.declared = QStringLiteral("DOUBLE"); c.cls = PgValueClass::Float; return;
    case kMoney:
        c.declared = QStringLiteral("CURRENCY");
        c.select = q + QStringLiteral("::numeric");
        c.cls = PgValueClass::Float;
        return;
    case kNumeric:
        c.declared = typmod >= 4 ? QStringLiteral("NUMERIC(%1,%2)").arg((typmod - 4) >> 16).arg((typmod - 4) & 0xffff)
                                 : QStringLiteral("NUMERIC");
        return;
    case kVarchar:
        c.declared = (typmod >= 4 ? QStringLiteral("VARCHAR(%1)").arg(typmod - 4) : QStringLiteral("LONGTEXT")) + nocase;
        c.textual = true;
        return;
    case kText: c.declared = QStringLiteral("LONGTEXT") + nocase; c.textual = true; return;
    case kBpchar: c.declared = QStringLiteral("CHAR(%1)").arg(std::max(1, typmod - 4)) + nocase; return;
    case kName: c.declared = QStringLiteral("VARCHAR(63)") + nocase; return;
    case kChar: c.declared = QStringLiteral("CHAR(1)") + nocase; return;
    case kDate: c.declared = QStringLiteral("DATE"); return;
    case kTime: c.declared = QStringLiteral("TIME"); return;
    case kTimetz: c.declared = QStringLiteral("TIME"); c.select = q + QStringLiteral("::time"); return;
    case kTimestamp: c.declared = QStringLiteral("DATETIME"); return;
    case kTimestamptz: c.declared = QStringLiteral("DATETIME"); c.select = q + QStringLiteral("::timestamp"); return;
    case kBytea: c.declared = QStringLiteral("BLOB"); c.cls = PgValueClass::Bytes; return;
    case kUuid: c.declared = QStringLiteral("GUID"); c.cls = PgValueClass::Uuid; return;
    default:
        c.declared = QStringLiteral("LONGTEXT") + nocase;
        c.select = q + QStringLiteral("::text");
        return;
    }
    if (c.serverFilled) c.declared = QStringLiteral("COUNTER");
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// bytea's hex output, "\x" and two digits a byte (the server's default since 9.0).
QByteArray DecodeBytea(const char* s, int n) {
    if (n >= 2 && s[0] == '\\' && s[1] == 'x') {
        QByteArray out;
        out.reserve((n - 2) / 2);
        for (int i = 2; i + 1 < n; i += 2) out.append(char(HexDigit(s[i]) << 4 | HexDigit(s[i + 1])));
        return out;
    }
    size_t length = 0;  // the older escape form
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(QByteArray(s, n).constData()), &length);
    QByteArray out(reinterpret_cast<const char*>(raw), qsizetype(length));
    PQfreemem(raw);
    return out;
}

}  // namespace

QString PgQuote(const QString& name) {
    QString inner = name;
    return u'"' + inner.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

int PgTable::Column(const QString& columnName) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == columnName) return int(i);
    return -1;
}

PgTable LoadPgTable(PgSession& session, const QString& name) {
    const PgResult found = session.Run(QString::fromLatin1(kFindTable), {PgParam{name.toUtf8()}});
    if (PQntuples(found.get()) == 0)
        throw EEngineError(Format(QStringLiteral("The table '%s' does not exist in the PostgreSQL %s"), {name, session.Where()}));
    PgTable table;
    table.name = name;
    table.qualified = Cell(found.get(), 0, 1);
    const PgResult cols = session.Run(QString::fromLatin1(kColumns), {PgParam{PQgetvalue(found.get(), 0, 0)}});
    for (int r = 0; r < PQntuples(cols.get()); ++r) {
        PgColumn c;
        c.name = Cell(cols.get(), r, 0);
        c.notNull = Cell(cols.get(), r, 3) == u"t";
        c.serverFilled = Cell(cols.get(), r, 4) == u"t";
        c.generated = Cell(cols.get(), r, 5) == u"t";
        c.serverFilled = c.serverFilled || c.generated;
        DescribeType(c, Cell(cols.get(), r, 1).toUInt(), Cell(cols.get(), r, 2).toInt());
        if (Cell(cols.get(), r, 6) == u"t") table.key.push_back(r);
        table.columns.push_back(std::move(c));
    }
    const PgResult function = session.Run(QString::fromLatin1(kTextKeyFunction),
                                          {PgParam{PQgetvalue(found.get(), 0, 2)}, PgParam{kPgTextKeyFunction.toUtf8()},
                                           PgParam{PgTextKeyBody().toUtf8()}});
    if (PQntuples(function.get()) == 0) return table;
    table.textKey = Cell(function.get(), 0, 0);
    const PgResult indexes = session.Run(QString::fromLatin1(kExpressionIndexes), {PgParam{PQgetvalue(found.get(), 0, 0)}});
    for (int r = 0; r < PQntuples(indexes.get()); ++r)
        for (PgColumn& c : table.columns)
            c.keyIndexed = c.keyIndexed || (c.textual && IsTextKeyIndexOf(Cell(indexes.get(), r, 0), c.name));
    return table;
}

PgValue DecodePgValue(const PgColumn& column, const char* s, int n, bool null) {
    PgValue v;
    if (null) return v;
    bool ok = false;
    switch (column.cls) {
    case PgValueClass::Boolean:
        v.type = PgValue::Integer;
        v.i = n > 0 && s[0] == 't';
        return v;
    case PgValueClass::Integer:
        v.i = QByteArray::fromRawData(s, n).toLongLong(&ok);
        if (ok) {
            v.type = PgValue::Integer;
            return v;
        }
        break;
    case PgValueClass::Float:
        v.d = QByteArray::fromRawData(s, n).toDouble(&ok);
        if (ok) {
            v.type = PgValue::Real;
            return v;
        }
        break;
    case PgValueClass::Bytes:
        v.type = PgValue::Blob;
        v.bytes = DecodeBytea(s, n);
        return v;
    case PgValueClass::Uuid:
        v.type = PgValue::Text;
        v.bytes = '{' + QByteArray(s, n).toUpper() + '}';
        return v;
    case PgValueClass::Text: break;
    }
    v.type = PgValue::Text;
    v.bytes = QByteArray(s, n);
    return v;
}

void AppendPgValue(Snapshot& snapshot, FieldKind kind, const PgValue& v) {
    switch (v.type) {
    case PgValue::Null: return snapshot.AppendNull();
    case PgValue::Integer: return snapshot.AppendInt(v.i);
    case PgValue::Real: return snapshot.AppendDouble(v.d);
    case PgValue::Text: return AppendSqliteText(snapshot, kind, v.bytes.constData(), int(v.bytes.size()));
    case PgValue::Blob: return snapshot.AppendBytes(v.bytes.constData(), int(v.bytes.size()));
    }
}

PgParam PgParamFor(const PgColumn& column, const QVariant& value) {
    PgParam p;
    if (!value.isValid() || value.isNull()) {
        p.null = true;
        return p;
    }
    switch (value.typeId()) {
    case QMetaType::Bool: p.text = value.toBool() ? "true" : "false"; break;
    case QMetaType::QDate: p.text = value.toDate().toString(Qt::ISODate).toUtf8(); break;
    case QMetaType::QTime: p.text = value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8(); break;
    case QMetaType::QDateTime:
        p.text = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
        break;
    case QMetaType::Double: p.text = QByteArray::number(value.toDouble(), 'g', 17); break;
    case QMetaType::QByteArray:
        p.text = value.toByteArray();
        p.binary = column.cls == PgValueClass::Bytes;
        break;
    default: p.text = value.toString().toUtf8(); break;
    }
    return p;
}

}  // namespace tv
