#include "data/pg/PgPushdown.h"

#include "core/TextRules.h"

#include <unordered_map>
#include <vector>

namespace tv {

namespace {

// The longest pattern sent as a regular expression; a longer one is applied by SQLite alone.
constexpr int kMaxPatternCharacters = 2000;

// Every cased code point that shares its weight with another, by weight: worked out once.
const std::unordered_map<uint32_t, std::vector<char32_t>>& CaseSets() {
    static const auto sets = [] {
        std::unordered_map<uint32_t, std::vector<char32_t>> all;
        for (char32_t cp = 1; cp < kCasedEnd; ++cp)
            if (cp < 0xD800 || cp > 0xDFFF) all[TextWeight(cp)].push_back(cp);
        std::erase_if(all, [](const auto& e) { return e.second.size() < 2; });
        return all;
    }();
    return sets;
}

void AppendCodePoint(QByteArray& out, char32_t cp) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "\\U%08X", unsigned(cp));
    out.append(buf);
}

// The character, or the set of every character the text rules count as equal to it.
void AppendCharacter(QByteArray& out, char32_t cp) {
    const auto& sets = CaseSets();
    const auto set = cp < kCasedEnd ? sets.find(TextWeight(cp)) : sets.end();
    if (set == sets.end()) return AppendCodePoint(out, cp);
    out.append('[');
    for (char32_t member : set->second) AppendCodePoint(out, member);
    out.append(']');
}

// Anchored, with '%' and '_' as wildcards when `like`.
std::optional<QByteArray> Regex(const QByteArray& text, bool like) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.constData());
    const int n = int(text.size());
    QByteArray out("^");
    int characters = 0;
    for (int i = 0; i < n;) {
        const char32_t cp = DecodeCharacter(s, n, i);
        if (cp >= kStrayByte || cp == 0 || ++characters > kMaxPatternCharacters) return std::nullopt;
        if (like && cp == U'%') out.append(".*");
        else if (like && cp == U'_') out.append('.');
        else AppendCharacter(out, cp);
    }
    out.append('$');
    // A leading or trailing run of anything needs no anchor.
    if (out.startsWith("^.*")) out.remove(0, 3);
    if (out.endsWith(".*$")) out.chop(3);
    return out;
}

}  // namespace

std::optional<QByteArray> EqualityRegex(const QByteArray& text) { return Regex(text, false); }

std::optional<QByteArray> LikeRegex(const QByteArray& pattern) { return Regex(pattern, true); }

}  // namespace tv
