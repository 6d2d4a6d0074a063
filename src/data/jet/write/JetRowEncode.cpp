/*
 * Turns a record's cells into the bytes of a stored row: column count, fixed columns at their
 * offsets, variable data, the table of variable offsets and the mask. JetEncodeRow drives it: one
 * pass checks the cells and writes the fixed values, a second appends the variable ones in
 * varIndex order. Long values go to the sink, which returns the bytes to put in the row. The form
 * passed along decides the width of the count, the text encoding and the size limit. The cells
 * have to run parallel to the table's columns.
 */
#include "data/jet/write/JetRowEncode.h"

#include "data/jet/format/JetWriteBytes.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tv {

namespace {

constexpr int kMaxCompressedChars = 1024;
constexpr size_t kReferenceSize = 12;
constexpr size_t kMaxInlineLongValue = 64;
constexpr uint32_t kInlineFlag = 0x80000000u;
constexpr uint32_t kMaxLongValueLength = 0x3FFFFFFFu;

void AppendLE(QByteArray& b, uint64_t v, int bytes) { JetAppendLE(b, v, bytes); }

[[noreturn]] void TooLarge(const JetColumn& c) {
    throw EJetError(
        QStringLiteral("The field '%1' is too small to accept the amount of data you attempted to add").arg(c.name));
}

[[noreturn]] void BadValue(const JetColumn& c, const QByteArray& text) {
    throw EJetError(QStringLiteral("'%1' is not a valid value for the field '%2'").arg(QString::fromUtf8(text), c.name));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional) as the 16 stored bytes: the first
// three groups little-endian, the last two as written.
QByteArray GuidBytes(const JetColumn& c, const QByteArray& text) {
    QByteArray t = text;
    if (t.startsWith('{') && t.endsWith('}')) t = t.mid(1, t.size() - 2);
    static const int kGroups[] = {8, 4, 4, 4, 12};
    QList<QByteArray> groups = t.split('-');
    if (groups.size() != 5) BadValue(c, text);
    QByteArray hex;
    for (int g = 0; g < 5; ++g) {
        if (groups[g].size() != kGroups[g]) BadValue(c, text);
        hex += groups[g];
    }
    QByteArray raw;
    for (int i = 0; i < 32; i += 2) {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) BadValue(c, text);
        raw.append(char(hi * 16 + lo));
    }
    QByteArray out;
    // Reverses the bytes within each of the first three groups:
    // {00112233-4455-6677-8899-AABBCCDDEEFF} is stored as 33 22 11 00 55 44 77 66 88 99 AA BB CC
    // DD EE FF.
    for (int i : {3, 2, 1, 0, 5, 4, 7, 6}) out.append(raw.at(i));
    return out + raw.mid(8);
}

// A decimal "-12.50" scaled to the column's scale as the 17 stored bytes.
QByteArray NumericBytes(const JetColumn& c, const QByteArray& text) {
    QByteArray t = text.trimmed();
    bool negative = t.startsWith('-');
    if (negative || t.startsWith('+')) t = t.mid(1);
    qsizetype dot = t.indexOf('.');
    // Surplus zeros at the end are dropped before the fraction is measured: at scale 2, "1.500"
    // becomes "1.50" and passes, while "1.505" is refused.
    QByteArray whole = dot < 0 ? t : t.left(dot), fraction = dot < 0 ? QByteArray() : t.mid(dot + 1);
    while (fraction.size() > c.scale && fraction.endsWith('0')) fraction.chop(1);
    if ((whole.isEmpty() && fraction.isEmpty()) || fraction.size() > c.scale) BadValue(c, text);
    // Padding to the scale makes the digits one whole number: "12.50" at scale 4 gives 125000.
    // Leading zeros are then dropped so that they do not count against the precision.
    QByteArray digits = whole + fraction + QByteArray(c.scale - fraction.size(), '0');
    while (digits.size() > 1 && digits.startsWith('0')) digits = digits.mid(1);
    int precision = c.precision > 0 ? c.precision : 28;
    // Any number of 38 digits fits the 128-bit accumulator, whose limit is about 3.4 * 10^38; 39
    // digits might not.
    if (digits.size() > std::min(precision, 38)) TooLarge(c);
    unsigned __int128 v = 0;
    for (char d : digits) {
        if (d < '0' || d > '9') BadValue(c, text);
        v = v * 10 + unsigned(d - '0');
    }
    QByteArray out;
    out.append(char(negative && v != 0 ? 0x80 : 0));
    // The highest 32-bit word goes first, but each word is little-endian: 125000 is 0x1E848, so
    // twelve zero bytes are followed by 48 E8 01 00.
    for (int word = 3; word >= 0; --word) AppendLE(out, uint64_t(v >> (32 * word)) & 0xFFFFFFFFu, 4);
    return out;
}

