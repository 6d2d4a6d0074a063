#include "data/jet/index/JetIndexKey.h"

#include "data/jet/format/JetPage.h"
#include "data/jet/index/JetSortOrder.h"
#include "data/jet/format/JetUsageMap.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tv {

namespace {

constexpr char kAscendingStart = 0x7F, kDescendingStart = char(0x80);
constexpr char kAscendingNull = 0x00, kDescendingNull = char(0xFF);
constexpr char kEndText = 0x01, kEndExtra = 0x00;
constexpr char kAccentPlaceholder = 0x02;
constexpr char kUnprintableMark = 0x06;
constexpr int kMaxTextChars = 255;

[[noreturn]] void Refuse(const JetColumn& column, const QString& why) {
    throw EJetError(QStringLiteral("the value of column %1 cannot be put into an index: %2").arg(column.name, why));
}

// Keys are built in a plain byte string: from many small appends.
void Invert(std::string& key, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) key[i] = char(~uint8_t(key[i]));
}

void AppendBigEndian(std::string& key, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) key.push_back(char((v >> (8 * i)) & 0xFF));
}

// Integers: big-endian two's complement with the sign bit inverted.
void AppendInteger(std::string& key, int64_t v, int bytes) {
    uint64_t u = uint64_t(v) ^ (uint64_t(1) << (8 * bytes - 1));
    AppendBigEndian(key, u, bytes);
}

// Floating point: ordered bytes for every sign; a negative number (sign bit set, -0 too) has
// every bit inverted, others the sign bit alone.
void AppendFloat(std::string& key, uint64_t bits, int bytes) {
    uint64_t sign = uint64_t(1) << (8 * bytes - 1);
    uint64_t mask = bytes == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1;
    AppendBigEndian(key, (bits & sign) ? (~bits & mask) : (bits ^ sign), bytes);
}

void AppendDouble(std::string& key, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    AppendFloat(key, bits, 8);
}

void AppendSingle(std::string& key, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    AppendFloat(key, bits, 4);
}

// GUIDs and binary values: 8-byte groups, each followed by 09 when more follow, else by the
// number of its bytes. Descending inverts the groups' bytes but not the 09 marks.
void AppendGroups(std::string& key, const QByteArray& value, bool ascending) {
    for (qsizetype at = 0; at < value.size(); at += 8) {
        qsizetype n = std::min<qsizetype>(8, value.size() - at);
        size_t start = key.size();
        key.append(value.constData() + at, size_t(n));
        key.append(size_t(8 - n), '\0');
        bool last = at + 8 >= value.size();
        key.push_back(char(last ? n : 9));
        if (!ascending) Invert(key, start, last ? key.size() : key.size() - 1);
    }
}

QByteArray GuidBytes(const JetColumn& column, const QByteArray& text) {
    QByteArray hex = text;
    hex.replace("{", "").replace("}", "").replace("-", "");
    QByteArray bytes = QByteArray::fromHex(hex);
    if (hex.size() != 32 || bytes.size() != 16) Refuse(column, QStringLiteral("it is not a GUID"));
    return bytes;
}

