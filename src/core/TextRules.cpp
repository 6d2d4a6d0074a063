#include "core/TextRules.h"

#include "core/StoredText.h"

#include <QChar>
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace tv {

namespace {

constexpr char32_t kInvalidBase = kStrayByte;

// Decodes the code point at s[i] (i < n) and moves i past it. A byte that does not start a
// well-formed, shortest-form sequence decodes as kInvalidBase + byte and moves i by one.
inline char32_t Decode(const unsigned char* s, int n, int& i) {
    const unsigned char b = s[i];
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra;
    char32_t cp, min;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        cp = b & 0x1F;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        cp = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        cp = b & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return kInvalidBase + b;
    }
    if (i + extra >= n) {
        ++i;
        return kInvalidBase + b;
    }
    for (int k = 1; k <= extra; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) {
            ++i;
            return kInvalidBase + b;
        }
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kInvalidBase + b;
    }
    i += extra + 1;
    return cp;
}

inline uint32_t AsciiWeight(unsigned char c) { return uint32_t(c >= 'A' && c <= 'Z' ? c + 32 : c) * 2; }

// The weights of the two-byte code points U+0080..U+07FF (Latin, Greek, Cyrillic, ...),
// worked out once at start-up so that comparing such text needs no case folding call per
// character, nor a check per call that the table is there.
const std::array<uint32_t, 0x800> kTwoByteWeights = [] {
    std::array<uint32_t, 0x800> t{};
    for (char32_t cp = 0x80; cp < 0x800; ++cp) t[cp] = TextWeight(cp);
    return t;
}();

// The weight of the character at s[i] (i < n); moves i past it.
inline uint32_t NextWeight(const unsigned char* s, int n, int& i) {
    const unsigned char b = s[i];
    if (b < 0x80) return AsciiWeight(s[i++]);
    if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
        const char32_t cp = (char32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
        i += 2;
        return kTwoByteWeights[cp];
    }
    return TextWeight(Decode(s, n, i));
}

// The sorting weights of a whole UTF-8 text, into w.
void Weights(const char* s, int n, std::vector<uint32_t>& w) {
    w.clear();
    const auto* u = reinterpret_cast<const unsigned char*>(s);
    for (int i = 0; i < n;) w.push_back(NextWeight(u, n, i));
}

}  // namespace

char32_t DecodeCharacter(const unsigned char* s, int n, int& i) { return Decode(s, n, i); }

uint32_t TextWeight(char32_t cp) {
    if (cp < 0x80) return AsciiWeight(static_cast<unsigned char>(cp));
    if (cp >= kInvalidBase) return uint32_t(cp) * 2;
    const char32_t f = QChar::toCaseFolded(cp);
    if (f == 0x0451) return 0x0435 * 2 + 1;  // ё right after е
    return uint32_t(f) * 2;
}

namespace {

inline bool IsContinuation(const unsigned char* s, int n, int k) { return k < n && (s[k] & 0xC0) == 0x80; }

// How many leading bytes of a[from, n) and b[from, n) are the same, comparing W bytes at a time
// (n - from >= W when W > 1). The last step loads the final W bytes, overlapping bytes already
// found the same, so no load reaches past n; the lowest differing byte of the first unequal
// words is the first difference.
template <int W>
int LeadingSame(const unsigned char* a, const unsigned char* b, int from, int n) {
    using Word = std::conditional_t<W == 8, uint64_t, std::conditional_t<W == 4, uint32_t, uint8_t>>;
    for (int k = from;; k += W) {
        if (k + W > n) {
            if (k == n) return n;
            k = n - W;
        }
        Word x, y;
        std::memcpy(&x, a + k, W);
        std::memcpy(&y, b + k, W);
        if (x == y) {
            if (k + W == n) return n;
            continue;
        }
        if constexpr (W == 1) return k;
        else if constexpr (std::endian::native == std::endian::little) return k + __builtin_ctzll(uint64_t(x ^ y)) / 8;
        else return k + __builtin_clzll(uint64_t(x ^ y)) / 8 - (64 - 8 * W) / 8;
    }
}

// The length of the leading bytes a and b share, shortened to a character boundary of both:
// those characters are the same, so their weights are too. Every byte that is not a
// continuation byte starts a character, and no character runs past one.
int SharedPrefix(const unsigned char* a, int an, const unsigned char* b, int bn) {
    const int n = std::min(an, bn);
    int k = n < 4 ? LeadingSame<1>(a, b, 0, n) : n < 8 ? LeadingSame<4>(a, b, 0, n) : LeadingSame<8>(a, b, 0, n);
    while (k > 0 && (IsContinuation(a, an, k) || IsContinuation(b, bn, k))) --k;
    return k;
}

}  // namespace