void CheckRange(const JetColumn& c, int64_t v, int64_t lo, int64_t hi) {
    if (v < lo || v > hi) throw EJetError(QStringLiteral("%1 is not a valid value for the field '%2'").arg(v).arg(c.name));
}

// Text in the bytes of a code page: one byte per character.
QByteArray CodePageText(const JetColumn& c, const QString& s, const JetTextCodec& text) {
    QByteArray out;
    out.reserve(s.size());
    for (QChar ch : s) {
        uint8_t byte = 0;
        if (!text.Encode(ch.unicode(), byte))
            throw EJetError(QStringLiteral("The field '%1' cannot hold the character '%2' (U+%3): the database keeps its "
                                           "text in code page %4, which has no such character")
                                .arg(c.name, QString(ch))
                                .arg(ch.unicode(), 4, 16, QChar(u'0'))
                                .arg(text.CodePage()));
        out.append(char(byte));
    }
    return out;
}

// Pads to the column's full width in characters: a length of 20 bytes at 2 bytes a character is
// 10, so "abc" gets seven spaces. Longer text is not cut here; JetCheckCell refuses it beforehand.
QByteArray PaddedText(const JetColumn& c, const QByteArray& utf8, const JetRowForm& form) {
    QString s = QString::fromUtf8(utf8);
    int chars = c.length / form.format->textUnitSize;
    if (s.size() < chars) s += QString(chars - s.size(), u' ');
    if (!form.format->unicodeText) return CodePageText(c, s, *form.text);
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// The stored bytes of text: the code page's bytes on a file that keeps text so, else UTF-16
// or its compressed form.
QByteArray StoredText(const JetColumn& c, const QByteArray& utf8, const JetRowForm& form) {
    if (!form.format->unicodeText) return CodePageText(c, QString::fromUtf8(utf8), *form.text);
    return JetEncodeText(utf8, c.compressed);
}

// The stored bytes of a value that is not a long value and not yes/no.
QByteArray ValueBytes(const JetColumn& c, const JetCell& cell, const JetRowForm& form) {
    // The integer cases keep only the low bytes, so the range has to have been checked before. For
    // an Integer, -2 becomes FE FF.
    QByteArray out;
    switch (c.type) {
    case JetType::Byte: AppendLE(out, uint64_t(cell.i), 1); break;
    case JetType::Integer: AppendLE(out, uint64_t(cell.i), 2); break;
    case JetType::Long: AppendLE(out, uint64_t(cell.i), 4); break;
    case JetType::Currency: AppendLE(out, uint64_t(cell.i), 8); break;
    case JetType::Single: {
        float f = float(cell.d);
        uint32_t v;
        std::memcpy(&v, &f, 4);
        AppendLE(out, v, 4);
        break;
    }
    case JetType::Double:
    case JetType::DateTime: {
        uint64_t v;
        std::memcpy(&v, &cell.d, 8);
        AppendLE(out, v, 8);
        break;
    }
    case JetType::Guid: out = GuidBytes(c, cell.text); break;
    case JetType::Numeric: out = NumericBytes(c, cell.text); break;
    case JetType::Text: out = c.fixed ? PaddedText(c, cell.text, form) : StoredText(c, cell.text, form); break;
    case JetType::Binary:
        out = cell.bytes;
        if (c.fixed) out.append(QByteArray(std::max<qsizetype>(0, c.length - out.size()), '\0'));
        break;
    default: break;
    }
    return out;
}

bool IsLongValue(const JetColumn& c) { return c.type == JetType::Memo || c.type == JetType::Ole; }

// Counts each fixed column of the definition except Booleans, null or not, so the variable data
// starts at the same place whatever the cells hold. With a 2-byte count, a 4-byte column at offset
// 0 and an 8-byte one at offset 4 give 14.
size_t FixedEnd(const JetTableDef& table, size_t countSize) {
    size_t end = countSize;
    for (const JetColumn& c : table.columns)
        if (c.fixed && c.type != JetType::Boolean)
            end = std::max(end, countSize + size_t(c.fixedOffset) + size_t(JetFixedSize(c)));
    return end;
}

// Jet 4.0's: the end of the data, the offsets in reverse order, the count, two bytes each.
void AppendWideTable(QByteArray& row, const std::vector<size_t>& offsets) {
    for (size_t i = offsets.size(); i-- > 0;) AppendLE(row, offsets[i], 2);
    // The last offset is the end of the data, not a column, hence the minus one. Offsets {10, 15,
    // 22} are stored as 22, 15, 10 and the count 2.
    AppendLE(row, uint16_t(offsets.size() - 1), 2);
}

void SetBit(QByteArray& mask, int n) { JetWriteBytes(mask).SetBit(size_t(n), true); }

}  // namespace

