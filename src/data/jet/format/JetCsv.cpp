/*
 * Turns a table into CSV: each cell becomes bytes according to its column type, then goes out bare
 * or through the quoting step that column names also take. The header goes out first, then one
 * piece per row as the reader delivers it, so the finished text is never held here as a whole.
 */
#include "data/jet/format/JetCsv.h"

#include "data/jet/format/JetValueText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tv {

namespace {

void AppendField(QByteArray& line, const QByteArray& field) {
    // Quotes separate the text \N from a null, which is written bare, and keep an empty text
    // visible as "".
    bool quote = field.isEmpty() || field == "\\N" || field.contains(',') || field.contains('"') || field.contains('\r') ||
                 field.contains('\n');
    if (!field.isEmpty()) {
        char first = field.front(), last = field.back();
        quote = quote || first == ' ' || first == '\t' || last == ' ' || last == '\t';
    }
    if (!quote) {
        line += field;
        return;
    }
    line += '"';
    for (char ch : field) {
        // An inner quote is doubled: a"b comes out as "a""b".
        if (ch == '"') line += '"';
        line += ch;
    }
    line += '"';
}

QByteArray HexText(const QByteArray& bytes) { return "0x" + bytes.toHex(); }

// The CSV text of a non-null cell; `bare` is set when it is written without quoting rules
// (numbers, and the \N of a date/time that cannot be shown).
QByteArray CellText(const JetColumn& c, const JetCell& cell, bool& bare) {
    bare = true;
    switch (c.type) {
    case JetType::Boolean: return cell.i ? "1" : "0";
    case JetType::Byte:
    case JetType::Integer:
    case JetType::Long: return QByteArray::number(qlonglong(cell.i));
    case JetType::Currency: return JetCurrencyText(cell.i).toLatin1();
    case JetType::Single:
    case JetType::Double: return JetNumberText(cell.d);
    case JetType::DateTime: {
        QByteArray text;
        return JetDateTimeText(cell.d, 'T', text) ? text : QByteArray("\\N");
    }
    case JetType::Binary:
    case JetType::Ole: return HexText(cell.bytes);
    default: bare = false; return cell.text;
    }
}

QByteArray HeaderLine(const JetTableDef& def) {
    QByteArray line;
    for (size_t i = 0; i < def.columns.size(); ++i) {
        if (i > 0) line += ',';
        AppendField(line, def.columns[i].name.toUtf8());
    }
    return line + "\r\n";
}

}  // namespace

QByteArray JetNumberText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // Negative zero compares equal to zero too, so its sign is dropped here.
    if (v == 0) return "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    bool negative = sci[0] == '-';
    size_t e = sci.find('e');
    std::string digits = sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    // k counts the digits and n is where the decimal point falls among them. 1234.5 prints as
    // 1.2345e+03, so k = 5, n = 4 and the point goes after 1234. 1200 has k = 2, n = 4 and gains
    // two zeros; 0.00012 has n = -3 and gets three zeros after the point; 1e-7 has n = -6 and
    // keeps its exponent.
    int k = int(digits.size()), n = std::atoi(sci.c_str() + e + 1) + 1;
    std::string out = negative ? "-" : "";
    if (k <= n && n <= 21) out += digits + std::string(size_t(n - k), '0');
    else if (0 < n && n <= 21) out += digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
    else if (-6 < n && n <= 0) out += "0." + std::string(size_t(-n), '0') + digits;
    else
        out += digits.substr(0, 1) + (k > 1 ? "." + digits.substr(1) : "") + "e" + (n - 1 >= 0 ? "+" : "-") +
               std::to_string(std::abs(n - 1));
    return QByteArray::fromStdString(out);
}

void JetWriteCsv(const JetDatabase& db, const QString& table, const std::function<void(const QByteArray&)>& out) {
    JetTableDef def = db.Table(table);
    out(HeaderLine(def));
    QByteArray line;
    // The same line buffer serves every row, so a receiver that keeps a piece must copy the
    // QByteArray, not hold the reference.
    db.ReadRows(def, [&](const std::vector<JetCell>& cells) {
        line.clear();
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) line += ',';
            bool bare = true;
            QByteArray text = cells[i].null ? QByteArray("\\N") : CellText(def.columns[i], cells[i], bare);
            if (bare) line += text;
            else AppendField(line, text);
        }
        line += "\r\n";
        out(line);
    });
}

}  // namespace tv
