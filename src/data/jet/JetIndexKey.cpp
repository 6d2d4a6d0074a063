/*
 * Turns row values into byte strings built so that comparing bytes gives the order of the index.
 * JetIndexKey joins one part per key column: a flag byte, then the value's bytes in a form chosen
 * by type, inverted where the column is descending. JetTableEntries does this for a whole table:
 * it walks the rows with their pointers, decodes the key columns, leaves out rows that
 * JetHasIndexEntry turns down and sorts the rest. A value without a key form raises an error, so
 * no approximate key is produced.
 */
#include "data/jet/JetIndexKey.h"

#include "data/jet/JetPage.h"
#include "data/jet/JetSortOrder.h"
#include "data/jet/JetUsageMap.h"

#include <algorithm>
#include <cstring>

namespace tv {

namespace {

// The flags order nulls against values: ascending 00 sorts before 7F, so nulls come first;
// descending FF sorts after 80, so they come last.
constexpr char kAscendingStart = 0x7F, kDescendingStart = char(0x80);
constexpr char kAscendingNull = 0x00, kDescendingNull = char(0xFF);
constexpr char kEndText = 0x01, kEndExtra = 0x00;
constexpr char kAccentPlaceholder = 0x02;
constexpr char kUnprintableMark = 0x06;
constexpr int kMaxTextChars = 255;

[[noreturn]] void Refuse(const JetColumn& column, const QString& why) {
    throw EJetError(QStringLiteral("the value of column %1 cannot be put into an index: %2").arg(column.name, why));
}

void Invert(QByteArray& key, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i)
        key[i] = char(~uint8_t(key[i]));
}

void AppendBigEndian(QByteArray& key, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        key.append(char((v >> (8 * i)) & 0xFF));
}

// Integers: big-endian two's complement with the sign bit inverted.
void AppendInteger(QByteArray& key, int64_t v, int bytes) {
    // Flipping the sign bit puts negative numbers below positive ones: in two bytes, -1 (FF FF)
    // becomes 7F FF and 5 (00 05) becomes 80 05. The sign-extended bits above the width are
    // dropped by AppendBigEndian.
    uint64_t u = uint64_t(v) ^ (uint64_t(1) << (8 * bytes - 1));
    AppendBigEndian(key, u, bytes);
}

// Floating point: ordered bytes for every sign; a negative number (sign bit set, -0 too) has
// every bit inverted, others the sign bit alone.
void AppendFloat(QByteArray& key, uint64_t bits, int bytes) {
    uint64_t sign = uint64_t(1) << (8 * bytes - 1);
    // Shifting a 64-bit value by 64 is undefined, so the 8-byte mask is written out separately.
    uint64_t mask = bytes == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1;
    // For singles, 1.0 (3F800000) gives BF 80 00 00 and -1.0 (BF800000) gives 40 7F FF FF.
    // Inverting every bit of a negative number also makes larger magnitudes sort lower.
    AppendBigEndian(key, (bits & sign) ? (~bits & mask) : (bits ^ sign), bytes);
}

void AppendDouble(QByteArray& key, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    AppendFloat(key, bits, 8);
}

void AppendSingle(QByteArray& key, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    AppendFloat(key, bits, 4);
}

// GUIDs and binary values: 8-byte groups, each followed by 09 when more follow, else by the
// number of its bytes. Descending inverts the groups' bytes but not the 09 marks.
void AppendGroups(QByteArray& key, const QByteArray& value, bool ascending) {
    // A 10-byte value takes two groups: 8 bytes and 09, then 2 bytes, six zeros and 02. The
    // closing count tells padding from real zero bytes. An empty value adds nothing after the
    // start flag.
    for (qsizetype at = 0; at < value.size(); at += 8) {
        qsizetype n = std::min<qsizetype>(8, value.size() - at);
        qsizetype start = key.size();
        key.append(value.mid(at, n));
        key.append(QByteArray(8 - n, '\0'));
        bool last = at + 8 >= value.size();
        key.append(char(last ? n : 9));
        if (!ascending)
            Invert(key, start, last ? key.size() : key.size() - 1);
    }
}

QByteArray GuidBytes(const JetColumn& column, const QByteArray& text) {
    QByteArray hex = text;
    hex.replace("{", "").replace("}", "").replace("-", "");
    QByteArray bytes = QByteArray::fromHex(hex);
    if (hex.size() != 32 || bytes.size() != 16)
        Refuse(column, QStringLiteral("it is not a GUID"));
    // The bytes stay in the order the text shows them, with no swapping of the leading fields.
    return bytes;
}

// The text as the key sees it: at most 255 characters, trailing blanks dropped.
QString KeyText(const QString& text) {
    // Cutting comes before trimming: 254 letters, a blank and more letters are cut to 255
    // characters, and the blank, now trailing, goes too. The other order would leave it in the
    // key.
    QString s = text.left(kMaxTextChars);
    qsizetype end = s.size();
    while (end > 0 && s[end - 1] == u' ')
        --end;
    s.truncate(end);
    return s;
}

// The text part's codes after the start flag: the characters' key bytes, the end mark, the
// accent bytes (one place per keyed character, 02 where there is no accent, trailing 02 and
// 00 dropped), and the places and codes of unprintable characters.
bool AppendTextCodes(QByteArray& key, const QString& text, char16_t& unknown) {
    // `keyed` counts the characters that have put bytes into the key, and `accented` how many of
    // those the accent bytes already cover. Unprintable characters count in neither.
    QByteArray accents, unprintables;
    int keyed = 0, accented = 0;
    bool anyAccent = false;
    for (QChar qc : text) {
        JetSortCode code = JetGeneralSortCode(qc.unicode());
        switch (code.kind) {
        case JetSortCode::Simple:
            key.append(reinterpret_cast<const char*>(code.bytes), code.length);
            ++keyed;
            break;
        case JetSortCode::International:
            key.append(reinterpret_cast<const char*>(code.bytes), code.length);
            // Fills the places of the plain characters since the last accent. With three plain
            // characters before the first accented one, three 02 bytes go in ahead of its extra
            // bytes. Plain characters after the last accent add nothing.
            accents.append(QByteArray(keyed - accented, kAccentPlaceholder));
            accents.append(reinterpret_cast<const char*>(code.extra), code.extraLength);
            accented = keyed + 1;
            anyAccent = true;
            ++keyed;
            break;
        case JetSortCode::Unprintable: {
            // The place counts the accent bytes written so far and the keyed characters after them.
            int place = anyAccent ? int(accents.size()) + (keyed - accented) : keyed;
            // With three keyed characters before it and no accents, the place is 3 and the mark 7
            // + 12 = 19, written as 80 13, followed by 06 and the character's code.
            uint16_t mark = uint16_t((7 + 4 * place) | 0x8000);
            unprintables.append(char(mark >> 8)).append(char(mark & 0xFF)).append(kUnprintableMark);
            unprintables.append(reinterpret_cast<const char*>(code.bytes), code.length);
            break;
        }
        case JetSortCode::Unknown:
            // The key already holds the codes of the characters before this one, so the caller
            // must give it up; AppendText does so by raising.
            unknown = qc.unicode();
            return false;
        }
    }
    // Written even for an empty text, so an ascending key of blanks alone is 7F 01 00.
    key.append(kEndText);
    while (!accents.isEmpty() && uint8_t(accents.back()) <= uint8_t(kAccentPlaceholder))
        accents.chop(1);
    key.append(accents);
    // Three more 01 bytes set the unprintable part off from the accents, and are written even when
    // no accent bytes remain.
    if (!unprintables.isEmpty())
        key.append(QByteArray(3, kEndText)).append(unprintables);
    return true;
}

void AppendText(QByteArray& key, const JetColumn& column, const JetIndexColumn& keyColumn, const QString& text) {
    if (!JetIsGeneralSortOrder(keyColumn.sortLcid, keyColumn.sortVersion))
        Refuse(column, QStringLiteral("its sort order %1 (version %2) is not the general sort order")
                           .arg(keyColumn.sortLcid).arg(keyColumn.sortVersion));
    qsizetype start = key.size();
    char16_t unknown = 0;
    if (!AppendTextCodes(key, KeyText(text), unknown))
        Refuse(column, QStringLiteral("the sort order has no code for the character U+%1")
                           .arg(QString::number(unknown, 16).toUpper().rightJustified(4, u'0')));
    // A descending text has one 00 inside the inverted range and a plain one after it, so it ends
    // in FF 00 where an ascending one ends in a single 00. The start flag lies before `start` and
    // is not inverted, since it has its own descending value.
    if (!keyColumn.ascending) {
        key.append(kEndExtra);
        Invert(key, start, key.size());
    }
    key.append(kEndExtra);
}

void AppendValue(QByteArray& key, const JetColumn& column, const JetIndexColumn& keyColumn, const JetCell& cell) {
    switch (column.type) {
    // A byte is unsigned, so it needs no sign flip.
    case JetType::Byte: key.append(char(cell.i & 0xFF)); break;
    case JetType::Integer: AppendInteger(key, cell.i, 2); break;
    case JetType::Long: AppendInteger(key, cell.i, 4); break;
    case JetType::Currency: AppendInteger(key, cell.i, 8); break;
    case JetType::Single: AppendSingle(key, float(cell.d)); break;
    case JetType::Double:
    case JetType::DateTime: AppendDouble(key, cell.d); break;
    default: Refuse(column, QStringLiteral("its type has no key form here"));
    }
}

}  // namespace

