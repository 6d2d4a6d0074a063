#include "ColumnMapping.h"

#include "data/jet/format/JetValueText.h"
#include "data/jet/sql/JetSqlTypes.h"

#include <cmath>
#include <sqlite3.h>

namespace jet2sqlite {

using tv::JetType;

namespace {

int BindBytes(sqlite3_stmt* s, int index, const CellView& cell) {
    return sqlite3_bind_blob(s, index, cell.data, cell.size, SQLITE_STATIC);
}

int BindText(sqlite3_stmt* s, int index, const CellView& cell) {
    return sqlite3_bind_text(s, index, cell.data, cell.size, SQLITE_STATIC);
}

// A date outside what the text form can say keeps its day count, so that no value is lost.
int BindDateTime(sqlite3_stmt* s, int index, double days) {
    QByteArray text;
    if (!tv::JetDateTimeText(days, ' ', text))
        return std::isfinite(days) ? sqlite3_bind_double(s, index, days) : sqlite3_bind_null(s, index);
    return sqlite3_bind_text(s, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// A decimal SQLite would round keeps its exact digits as bytes: the engine reads a decimal
// column's bytes as its text.
int BindNumeric(sqlite3_stmt* s, int index, const CellView& cell) {
    return NumericSurvives(QByteArray::fromRawData(cell.data, cell.size)) ? BindText(s, index, cell)
                                                                          : BindBytes(s, index, cell);
}

}  // namespace

bool IsTextColumn(const tv::JetColumn& c) { return c.type == JetType::Text || c.type == JetType::Memo; }

QString DeclaredType(const tv::JetColumn& c, ColumnRole role) {
    if (role == ColumnRole::RowKey)
        return c.autoLong ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT") : QStringLiteral("INTEGER PRIMARY KEY");
    return tv::JetDeclaredType(c);
}

bool HoldsBytes(const tv::JetColumn& c) { return c.type == JetType::Binary || c.type == JetType::Ole; }

int BindCell(sqlite3_stmt* s, int index, const tv::JetColumn& c, const CellView& cell) {
    if (cell.null) return sqlite3_bind_null(s, index);
    switch (c.type) {
    case JetType::Boolean:
    case JetType::Byte:
    case JetType::Integer:
    case JetType::Long: return sqlite3_bind_int64(s, index, cell.i);
    case JetType::Currency: return sqlite3_bind_double(s, index, double(cell.i) / 10000.0);
    case JetType::Single:
    case JetType::Double: return sqlite3_bind_double(s, index, cell.d);
    case JetType::DateTime: return BindDateTime(s, index, cell.d);
    case JetType::Text:
    case JetType::Memo:
    case JetType::Guid: return BindText(s, index, cell);
    case JetType::Numeric: return BindNumeric(s, index, cell);
    case JetType::Binary:
    case JetType::Ole: return BindBytes(s, index, cell);
    }
    return BindBytes(s, index, cell);
}

bool NumericSurvives(const QByteArray& text) {
    const qsizetype point = text.indexOf('.');
    const QByteArray whole = point < 0 ? text : text.left(point);
    QByteArray fraction = point < 0 ? QByteArray() : text.mid(point + 1);
    while (fraction.endsWith('0')) fraction.chop(1);
    bool fits = false;
    whole.toLongLong(&fits);
    if (fraction.isEmpty() && fits) return true;
    QByteArray digits = (whole + fraction);
    if (digits.startsWith('-') || digits.startsWith('+')) digits.remove(0, 1);
    while (digits.startsWith('0')) digits.remove(0, 1);
    while (digits.endsWith('0') && fraction.isEmpty()) digits.chop(1);
    return digits.size() <= 15;
}

}  // namespace jet2sqlite