namespace {

// The comparison after the shared leading characters, from byte i of both texts; kept out of
// line so that the common calls (equal texts, one a prefix of the other) stay short.
[[gnu::noinline]] int CompareFrom(const unsigned char* ua, int an, const unsigned char* ub, int bn, int i) {
    int j = i;
    while (i < an && j < bn) {
        uint32_t wa, wb;
        if (ua[i] < 0x80 && ub[j] < 0x80) {
            wa = AsciiWeight(ua[i++]);
            wb = AsciiWeight(ub[j++]);
        } else {
            wa = NextWeight(ua, an, i);
            wb = NextWeight(ub, bn, j);
        }
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    return (i < an) - (j < bn);
}

}  // namespace

int CompareText(const char* a, int an, const char* b, int bn) {
    const auto* ua = reinterpret_cast<const unsigned char*>(a);
    const auto* ub = reinterpret_cast<const unsigned char*>(b);
    const int k = SharedPrefix(ua, an, ub, bn);
    if (k == an || k == bn) return (an > k) - (bn > k);
    return CompareFrom(ua, an, ub, bn, k);
}

int CompareText(const QString& a, const QString& b) {
    const QByteArray ua = TextBytes(a), ub = TextBytes(b);
    return CompareText(ua.constData(), int(ua.size()), ub.constData(), int(ub.size()));
}

namespace {

// A pattern compiled to weights: kAnyOne for '_', kAnyRun for '%', otherwise a character.
constexpr uint32_t kAnyOne = 0xFFFFFFFE;
constexpr uint32_t kAnyRun = 0xFFFFFFFF;

std::vector<uint32_t> CompilePattern(const char* p, int n, char32_t escape) {
    std::vector<uint32_t> out;
    out.reserve(size_t(n));
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    for (int i = 0; i < n;) {
        const char32_t c = Decode(u, n, i);
        if (escape && c == escape && i < n) out.push_back(TextWeight(Decode(u, n, i)));
        else if (c == U'%') {
            if (out.empty() || out.back() != kAnyRun) out.push_back(kAnyRun);
        } else if (c == U'_') out.push_back(kAnyOne);
        else out.push_back(TextWeight(c));
    }
    return out;
}

// Whether some character other than the ASCII one(s) of weight w (w < 256) has that weight too,
// through case folding (KELVIN SIGN folds to k, LONG S to s). Worked out once over the first
// two planes: no character above them has a case.
bool FoldsIntoAscii(uint32_t w) {
    static const std::vector<bool> reached = [] {
        std::vector<bool> r(256, false);
        for (char32_t cp = 0x80; cp < kCasedEnd; ++cp) {
            const uint32_t cw = TextWeight(cp);
            if (cw < 256) r[cw] = true;
        }
        return r;
    }();
    return w >= 256 || reached[w];
}

// The byte a segment starting with weight w must start with, when only ASCII bytes have it;
// `fold` is 0x20 for a letter (a byte with 0x20 set is then the small letter, exactly).
void FirstByte(uint32_t w, unsigned char& first, unsigned char& fold) {
    if (w >= 256 || w % 2 || FoldsIntoAscii(w)) return;
    first = static_cast<unsigned char>(w / 2);
    fold = first >= 'a' && first <= 'z' ? 0x20 : 0;
}

// The bytes and folds (as FirstByte gives them) of cells that are all such ASCII characters;
// none when one is not.
void AsciiBytes(const uint32_t* cells, size_t n, std::vector<unsigned char>& bytes, std::vector<unsigned char>& folds) {
    for (size_t k = 0; k < n; ++k) {
        unsigned char b = 0, f = 0;
        FirstByte(cells[k], b, f);
        if (!b) {
            bytes.clear();
            folds.clear();
            return;
        }
        bytes.push_back(b);
        folds.push_back(f);
    }
}

// Whether pattern cells [p, p+len) match text cells starting at t (no '%' among them).
bool SegmentAt(const std::vector<uint32_t>& pat, size_t p, size_t len, const std::vector<uint32_t>& text, size_t t) {
    for (size_t k = 0; k < len; ++k)
        if (pat[p + k] != kAnyOne && pat[p + k] != text[t + k]) return false;
    return true;
}

// The longest proper border (a prefix that is also a suffix) of each prefix of cells.
std::vector<uint32_t> Borders(const uint32_t* cells, size_t n) {
    std::vector<uint32_t> b(n, 0);
    for (size_t i = 1, k = 0; i < n; ++i) {
        while (k > 0 && cells[i] != cells[k]) k = b[k - 1];
        if (cells[i] == cells[k]) ++k;
        b[i] = uint32_t(k);
    }
    return b;
}

}  // namespace

LikePattern::LikePattern(const char* pattern, int patternLength, char32_t escape)
    : cells_(CompilePattern(pattern, patternLength, escape)) {
    for (uint32_t w : cells_) fixed_ += w != kAnyRun;
    size_t p = 0, last = cells_.size();
    while (p < cells_.size() && cells_[p] != kAnyRun) ++p;
    while (last > p && cells_[last - 1] != kAnyRun) --last;
    while (p < last) {
        while (p < last && cells_[p] == kAnyRun) ++p;
        Segment seg;
        seg.start = p;
        for (; p < last && cells_[p] != kAnyRun; ++p)
            if (cells_[p] == kAnyOne) seg.exact = false;
        seg.length = p - seg.start;
        if (seg.length == 0) continue;
        if (seg.exact) {
            seg.border = Borders(cells_.data() + seg.start, seg.length);
            FirstByte(cells_[seg.start], seg.first, seg.fold);
            AsciiBytes(cells_.data() + seg.start, seg.length, seg.bytes, seg.folds);
        }
        middle_.push_back(std::move(seg));
    }
    floating_ = !cells_.empty() && cells_.front() == kAnyRun && cells_.back() == kAnyRun &&
                std::all_of(middle_.begin(), middle_.end(), [](const Segment& m) { return m.exact; });
}

// Matching for a pattern that starts and ends with '%' and holds no '_': each segment is
// searched for after the previous one, the text's weights read one character at a time, and
// where a segment's first character can only be one ASCII letter or sign, the text is skipped
// byte by byte to its next occurrence. An ASCII byte is always a character of its own, so the
// skip never lands inside one.
bool LikePattern::MatchesFloating(const char* text, int n) const {
    const auto* u = reinterpret_cast<const unsigned char*>(text);
    int i = 0;
    for (const Segment& seg : middle_) {
        if (!seg.bytes.empty()) {  // ASCII only: a match is the same bytes, either case
            const int len = int(seg.length);
            for (;; ++i) {
                i = SkipToFirst(seg, u, i, n);
                if (i + len > n) return false;
                if (BytesAt(seg, u + i)) break;
            }
            i += len;
            continue;
        }
        const uint32_t* cells = cells_.data() + seg.start;
        for (size_t k = 0;;) {
            if (k == 0 && seg.first) i = SkipToFirst(seg, u, i, n);
            if (i >= n) return false;
            const uint32_t w = NextWeight(u, n, i);
            while (k > 0 && w != cells[k]) k = seg.border[k - 1];
            if (w == cells[k] && ++k == seg.length) break;
        }
    }
    return true;
}

// Whether the segment's ASCII bytes are at text (which holds at least as many bytes).
bool LikePattern::BytesAt(const Segment& seg, const unsigned char* text) {
    for (size_t k = 1; k < seg.bytes.size(); ++k)
        if ((text[k] | seg.folds[k]) != seg.bytes[k]) return false;
    return true;
}

// The leftmost place in text[from, end) where the segment matches, or end when there is none.
size_t LikePattern::Find(const Segment& seg, const std::vector<uint32_t>& text, size_t from, size_t end) const {
    const uint32_t* cells = cells_.data() + seg.start;
    if (!seg.exact) {
        for (size_t t = from; t + seg.length <= end; ++t)
            if (SegmentAt(cells_, seg.start, seg.length, text, t)) return t;
        return end;
    }
    for (size_t t = from, k = 0; t < end; ++t) {
        while (k > 0 && text[t] != cells[k]) k = seg.border[k - 1];
        if (text[t] == cells[k] && ++k == seg.length) return t + 1 - seg.length;
    }
    return end;
}

// The first place in text[from, end) holding the segment's first byte (either case), or end.
// Eight bytes at a time: a byte equal to the wanted one becomes zero after the xor, and the
// lowest byte flagged by the zero-byte test is the first such byte (a borrow only ever flags
// bytes after a true zero).
int LikePattern::SkipToFirst(const Segment& seg, const unsigned char* u, int i, int end) {
    constexpr uint64_t lows = 0x7F7F7F7F7F7F7F7F;
    const uint64_t fold = seg.fold * 0x0101010101010101, want = seg.first * 0x0101010101010101;
    // The high bit of each byte of w that is zero, exactly (no borrow reaches a neighbour).
    auto zeroBytes = [](uint64_t w) { return ~(((w & lows) + lows) | w | lows); };
    auto word = [&](int at) {
        uint64_t v;
        std::memcpy(&v, u + at, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        return zeroBytes((v | fold) ^ want);
    };
    if (end - i < 8) {
        while (i < end && (u[i] | seg.fold) != seg.first) ++i;
        return i;
    }
    for (; i + 8 <= end; i += 8)
        if (const uint64_t z = word(i)) return i + __builtin_ctzll(z) / 8;
    if (i == end) return end;
    // The last bytes: the final eight, whose bytes before i were found clear by the loop.
    const uint64_t z = word(end - 8);
    return z ? end - 8 + __builtin_ctzll(z) / 8 : end;
}

// The pattern is split at '%' into segments. The first segment must match at the start of the
// text and the last at its end; each segment between is placed at its leftmost match after
// the previous one, which is the best placement for what follows. No backtracking is needed.
bool LikePattern::Matches(const char* text, int textLength) const {
    if (MatchesAll()) return true;
    if (fixed_ > size_t(textLength)) return false;  // a character takes at least one byte
    if (floating_) return MatchesFloating(text, textLength);
    thread_local std::vector<uint32_t> txt;
    Weights(text, textLength, txt);
    const std::vector<uint32_t>& pat = cells_;
    if (fixed_ > txt.size()) return false;
    size_t p = 0, t = 0;
    // Leading segment: anchored at the start.
    while (p < pat.size() && pat[p] != kAnyRun) {
        if (pat[p] != kAnyOne && pat[p] != txt[t]) return false;
        ++p, ++t;
    }
    if (p == pat.size()) return t == txt.size();
    // Trailing segment: anchored at the end.
    size_t last = pat.size();
    while (pat[last - 1] != kAnyRun) --last;
    const size_t tailLen = pat.size() - last;
    if (txt.size() - t < tailLen || !SegmentAt(pat, last, tailLen, txt, txt.size() - tailLen)) return false;
    const size_t end = txt.size() - tailLen;
    // Middle segments: each at its leftmost match in [t, end).
    for (const Segment& seg : middle_) {
        const size_t at = Find(seg, txt, t, end);
        if (at == end) return false;
        t = at + seg.length;
    }
    return true;
}

bool LikeMatch(const char* text, int textLength, const char* pattern, int patternLength, char32_t escape) {
    return LikePattern(pattern, patternLength, escape).Matches(text, textLength);
}

bool LikeMatch(const QString& text, const QString& pattern, char32_t escape) {
    const QByteArray t = TextBytes(text), p = TextBytes(pattern);
    return LikeMatch(t.constData(), int(t.size()), p.constData(), int(p.size()), escape);
}

}  // namespace tv