void JetAppendKeyPart(QByteArray& key, const JetColumn& column, const JetIndexColumn& keyColumn, const JetCell& cell) {
    bool asc = keyColumn.ascending;
    if (column.type == JetType::Boolean) {
        key.append(asc ? kAscendingStart : kDescendingStart);
        // A null counts as No, so this type never gets a null flag. Ascending, Yes is 7F 00 and No
        // is 7F FF, which puts Yes first, as -1 sorts before 0; descending swaps the second byte.
        bool yes = !cell.null && cell.i != 0;
        key.append(yes == asc ? char(0x00) : char(0xFF));
        return;
    }
    if (cell.null) {
        key.append(asc ? kAscendingNull : kDescendingNull);
        return;
    }
    key.append(asc ? kAscendingStart : kDescendingStart);
    switch (column.type) {
    case JetType::Text:
    case JetType::Memo:
        AppendText(key, column, keyColumn, QString::fromUtf8(cell.text));
        return;
    case JetType::Guid:
        AppendGroups(key, GuidBytes(column, cell.text), asc);
        return;
    case JetType::Binary:
        AppendGroups(key, cell.bytes, asc);
        return;
    default: {
        qsizetype start = key.size();
        AppendValue(key, column, keyColumn, cell);
        // Numbers and dates have a fixed width, so inverting the value is enough: a descending
        // Integer 5 becomes 80 7F FA.
        if (!asc)
            Invert(key, start, key.size());
    }
    }
}

