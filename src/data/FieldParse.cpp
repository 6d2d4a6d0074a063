// Typed text into cell values, with the class library's conversion messages.
#include "data/FieldConvert.h"

#include "core/Exception.h"
#include "core/Format.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <cmath>
#include <limits>

namespace tv {

namespace {

// The format needs two "%s", the text first and the field name second. Being noreturn, it lets
// callers go on, or end without a return, as if the text were good.
[[noreturn]] void BadText(const char* format, const QString& text, const QString& field) {
    throw EConvertError(Format(QString::fromLatin1(format), {text, field}));
}

// Optional sign and decimal digits, nothing else; false on overflow of 64 bits.
bool ParseWhole(const QString& s, qint64& out) {
    // The sign is read first because it sets the limit: a negative number may reach
    // 9223372036854775808, one more than a positive one.
    qsizetype i = 0;
    const bool negative = !s.isEmpty() && s[0] == u'-';
    if (!s.isEmpty() && (s[0] == u'-' || s[0] == u'+')) ++i;
    // Refuses empty text and a sign standing alone.
    if (i == s.size()) return false;
    quint64 magnitude = 0;
    const quint64 limit =
        negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9') return false;
        const quint64 digit = c - u'0';
        // Tested before multiplying, so the magnitude cannot wrap. After 922337203685477580 a
        // digit 7 still fits; an 8 fits only with a minus sign.
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    // Negating while unsigned also gives the lowest 64-bit value, whose magnitude no qint64 can
    // hold.
    out = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

// False means that the kind has no range narrower than 64 bits (Largeint); low and high are then
// left as they were.
bool WholeRange(FieldKind kind, double& low, double& high) {
    switch (kind) {
    case FieldKind::Smallint:
        low = -32768;
        high = 32767;
        return true;
    case FieldKind::Word:
        low = 0;
        high = 255;
        return true;
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        low = -2147483648.0;
        high = 2147483647.0;
        return true;
    default: return false;
    }
}

QVariant WholeFromText(const ColumnInfo& column, const QString& text) {
    qint64 v = 0;
    // Only the parse sees trimmed text; the message quotes it as typed. Blanks alone end here as
    // an error, not as null.
    if (!ParseWhole(text.trimmed(), v)) BadText("'%s' is not a valid integer value for field '%s'", text, column.name);
    double low = 0, high = 0;
    if (WholeRange(column.kind, low, high) && (double(v) < low || double(v) > high))
        throw EDatabaseError(Format(QStringLiteral("%g is not a valid value for field '%s'. The allowed range is %g to %g"),
                                    {double(v), column.name, low, high}));
    return QVariant(qlonglong(v));
}

// A fraction with "." or "," as its decimal point, in plain or exponent form.
QVariant FloatFromText(const ColumnInfo& column, const QString& text) {
    QString s = text.trimmed();
    // A comma is a decimal point, not a grouping mark: "1,5" is 1.5, while "1,234.5" becomes
    // "1.234.5" and fails both patterns.
    s.replace(u',', u'.');
    static const QRegularExpression plain(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    static const QRegularExpression withExponent(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const bool exact = column.kind == FieldKind::BCD;
    bool ok = (exact ? plain : withExponent).match(s).hasMatch();
    const double v = ok ? QLocale::c().toDouble(s, &ok) : 0;
    if (!ok || !std::isfinite(v)) BadText("'%s' is not a valid floating point value for field '%s'", text, column.name);
    // An exact decimal stays text, since a double could alter its digits: "+3,50" gives "3.50".
    // The double above serves only as a check.
    if (exact) return QVariant(s.startsWith(u'+') ? s.mid(1) : s);
    return QVariant(v);
}

// Any leading part of True, False, Yes or No, in any case.
QVariant BooleanFromText(const ColumnInfo& column, const QString& text) {
    static const char* const words[] = {"True", "Yes", "False", "No"};
    // The word must start with the text, so "y" gives True and "fal" False. Empty text would match
    // "True"; ValueFromText turns it into null before this.
    for (int i = 0; i < 4; ++i)
        if (QLatin1String(words[i]).startsWith(text, Qt::CaseInsensitive)) return QVariant(i < 2);
    BadText("'%s' is not a valid boolean value for field '%s'", text, column.name);
}

// Seconds may be left out: "7:05" gives 07:05:00. An invalid QTime reports failure, and the caller
// raises the message fitting its kind.
QTime TimeFromText(const QString& s) {
    for (const char* f : {"H:mm:ss", "H:mm"}) {
        const QTime t = QTime::fromString(s, QLatin1String(f));
        if (t.isValid()) return t;
    }
    return QTime();
}

QVariant DateTimeFromText(const ColumnInfo& column, const QString& text) {
    const QString s = text.trimmed();
    if (column.kind == FieldKind::Time) {
        const QTime t = TimeFromText(s);
        if (!t.isValid()) throw EConvertError(Format(QStringLiteral("'%s' is not a valid time"), {text}));
        return QVariant(t);
    }
    // The first blank or "T" parts date from time, as in "2024-3-5T7:30".
    const qsizetype gap = s.indexOf(QRegularExpression(QStringLiteral("[ T]")));
    const QDate d = QDate::fromString(gap < 0 ? s : s.left(gap), QStringLiteral("yyyy-M-d"));
    if (column.kind == FieldKind::Date) {
        // A date column refuses a time part, even midnight.
        if (!d.isValid() || gap >= 0) throw EConvertError(Format(QStringLiteral("'%s' is not a valid date"), {text}));
        return QVariant(d);
    }
    // A date alone means midnight; further blanks before the time are dropped.
    const QTime t = gap < 0 ? QTime(0, 0) : TimeFromText(s.mid(gap + 1).trimmed());
    if (!d.isValid() || !t.isValid())
        throw EConvertError(Format(QStringLiteral("'%s' is not a valid date and time"), {text}));
    return QVariant(QDateTime(d, t));
}

QByteArray BytesFromText(const ColumnInfo& column, const QString& text) {
    QByteArray bytes = text.toUtf8();
    // The size counts UTF-8 bytes, not characters: "éé" takes four. A Blob is not cut, whatever
    // its size.
    if (column.kind != FieldKind::Blob && column.size > 0) bytes.truncate(column.size);
    return bytes;
}

}  // namespace

QVariant ValueFromText(const ColumnInfo& column, const QString& text) {
    // Only truly empty text is null; a single blank is stored as text in a String column.
    if (text.isEmpty()) return QVariant();
    switch (column.kind) {
    case FieldKind::Smallint:
    case FieldKind::Integer:
    case FieldKind::Word:
    case FieldKind::Largeint:
    case FieldKind::AutoInc: return WholeFromText(column, text);
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::BCD: return FloatFromText(column, text);
    case FieldKind::Boolean: return BooleanFromText(column, text);
    case FieldKind::Date:
    case FieldKind::Time:
    case FieldKind::DateTime: return DateTimeFromText(column, text);
    case FieldKind::Bytes:
    case FieldKind::VarBytes:
    case FieldKind::Blob: return QVariant(BytesFromText(column, text));
    case FieldKind::String:
    case FieldKind::FixedChar: return QVariant(column.size > 0 ? text.left(column.size) : text);
    // Memo, Guid and Unknown keep the text as typed, with no cut or check of form.
    default: return QVariant(text);
    }
}

}  // namespace tv