QByteArray JetEncodeText(const QByteArray& utf8, bool compressible) {
    QString s = QString::fromUtf8(utf8);
    // Compression costs a 2-byte mark and saves a byte per character, so it pays from three
    // characters on: "abc" takes 5 bytes, not 6. A single character outside 1 to 0xFF keeps the
    // whole text in UTF-16.
    bool compress = compressible && s.size() > 2 && s.size() <= kMaxCompressedChars &&
                    std::all_of(s.begin(), s.end(), [](QChar ch) { return ch.unicode() >= 1 && ch.unicode() <= 0xFF; });
    if (!compress) return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    QByteArray out("\xFF\xFE", 2);
    for (QChar ch : s) out.append(char(ch.unicode()));
    return out;
}

// Offsets take one byte each here, so jump entries record where they pass a multiple of 256. With
// a 300-byte row, offsets {10, 200, 300} and a 1-byte mask, the trailer is 5 and one jump is
// enough: (300 + 5 + 1 - 1) / 256 = 1. The bytes appended are 44, 200, 10, then the jump 2 (the
// index of the first offset of at least 256), then the count 2.
void JetAppendNarrowTable(QByteArray& row, const std::vector<size_t>& offsets, size_t maskSize) {
    const size_t trailer = offsets.size() + 1 + maskSize;
    // The jump entries lengthen the row they are counted from, so their number is raised until it
    // agrees with the length that includes them.
    size_t jumps = 0;
    while ((size_t(row.size()) + trailer + jumps - 1) / 256 != jumps) ++jumps;
    for (size_t i = offsets.size(); i-- > 0;) row.append(char(offsets[i] & 0xFF));
    for (size_t j = jumps; j-- > 0;) {
        size_t first = 0;
        while (first < offsets.size() && offsets[first] < 256 * (j + 1)) ++first;
        // 0xFF marks a boundary that no offset reaches, as when only the trailer crosses it.
        row.append(char(first < offsets.size() ? first : 0xFF));
    }
    row.append(char(offsets.size() - 1));
}

// Holds pointers, not copies, so the form may be used only while the file's format and text codec
// live.
JetRowForm JetRowForm::Of(const JetFile& file) { return {&file.Format(), &file.Text()}; }

size_t JetRowForm::MaxRowSize() const {
    return format->pageSize == JetFormat::Jet4().pageSize ? kJetMaxRowSize : format->pageSize - 36;
}