// The parts follow the order of the index's columns, not the table's. `row` is addressed by the
// column's position in the table, so it must be laid out like table.columns.
QByteArray JetIndexKey(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>& row) {
    QByteArray key;
    for (const JetIndexColumn& c : index.columns) {
        int at = JetColumnIndex(table, c.columnNumber);
        if (at < 0 || size_t(at) >= row.size())
            JetDamaged("an index names a column the row does not have");
        JetAppendKeyPart(key, table.columns[size_t(at)], c, row[size_t(at)]);
    }
    return key;
}

// Goes through the same path as a row's value, using a made-up column, so the result includes the
// start flag and the end bytes. Direction and sort version stay at the defaults of JetIndexColumn.
QByteArray JetTextKey(const QString& text) {
    JetColumn column;
    column.type = JetType::Text;
    JetIndexColumn keyColumn;
    keyColumn.sortLcid = 1033;
    JetCell cell;
    cell.null = false;
    cell.text = text.toUtf8();
    QByteArray key;
    JetAppendKeyPart(key, column, keyColumn, cell);
    return key;
}

}  // namespace tv

namespace tv {

void JetScanRowsAt(const JetFile& file, const JetTableDef& table,
                   const std::function<void(uint32_t rowPointer, JetBytes row)>& row) {
    for (uint32_t number : JetReadUsageMap(file, table.usageMap)) {
        JetBytes page = file.Page(number);
        // The usage map alone does not decide: a listed page of another type or owner is passed
        // over.
        if (page.U8(0) != jetpage::kDataPage || page.U32(jetpage::kOwner) != table.page)
            continue;
        int count = JetRowCount(page);
        for (int i = 0; i < count; ++i) {
            JetRowSlot slot = JetReadSlot(page, i);
            if (slot.deleted)
                continue;
            // The page number sits above the low byte that holds the slot: page 0x123, slot 5
            // gives 0x12305. A moved row is reported under this home pointer, not under the place
            // its bytes were found.
            uint32_t home = (number << 8) | uint32_t(i);
            // A moved row's slot holds a pointer to where it lives; one step, so no loop.
            row(home, slot.overflow ? JetRowAt(file, JetRowPointer::FromU32(slot.bytes.U32(0))) : slot.bytes);
        }
    }
}

std::vector<JetIndexEntry> JetTableEntries(const JetFile& file, const JetTableDef& table, const JetIndexDef& index) {
    JetRowDecoder decoder(file, table);
    std::vector<bool> wanted(table.columns.size(), false);
    for (const JetIndexColumn& c : index.columns) {
        int at = JetColumnIndex(table, c.columnNumber);
        if (at >= 0)
            wanted[size_t(at)] = true;
    }
    // Only the key columns are decoded, so cells of other columns must not be used below.
    decoder.DecodeOnly(wanted);
    std::vector<JetIndexEntry> entries;
    std::vector<JetCell> cells;
    JetScanRowsAt(file, table, [&](uint32_t pointer, JetBytes bytes) {
        decoder.Decode(bytes, cells);
        if (!JetHasIndexEntry(table, index, cells))
            return;
        entries.push_back({JetIndexKey(table, index, cells), pointer, 0});
    });
    // Rows arrive in stored order. The row pointer takes part in the comparison because several
    // rows can share a key.
    std::sort(entries.begin(), entries.end(), [](const JetIndexEntry& a, const JetIndexEntry& b) {
        return JetIndexEntry::Compare(a.key, a.rowPointer, b.key, b.rowPointer) < 0;
    });
    return entries;
}

bool JetHasIndexEntry(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>& row) {
    if (!index.ignoreNulls)
        return true;
    // One non-null key column is enough for an entry; a row is left out only when none is found.
    for (const JetIndexColumn& c : index.columns) {
        int at = JetColumnIndex(table, c.columnNumber);
        if (at >= 0 && size_t(at) < row.size() && !row[size_t(at)].null)
            return true;
    }
    return false;
}

}  // namespace tv