// The text as the key sees it: its first 255 UTF-16 code units, trailing blanks dropped, read
// from UTF-8 into `units`; returns their count. Malformed UTF-8 reads as U+FFFD.
int KeyText(const QByteArray& utf8, char16_t (&units)[kMaxTextChars]) {
    int n = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.constData());
    const uint8_t* end = p + utf8.size();
    while (p < end && n < kMaxTextChars) {
        uint32_t c = *p++;
        int more = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        c = more == 3 ? c & 0x07 : more == 2 ? c & 0x0F : more == 1 ? c & 0x1F : c;
        for (int i = 0; i < more; ++i) {
            if (p == end || (*p & 0xC0) != 0x80) {
                more = -1;
                break;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (more < 0) c = 0xFFFD;
        if (c >= 0x10000) {
            units[n++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
            if (n < kMaxTextChars) units[n++] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units[n++] = char16_t(c);
        }
    }
    while (n > 0 && units[n - 1] == u' ') --n;
    return n;
}

// The parts of a text's key after its characters' own bytes, gathered as they are written:
//   accents ....... one place per keyed character up to the last accented one: 02 where there
//                   is no accent, else the accent bytes; a modifier is added to the byte before
//                   it; trailing 00 to 02 bytes are dropped;
//   flags ......... the two-bit flags of extended characters, three to a byte after 80, trailing
//                   flags 3 dropped, then FF 02 80 FF 80;
//   unprintables .. each one's place (7 + 4 * the count of accent bytes and keyed characters
//                   before it, with bit 15 set) and code.
// The parts are plain byte strings: a key is built from many small appends.
class TextParts {
public:
    void Keyed() { ++keyed_; }
    int KeyedCount() const { return keyed_; }
    void Accent(int place, const uint8_t* bytes, int length, uint8_t modifier);
    void Unprintable(const uint8_t* bytes, int length);
    void Flag(uint8_t flag) { flags_.push_back(char(flag)); }
    void AppendTo(std::string& key) const;

private:
    std::string accents_, unprintables_, flags_;
    int keyed_ = 0, accented_ = 0, modifierPrefix_ = 0;
    bool accentsStarted_ = false;
};

void TextParts::Accent(int place, const uint8_t* bytes, int length, uint8_t modifier) {
    accentsStarted_ = true;
    if (accented_ < place) {
        accents_.append(size_t(place - accented_), kAccentPlaceholder);
        accented_ = place;
    }
    if (length > 0) {
        accents_.append(reinterpret_cast<const char*>(bytes), size_t(length));
        ++accented_;
    } else if (!accents_.empty()) {
        accents_.back() = char(uint8_t(accents_.back()) + modifier);
    } else {
        accents_.push_back(char(modifier));
        modifierPrefix_ = 1;
    }
}

void TextParts::Unprintable(const uint8_t* bytes, int length) {
    int place = accentsStarted_ ? int(accents_.size()) + (keyed_ - accented_) - modifierPrefix_ : keyed_;
    uint16_t mark = uint16_t((7 + 4 * place) | 0x8000);
    unprintables_.push_back(char(mark >> 8));
    unprintables_.push_back(char(mark & 0xFF));
    unprintables_.push_back(kUnprintableMark);
    unprintables_.append(reinterpret_cast<const char*>(bytes), size_t(length));
}

void TextParts::AppendTo(std::string& key) const {
    size_t accents = accents_.size();
    while (accents > 0 && uint8_t(accents_[accents - 1]) <= uint8_t(kAccentPlaceholder)) --accents;
    key.append(accents_, 0, accents);
    if (flags_.empty() && unprintables_.empty()) return;
    key.append(2, kEndText);
    if (!flags_.empty()) {
        size_t flags = flags_.size();
        while (flags > 0 && flags_[flags - 1] == 3) --flags;
        for (size_t i = 0; i < flags; i += 3) {
            uint8_t packed = 0x80;
            for (size_t j = i; j < std::min(i + 3, flags); ++j) packed |= uint8_t(flags_[j] << ((2 - (j - i)) * 2));
            key.push_back(char(packed));
        }
        key.append("\xFF\x02\x80\xFF\x80", 5);
        if (!unprintables_.empty()) key.push_back(char(0xFF));
    }
    if (!unprintables_.empty()) {
        key.push_back(kEndText);
        key.append(unprintables_);
    }
}

// Appends the text's codes after the start flag; false (with the character) when a character
// has no code.
bool AppendTextCodes(std::string& key, const char16_t* units, int count, char16_t& unknown) {
    TextParts parts;
    for (int i = 0; i < count; ++i) {
        const JetSortCode& code = JetGeneralSortCode(units[i]);
        int place = parts.KeyedCount();
        switch (code.kind) {
        case JetSortCode::Simple:
        case JetSortCode::International:
        case JetSortCode::Extended:
            key.append(reinterpret_cast<const char*>(code.bytes), code.length);
            parts.Keyed();
            if (code.extraLength > 0) parts.Accent(place, code.extra, code.extraLength, 0);
            if (code.kind == JetSortCode::Extended) parts.Flag(code.flag);
            break;
        case JetSortCode::Modifier: parts.Accent(place, nullptr, 0, code.bytes[0]); break;
        case JetSortCode::Unprintable: parts.Unprintable(code.bytes, code.length); break;
        case JetSortCode::Ignored: break;
        case JetSortCode::Unknown: unknown = units[i]; return false;
        }
    }
    key.push_back(kEndText);
    parts.AppendTo(key);
    return true;
}

// The character a refused text holds, as hex digits: the whole code point where the unit
// without a code is half of a surrogate pair, which is how every character past U+FFFF comes.
QString UnknownCharacter(const QByteArray& text, char16_t unit) {
    uint code = unit;
    if (QChar::isSurrogate(unit)) {
        const QString s = QString::fromUtf8(text);
        for (qsizetype i = 0; i + 1 < s.size(); ++i)
            if (s[i].isHighSurrogate() && s[i + 1].isLowSurrogate()) {
                code = QChar::surrogateToUcs4(s[i], s[i + 1]);
                break;
            }
    }
    return QString::number(code, 16).toUpper().rightJustified(4, u'0');
}

void AppendText(std::string& key, const JetColumn& column, const JetIndexColumn& keyColumn, const QByteArray& text) {
    if (!JetIsGeneralSortOrder(keyColumn.sortLcid, keyColumn.sortVersion))
        Refuse(column, QStringLiteral("its sort order %1 (version %2) is not the general sort order")
                           .arg(keyColumn.sortLcid)
                           .arg(keyColumn.sortVersion));
    size_t start = key.size();
    char16_t unknown = 0;
    char16_t units[kMaxTextChars];
    if (!AppendTextCodes(key, units, KeyText(text, units), unknown))
        Refuse(column,
               QStringLiteral("the sort order has no code for the character U+%1").arg(UnknownCharacter(text, unknown)));
    if (!keyColumn.ascending) {
        key.push_back(kEndExtra);
        Invert(key, start, key.size());
    }
    key.push_back(kEndExtra);
}

void AppendValue(std::string& key, const JetColumn& column, const JetIndexColumn& keyColumn, const JetCell& cell) {
    switch (column.type) {
    case JetType::Byte: key.push_back(char(cell.i & 0xFF)); break;
    case JetType::Integer: AppendInteger(key, cell.i, 2); break;
    case JetType::Long: AppendInteger(key, cell.i, 4); break;
    case JetType::Currency: AppendInteger(key, cell.i, 8); break;
    case JetType::Single: AppendSingle(key, float(cell.d)); break;
    case JetType::Double:
    case JetType::DateTime: AppendDouble(key, cell.d); break;
    default: Refuse(column, QStringLiteral("its type has no key form here"));
    }
}

void AppendKeyPart(std::string& key, const JetColumn& column, const JetIndexColumn& keyColumn, const JetCell& cell) {
    bool asc = keyColumn.ascending;
    if (column.type == JetType::Boolean) {
        key.push_back(asc ? kAscendingStart : kDescendingStart);
        bool yes = !cell.null && cell.i != 0;
        key.push_back(yes == asc ? char(0x00) : char(0xFF));
        return;
    }
    if (cell.null) {
        key.push_back(asc ? kAscendingNull : kDescendingNull);
        return;
    }
    key.push_back(asc ? kAscendingStart : kDescendingStart);
    switch (column.type) {
    case JetType::Text:
    case JetType::Memo: AppendText(key, column, keyColumn, cell.text); return;
    case JetType::Guid: AppendGroups(key, GuidBytes(column, cell.text), asc); return;
    case JetType::Binary: AppendGroups(key, cell.bytes, asc); return;
    default: {
        size_t start = key.size();
        AppendValue(key, column, keyColumn, cell);
        if (!asc) Invert(key, start, key.size());
    }
    }
}

}  // namespace

void JetAppendKeyPart(QByteArray& key, const JetColumn& column, const JetIndexColumn& keyColumn, const JetCell& cell) {
    std::string part;
    AppendKeyPart(part, column, keyColumn, cell);
    key.append(part.data(), qsizetype(part.size()));
}

void JetAppendIndexKey(std::string& key, const JetTableDef& table, const JetIndexDef& index,
                       const std::vector<JetCell>& row) {
    size_t start = key.size();
    try {
        for (const JetIndexColumn& c : index.columns) {
            int at = JetColumnIndex(table, c.columnNumber);
            if (at < 0 || size_t(at) >= row.size()) JetDamaged("an index names a column the row does not have");
            AppendKeyPart(key, table.columns[size_t(at)], c, row[size_t(at)]);
        }
    } catch (const EJetError&) {
        key.resize(start);
        throw;
    }
}

QByteArray JetIndexKey(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>& row) {
    // One buffer per thread, kept between keys: most keys then cost one allocation, their own.
    thread_local std::string key;
    key.clear();
    JetAppendIndexKey(key, table, index, row);
    return QByteArray(key.data(), qsizetype(key.size()));
}

std::optional<std::vector<uint32_t>> JetFindByText(const JetFile& file, const JetTableDef& table,
                                                   const std::vector<JetIndexDef>& indexes, int columnNumber,
                                                   const QString& text) {
    int at = JetColumnIndex(table, columnNumber);
    if (at < 0) return std::nullopt;
    for (const JetIndexDef& index : indexes) {
        if (index.columns.size() != 1 || index.columns[0].columnNumber != columnNumber) continue;
        JetCell cell;
        cell.null = false;
        cell.text = text.toUtf8();
        QByteArray key;
        try {
            JetAppendKeyPart(key, table.columns[size_t(at)], index.columns[0], cell);
        } catch (const EJetError&) {
            return std::nullopt;
        }
        return JetIndexFind(JetIndexPagesOf(file), index.firstPage, key);
    }
    return std::nullopt;
}

}  // namespace tv