void JetCheckCell(const JetColumn& c, const JetCell& cell, const JetRowForm& form) {
    if (cell.null) return;
    switch (c.type) {
    case JetType::Byte: CheckRange(c, cell.i, 0, 255); break;
    case JetType::Integer: CheckRange(c, cell.i, -32768, 32767); break;
    case JetType::Long:
        CheckRange(c, cell.i, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        break;
    case JetType::Single:
        if (std::isfinite(cell.d) && std::fabs(cell.d) > double(std::numeric_limits<float>::max())) TooLarge(c);
        break;
    case JetType::Text:
        if (QString::fromUtf8(cell.text).size() > c.length / form.format->textUnitSize) TooLarge(c);
        break;
    case JetType::Binary:
        if (cell.bytes.size() > c.length) TooLarge(c);
        break;
    case JetType::Memo:
    case JetType::Ole:
        // Doubling covers the worst growth from UTF-8 to UTF-16, one byte to two, without
        // converting the text here.
        if (uint64_t(std::max(cell.text.size(), cell.bytes.size())) * 2 > kMaxLongValueLength) TooLarge(c);
        break;
    case JetType::Guid: GuidBytes(c, cell.text); break;
    case JetType::Numeric: NumericBytes(c, cell.text); break;
    default: break;
    }
}

QByteArray JetInlineLongValue(const QByteArray& data) {
    QByteArray out;
    AppendLE(out, uint32_t(data.size()) | kInlineFlag, 4);
    out.append(QByteArray(8, '\0'));
    out.append(data);
    return out;
}

QByteArray JetInlineOnlySink::Store(const JetColumn& column, const QByteArray& data, size_t roomInRow) {
    if (size_t(data.size()) > kMaxInlineLongValue || kReferenceSize + size_t(data.size()) > roomInRow) TooLarge(column);
    return JetInlineLongValue(data);
}

QByteArray JetEncodeRow(const JetTableDef& table, int rowColumns, const std::vector<JetCell>& cells, JetLongValueSink& sink,
                        const JetRowForm& form) {
    const size_t countSize = form.format->rowCountSize, maxRow = form.MaxRowSize();
    // The mask needs a bit for the highest column number, which can lie above the count passed in.
    // Numbers 0 to 9 need 10 bits, so 2 bytes.
    for (const JetColumn& c : table.columns) rowColumns = std::max(rowColumns, c.number + 1);
    if (countSize == 1 && rowColumns > 255) throw EJetError(QStringLiteral("Record is too large"));
    QByteArray mask((rowColumns + 7) / 8, '\0');
    QByteArray row(qsizetype(FixedEnd(table, countSize)), '\0');
    if (countSize == 1) JetWriteBytes(row).PutU8(0, uint8_t(rowColumns));
    else JetWriteBytes(row).PutU16(0, uint16_t(rowColumns));
    std::vector<size_t> variable;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const JetColumn& c = table.columns[i];
        const JetCell& cell = cells[i];
        // Checking the cells in this pass means that a value out of range or too long is refused
        // before the sink stores anything.
        JetCheckCell(c, cell, form);
        if (c.type == JetType::Boolean) {
            if (!cell.null && cell.i != 0) SetBit(mask, c.number);
        } else if (!c.fixed) {
            variable.push_back(i);
        } else if (!cell.null) {
            QByteArray bytes = ValueBytes(c, cell, form);
            JetWriteBytes(row).Put(countSize + size_t(c.fixedOffset),
                                   QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), JetFixedSize(c))));
            SetBit(mask, c.number);
        }
    }
    if (table.varColumnCount > 0) {
        std::stable_sort(variable.begin(), variable.end(),
                         [&](size_t a, size_t b) { return table.columns[a].varIndex < table.columns[b].varIndex; });
        // Jet 3's jump table is counted at its largest (one entry per 256 bytes of the largest row).
        size_t trailer = countSize == 1 ? size_t(mask.size()) + 2 + size_t(table.varColumnCount) + maxRow / 256
                                        : size_t(mask.size()) + 4 + 2 * size_t(table.varColumnCount);
        size_t reserved = 0;  // a reference for every long value not yet written
        for (size_t i : variable)
            if (IsLongValue(table.columns[i]) && !cells[i].null) reserved += kReferenceSize;
        std::vector<size_t> offsets(size_t(table.varColumnCount));
        size_t next = 0;
        for (size_t i : variable) {
            const JetColumn& c = table.columns[i];
            const JetCell& cell = cells[i];
            // Taken before the value is appended. Indexes that no column uses get it too: with
            // varIndex 0 and 2 only, slot 1 gets the start of slot 2 and so is empty. A null
            // column is empty as well; its clear mask bit sets it apart from a zero-length value.
            size_t offset = size_t(row.size());
            if (!cell.null) {
                if (IsLongValue(c)) {
                    reserved -= kReferenceSize;
                    // On Jet 3, with 40 bytes in the row, a 1-byte mask and 2 variable columns,
                    // the trailer is 1 + 2 + 2 + 7 = 12. If another long value still waits for its
                    // 12 bytes, 64 are used and 2012 - 64 = 1948 are left.
                    size_t used = size_t(row.size()) + trailer + reserved;
                    size_t room = used < maxRow ? maxRow - used : 0;
                    QByteArray data = c.type == JetType::Memo ? StoredText(c, cell.text, form) : cell.bytes;
                    row.append(sink.Store(c, data, room));
                } else {
                    row.append(ValueBytes(c, cell, form));
                }
                SetBit(mask, c.number);
            }
            while (next <= size_t(c.varIndex) && next < offsets.size()) offsets[next++] = offset;
        }
        while (next < offsets.size()) offsets[next++] = size_t(row.size());
        offsets.push_back(size_t(row.size()));  // the end of the data
        if (countSize == 1) {
            if (offsets.size() > 256) throw EJetError(QStringLiteral("Record is too large"));
            JetAppendNarrowTable(row, offsets, size_t(mask.size()));
        } else {
            AppendWideTable(row, offsets);
        }
    }
    row.append(mask);
    // Plain variable values were appended without a look at the room, so the limit is enforced
    // here, when the sink may already have stored long values.
    if (size_t(row.size()) > maxRow) throw EJetError(QStringLiteral("Record is too large"));
    return row;
}

}  // namespace tv
