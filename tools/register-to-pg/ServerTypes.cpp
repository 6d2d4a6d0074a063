/*
 * Chooses the server's type for one source column from its field kind, its declared type and the
 * range of values found in it. TypeFor switches on the kind and leaves whole numbers, sized text
 * and decimals to helpers, which may pick a wider or looser type than the declared one so that the
 * stored values fit. Where a helper departs from the declaration because of stored values or an
 * unfamiliar type name, it also fills the note for the user.
 */
#include "ServerTypes.h"

#include <QRegularExpression>
#include <limits>

namespace register2pg {

using tv::FieldKind;

namespace {

// The smallest whole-number type of at least `wanted` that holds the range.
QString WholeType(const QString& wanted, const ColumnRange& r, QString& note) {
    // Both ends count: a smallint column holding 40000 passes 32767 and becomes integer, while one
    // holding 3000000000 fails both tests in turn and ends as bigint. An empty table has the range
    // 0 to 0, which keeps the wanted type.
    const auto fits = [&](qint64 lo, qint64 hi) { return r.least >= lo && r.greatest <= hi; };
    QString type = wanted;
    if (type == u"smallint" && !fits(std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()))
        type = QStringLiteral("integer");
    if (type == u"integer" && !fits(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()))
        type = QStringLiteral("bigint");
    if (type != wanted)
        note = QStringLiteral("declared %1 but holds values from %2 to %3: made %4")
                   .arg(wanted)
                   .arg(r.least)
                   .arg(r.greatest)
                   .arg(type);
    return type;
}

// Without a declared size the column is unbounded text. Otherwise the size only grows: varchar of
// 10 with a longest value of 14 becomes varchar(14), and shorter values leave it at 10.
QString SizedText(const char* name, const tv::ColumnInfo& c, const ColumnRange& r, QString& note) {
    if (c.size <= 0) return QStringLiteral("text");
    qint64 size = c.size;
    if (r.longestText > size) {
        note = QStringLiteral("declared for %1 characters but holds a value of %2: made %3(%2)")
                   .arg(c.size)
                   .arg(r.longestText)
                   .arg(QLatin1String(name));
        size = r.longestText;
    }
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(size);
}

// A decimal keeps its declared precision when it has one that the server accepts; SQLite's
// bare NUMERIC or DECIMAL is any decimal, and a type name that only falls to a decimal by
// SQLite's affinity rules ("JSON", "STRING") may hold text, which only text keeps.
QString DecimalType(const tv::ColumnInfo& c, const QString& declared, QString& note) {
    // Jet gives no declared text, so the precision and scale come from the engine's column
    // information.
    if (declared.isEmpty() && c.precision >= 1 && c.precision <= 1000 && c.scale >= 0 && c.scale <= c.precision)
        return QStringLiteral("numeric(%1,%2)").arg(c.precision).arg(c.scale);
    static const QRegularExpression sized(
        QStringLiteral("^\\s*(NUMERIC|DECIMAL)\\s*\\(\\s*(\\d+)\\s*(,\\s*(\\d+)\\s*)?\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bare(QStringLiteral("^\\s*(NUMERIC|DECIMAL)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = sized.match(declared);
    if (m.hasMatch()) {
        // A missing scale is captured as an empty string and read as 0, so "NUMERIC(8)" gives
        // numeric(8,0) and "DECIMAL(10,2)" gives numeric(10,2).
        const int p = m.captured(2).toInt(), s = m.captured(4).toInt();
        if (p >= 1 && p <= 1000 && s <= p) return QStringLiteral("numeric(%1,%2)").arg(p).arg(s);
    }
    // A sized declaration that failed the limits, such as "NUMERIC(5,8)", also lands here and
    // becomes numeric without limits.
    if (bare.match(declared).hasMatch() || m.hasMatch()) return QStringLiteral("numeric");
    note = QStringLiteral("declared '%1', which may hold text: made text").arg(declared);
    return QStringLiteral("text");
}

}  // namespace

ServerType TypeFor(const tv::ColumnInfo& c, const QString& declared, const ColumnRange& range) {
    ServerType t;
    switch (c.kind) {
    case FieldKind::String: t.sql = SizedText("varchar", c, range, t.note); break;
    case FieldKind::FixedChar: t.sql = SizedText("char", c, range, t.note); break;
    case FieldKind::Memo:
    case FieldKind::Unknown: t.sql = QStringLiteral("text"); break;
    case FieldKind::Word:
    // An unsigned Word can reach 65535, past smallint's 32767; the measured range then widens it
    // to integer.
    case FieldKind::Smallint: t.sql = WholeType(QStringLiteral("smallint"), range, t.note); break;
    case FieldKind::Integer: t.sql = WholeType(QStringLiteral("integer"), range, t.note); break;
    // bigint holds every 64-bit value, so no range check is needed.
    case FieldKind::Largeint: t.sql = QStringLiteral("bigint"); break;
    case FieldKind::AutoInc:
        // The number type is chosen as for a plain integer; `identity` separately marks the column
        // as one the server fills.
        t.sql = WholeType(QStringLiteral("integer"), range, t.note);
        t.identity = true;
        break;
    case FieldKind::Float: t.sql = QStringLiteral("double precision"); break;
    // Four decimals, with fifteen digits left before the point.
    case FieldKind::Currency: t.sql = QStringLiteral("numeric(19,4)"); break;
    case FieldKind::BCD: t.sql = DecimalType(c, declared, t.note); break;
    case FieldKind::Boolean: t.sql = QStringLiteral("boolean"); break;
    case FieldKind::Date: t.sql = QStringLiteral("date"); break;
    case FieldKind::Time: t.sql = QStringLiteral("time"); break;
    // This type has no time zone, so the server does not shift the stored time to the session's
    // zone.
    case FieldKind::DateTime: t.sql = QStringLiteral("timestamp"); break;
    case FieldKind::Bytes:
    case FieldKind::VarBytes:
    case FieldKind::Blob: t.sql = QStringLiteral("bytea"); break;
    case FieldKind::Guid: t.sql = QStringLiteral("uuid"); break;
    }
    return t;
}

}  // namespace register2pg