namespace tv {

void JetScanRowsAt(const JetFile& file, const JetTableDef& table,
                   const std::function<void(uint32_t rowPointer, JetBytes row)>& row) {
    for (uint32_t number : JetReadUsageMap(file, table.usageMap)) {
        JetBytes page = file.Page(number);
        if (page.U8(0) != jetpage::kDataPage || page.U32(jetpage::kOwner) != table.page) continue;
        int count = JetRowCount(page);
        for (int i = 0; i < count; ++i) {
            JetRowSlot slot = JetReadSlot(page, i);
            if (slot.deleted) continue;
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
        if (at >= 0) wanted[size_t(at)] = true;
    }
    decoder.DecodeOnly(wanted);
    std::vector<JetIndexEntry> entries;
    std::vector<JetCell> cells;
    JetScanRowsAt(file, table, [&](uint32_t pointer, JetBytes bytes) {
        decoder.Decode(bytes, cells);
        if (!JetHasIndexEntry(table, index, cells)) return;
        entries.push_back({JetIndexKey(table, index, cells), pointer, 0});
    });
    std::sort(entries.begin(), entries.end(), [](const JetIndexEntry& a, const JetIndexEntry& b) {
        return JetIndexEntry::Compare(a.key, a.rowPointer, b.key, b.rowPointer) < 0;
    });
    return entries;
}

bool JetHasIndexEntry(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>& row) {
    if (!index.ignoreNulls) return true;
    for (const JetIndexColumn& c : index.columns) {
        int at = JetColumnIndex(table, c.columnNumber);
        if (at >= 0 && size_t(at) < row.size() && !row[size_t(at)].null) return true;
    }
    return false;
}

}  // namespace tv
