// Display and edit text of cell values, typed characters and default widths per field kind.
// Text into values is in FieldParse.cpp.
#include "data/FieldConvert.h"

#include "core/StoredText.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdio>

namespace tv {

namespace {

const char* BinaryKindName(FieldKind kind) {
    switch (kind) {
    case FieldKind::Memo: return "Memo";
    case FieldKind::Blob: return "Blob";
    case FieldKind::Bytes: return "Bytes";
    case FieldKind::VarBytes: return "VarBytes";
    default: return nullptr;
    }
}

QString FloatText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return QString::fromLatin1(buf);
}

QString CurrencyText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return QString::fromLatin1(buf);
}

// "yyyy-MM-dd", "HH:mm:ss" or both, written directly (QDateTime::toString consults the time
// zone for every cell, which a grid of many date cells feels).
QString DateTimeText(const QDate& d, const QTime& t, bool date, bool time) {
    char buf[32];
    int n = 0;
    if (date) n += std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year(), d.month(), d.day());
    if (date && time) buf[n++] = ' ';
    if (time) n += std::snprintf(buf + n, sizeof buf - n, "%02d:%02d:%02d", t.hour(), t.minute(), t.second());
    return QString::fromLatin1(buf, n);
}

// The text of a non-null value of a kind that is not shown by its kind name. A stored value
// that is text although the column is of another kind (SQLite keeps what it is given) is
// shown as it is.
QString ValueText(FieldKind kind, const QVariant& v) {
    if (v.typeId() == QMetaType::QString) return ReadableText(v.toString());
    switch (kind) {
    case FieldKind::Float: return FloatText(v.toDouble());
    case FieldKind::Currency: return CurrencyText(v.toDouble());
    case FieldKind::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldKind::Date: return DateTimeText(v.toDate(), QTime(), true, false);
    case FieldKind::Time: return DateTimeText(QDate(), v.toTime(), false, true);
    case FieldKind::DateTime: {
        const QDateTime dt = v.toDateTime();
        return DateTimeText(dt.date(), dt.time(), true, true);
    }
    case FieldKind::Smallint:
    case FieldKind::Integer:
    case FieldKind::Word:
    case FieldKind::Largeint:
    case FieldKind::AutoInc: return QString::number(v.toLongLong());
    default: return v.toString();
    }
}

}  // namespace

bool ShownByKindName(FieldKind kind) { return BinaryKindName(kind) != nullptr; }

// "(Memo)" for a null long value, "(MEMO)" for one that holds a value; bytes always "(Bytes)".
QString KindNameText(FieldKind kind, bool null) {
    QString text = QStringLiteral("(%1)").arg(QLatin1String(BinaryKindName(kind)));
    const bool isLong = kind == FieldKind::Memo || kind == FieldKind::Blob;
    return isLong && !null ? text.toUpper() : text;
}

QString DisplayTextOf(const ColumnInfo& column, const QVariant& value) {
    if (ShownByKindName(column.kind)) return KindNameText(column.kind, IsNullValue(value));
    if (IsNullValue(value)) return QString();
    return ValueText(column.kind, value);
}

QString EditTextOf(const ColumnInfo& column, const QVariant& value) {
    if (column.kind == FieldKind::Memo) return IsNullValue(value) ? QString() : ReadableText(value.toString());
    if (column.kind == FieldKind::Blob) return IsNullValue(value) ? QString() : QString::fromUtf8(value.toByteArray());
    return DisplayTextOf(column, value);
}

bool IsNumericKind(FieldKind kind) {
    switch (kind) {
    case FieldKind::Smallint:
    case FieldKind::Integer:
    case FieldKind::Word:
    case FieldKind::Largeint:
    case FieldKind::AutoInc:
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::BCD: return true;
    default: return false;
    }
}

bool IsValidCharFor(FieldKind kind, QChar c) {
    if (!IsNumericKind(kind)) return true;
    if (c.isDigit() && c.unicode() < 0x80) return true;
    if (c == u'+' || c == u'-') return true;
    const bool fractional = kind == FieldKind::Float || kind == FieldKind::Currency || kind == FieldKind::BCD;
    return fractional && (c == u'.' || c == u',' || c == u'e' || c == u'E');
}

int DefaultDisplayWidth(const ColumnInfo& column) {
    switch (column.kind) {
    case FieldKind::String:
    case FieldKind::FixedChar: return column.size > 0 ? column.size : 20;
    case FieldKind::Boolean: return 5;
    case FieldKind::Smallint: return 6;
    case FieldKind::Word: return 3;
    case FieldKind::Largeint: return 15;
    case FieldKind::DateTime: return 18;
    case FieldKind::Guid: return 38;
    default: return 10;
    }
}

}  // namespace tv
