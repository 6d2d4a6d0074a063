/*
 * Turns two text tables, compiled in as string literals, into sort codes looked up by character. A
 * table has one line per character in code order, so a line's position says whose it is and its
 * first letter picks the kind of code. Parse reads a line; each lookup function parses its whole
 * table on the first call and then only indexes the result. JetGeneralSortCode goes by UTF-16 code
 * unit, JetGeneral97SortCode by single byte. The two sort order checks tell a caller which columns
 * these codes apply to.
 */
#include "data/jet/index/JetSortOrder.h"

#include <string_view>
#include <vector>

namespace tv {

namespace {

const char kCodesText[] =
#include "data/jet/index/sortorder/general_legacy_codes.inc"
    ;
// The length comes from the array, less the literal's closing zero.
const std::string_view kCodes(kCodesText, sizeof(kCodesText) - 1);

const char k97CodesText[] =
#include "data/jet/index/sortorder/general_97_codes.inc"
    ;

constexpr int kGeneralLcid = 1033;
constexpr char32_t kFirstSurrogate = 0xD800, kLastSurrogate = 0xDFFF;

// The table's line of each code unit (surrogates have none), found once.
const std::vector<std::string_view>& Lines() {
    static const std::vector<std::string_view> lines = [] {
        std::vector<std::string_view> out(0x10000);
        // Without any line break, npos + 1 wraps to 0 and reading starts at the first character.
        size_t at = kCodes.find('\n') + 1;  // after the literal's opening line break
        for (char32_t c = 0; c <= 0xFFFF && at < kCodes.size(); ++c) {
            // Surrogates take no line, so the line after that of D7FF belongs to E000. Moving `at`
            // here would shift every later character's code.
            if (c >= kFirstSurrogate && c <= kLastSurrogate) continue;
            size_t end = kCodes.find('\n', at);
            if (end == std::string_view::npos) end = kCodes.size();
            out[c] = kCodes.substr(at, end - at);
            at = end + 1;
        }
        return out;
    }();
    return lines;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads hex codes into `out` (an odd count of digits has a leading zero left out); false
// when they are empty, malformed or longer than 4 bytes.
bool ReadHex(std::string_view hex, uint8_t* out, uint8_t& length) {
    // Eight digits make the 4 bytes a code has room for.
    if (hex.empty() || hex.size() > 8) return false;
    length = 0;
    size_t i = 0;
    int value = 0;
    // "102" is read as 01 02: the lone first digit makes a byte, and the pairs start at index 1.
    if (hex.size() % 2 == 1) {
        value = HexDigit(hex[0]);
        if (value < 0) return false;
        out[length++] = uint8_t(value);
        i = 1;
    }
    for (; i < hex.size(); i += 2) {
        int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        out[length++] = uint8_t(high * 16 + low);
    }
    return true;
}

// The kind is set only once all of a line's fields have read well. A failed line may leave some
// bytes and a length behind, so callers must go by the kind. An empty line gives the default code.
JetSortCode Parse(std::string_view line) {
    JetSortCode code;
    if (line.empty()) return code;
    std::string_view rest = line.substr(1);
    switch (line[0]) {
    case 'S':
        if (ReadHex(rest, code.bytes, code.length)) code.kind = JetSortCode::Simple;
        break;
    case 'U':
        if (ReadHex(rest, code.bytes, code.length)) code.kind = JetSortCode::Unprintable;
        break;
    case 'I': {
        size_t comma = rest.find(',');
        // Both halves must hold hex codes; here, unlike in a Z line, the extra bytes may not be
        // empty.
        if (comma != std::string_view::npos && ReadHex(rest.substr(0, comma), code.bytes, code.length) &&
            ReadHex(rest.substr(comma + 1), code.extra, code.extraLength))
            code.kind = JetSortCode::International;
        break;
    }
    case 'P':
        if (ReadHex(rest, code.bytes, code.length) && code.length == 1) code.kind = JetSortCode::Modifier;
        break;
    case 'Z': {
        // Key bytes, extra bytes (maybe none), flag "1" (code 2) or another (code 3).
        size_t first = rest.find(','), second = first == std::string_view::npos ? first : rest.find(',', first + 1);
        if (second == std::string_view::npos || !ReadHex(rest.substr(0, first), code.bytes, code.length)) break;
        std::string_view extra = rest.substr(first + 1, second - first - 1);
        if (!extra.empty() && !ReadHex(extra, code.extra, code.extraLength)) break;
        code.flag = rest.substr(second + 1) == "1" ? 2 : 3;
        code.kind = JetSortCode::Extended;
        break;
    }
    case 'X':
        if (rest.empty()) code.kind = JetSortCode::Ignored;
        break;
    case 'G':
        if (ReadHex(rest, code.bytes, code.length)) code.kind = JetSortCode::Significant;
        break;
    default: break;
    }
    return code;
}

}  // namespace

// Any char16_t is within the 0x10000 codes, so no range check is needed. A surrogate gets the
// default code, as its line is empty. The reference stays valid, since the static vector is not
// changed after it is built.
const JetSortCode& JetGeneralSortCode(char16_t c) {
    // Every code unit's code, parsed once from the table.
    static const std::vector<JetSortCode> codes = [] {
        std::vector<JetSortCode> out(0x10000);
        const std::vector<std::string_view>& lines = Lines();
        for (size_t i = 0; i < out.size(); ++i) out[i] = Parse(lines[i]);
        return out;
    }();
    return codes[c];
}

bool JetIsGeneralSortOrder(int lcid, int version) { return lcid == kGeneralLcid && version == 0; }

namespace {

// The lines of a table literal (after its opening line break), in order.
std::vector<std::string_view> LinesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    // An empty line inside the table is kept, so the lines after it hold their places; a line
    // break at the very end adds none.
    for (size_t at = text.find('\n') + 1; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

const JetSortCode& JetGeneral97SortCode(uint8_t byte) {
    static const std::vector<JetSortCode> codes = [] {
        std::vector<JetSortCode> out(256);
        std::vector<std::string_view> lines = LinesOf(std::string_view(k97CodesText, sizeof(k97CodesText) - 1));
        // Bytes the table has no line for keep the default code, and lines past the 256th are
        // ignored.
        for (size_t i = 0; i < out.size() && i < lines.size(); ++i) out[i] = Parse(lines[i]);
        return out;
    }();
    return codes[byte];
}

// Goes by the locale alone, while JetIsGeneralSortOrder also asks for version 0.
bool JetIsGeneral97SortOrder(int lcid) { return lcid == kGeneralLcid; }

}  // namespace tv
