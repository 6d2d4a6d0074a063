/*
 * Turns snapshot cells into COPY text, appending straight to the caller's buffer. AppendCopyRow
 * sets the tabs, nulls and line end; AppendValue picks the written form from the type of the value
 * itself, and the column serves only to name the culprit in an error. If a cell throws, the
 * earlier cells of its row are already in the buffer, which must then not be sent.
 */
#include "CopyText.h"

#include "core/Exception.h"
#include "core/StoredText.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <charconv>
#include <cmath>
#include <cstring>

namespace register2pg {

namespace {

// Copies stretches without special characters in one go and escapes the byte that ends each.
// Working on bytes is sound for UTF-8, where no byte of a multi-byte character equals an ASCII
// one.
void AppendEscaped(QByteArray& out, const char* p, qsizetype n) {
    for (const char* end = p + n; p < end;) {
        const char* run = p;
        while (p < end && *p != '\\' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
        out.append(run, p - run);
        if (p == end) break;
        switch (*p++) {
        case '\\': out.append("\\\\", 2); break;
        case '\t': out.append("\\t", 2); break;
        case '\n': out.append("\\n", 2); break;
        default: out.append("\\r", 2); break;
        }
    }
}

void AppendText(QByteArray& out, const QString& text, const tv::ColumnInfo& column) {
    const QByteArray bytes = tv::TextBytes(text);
    if (std::memchr(bytes.constData(), 0, size_t(bytes.size())))
        throw tv::Exception(
            QStringLiteral("column '%1' holds a text with a NUL character, which PostgreSQL text cannot hold")
                .arg(column.name));
    AppendEscaped(out, bytes.constData(), bytes.size());
}

// to_chars ignores the locale, so the decimal point is always a dot, and it writes no terminating
// zero, hence the explicit length.
void AppendDouble(QByteArray& out, double d) {
    if (std::isnan(d)) return void(out.append("NaN"));
    if (std::isinf(d)) return void(out.append(d > 0 ? "Infinity" : "-Infinity"));
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr - buf);
}

// "YYYY-MM-DD" with the year as the server reads it: astronomical year 0 is 1 BC.
void AppendDate(QByteArray& out, QDate d, QByteArray& era) {
    const int year = d.year() > 0 ? d.year() : -d.year();  // QDate has no year 0
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, d.month(), d.day());
    out.append(buf);
    // The era is handed back instead of appended because it must follow the time of day: year -44
    // becomes "0044-03-15 12:00:00.000 BC".
    if (d.year() < 0) era = " BC";
}

void AppendTime(QByteArray& out, QTime t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", t.hour(), t.minute(), t.second(), t.msec());
    out.append(buf);
}

void AppendBytes(QByteArray& out, const QByteArray& b) {
    // COPY removes one level of backslashes, so two are sent for the server to see \x: the bytes
    // 01 FF go out as \\x01ff.
    out.append("\\\\x", 3);
    out.append(b.toHex());
}

void AppendValue(QByteArray& out, const QVariant& v, const tv::ColumnInfo& column) {
    QByteArray era;
    switch (v.typeId()) {
    case QMetaType::Bool: out.append(v.toBool() ? 't' : 'f'); break;
    case QMetaType::LongLong:
    case QMetaType::Int: out.append(QByteArray::number(v.toLongLong())); break;
    case QMetaType::Double: AppendDouble(out, v.toDouble()); break;
    case QMetaType::QByteArray: AppendBytes(out, v.toByteArray()); break;
    case QMetaType::QDate: AppendDate(out, v.toDate(), era); break;
    case QMetaType::QTime: AppendTime(out, v.toTime()); break;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        AppendDate(out, dt.date(), era);
        out.append(' ');
        AppendTime(out, dt.time());
        break;
    }
    default: AppendText(out, v.toString(), column); break;
    }
    out.append(era);
}

}  // namespace

void AppendCopyRow(QByteArray& out, const tv::Snapshot& rows, int row) {
    const auto& columns = rows.Columns();
    for (int c = 0; c < rows.ColumnCount(); ++c) {
        if (c > 0) out.append('\t');
        const QVariant v = rows.Value(row, c);
        // Only an invalid variant is null. An empty text leaves nothing between its tabs, and a
        // text that reads \N has its backslash doubled, so the three stay distinct.
        if (!v.isValid()) out.append("\\N", 2);
        else AppendValue(out, v, columns[size_t(c)]);
    }
    out.append('\n');
}

}  // namespace register2pg
