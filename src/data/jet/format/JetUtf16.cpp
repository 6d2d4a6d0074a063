#include "data/jet/format/JetUtf16.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <array>
#include <tmmintrin.h>
#endif

namespace tv {

namespace {

inline uint32_t Unit(const uint8_t* at) { return uint32_t(at[0]) | uint32_t(at[1]) << 8; }

inline char* Put3(char* out, uint32_t u) {
    out[0] = char(0xE0 | (u >> 12));
    out[1] = char(0x80 | ((u >> 6) & 0x3F));
    out[2] = char(0x80 | (u & 0x3F));
    return out + 3;
}

// Converts the character that starts at unit `i` (one unit, or two for a surrogate pair) and
// returns how many units it took.
inline size_t PutOne(const uint8_t* in, size_t i, size_t units, char*& out) {
    const uint32_t u = Unit(in + 2 * i);
    if (u < 0x80) {
        *out++ = char(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = char(0xC0 | (u >> 6));
        out[1] = char(0x80 | (u & 0x3F));
        out += 2;
        return 1;
    }
    if (u < 0xD800 || u >= 0xE000) {
        out = Put3(out, u);
        return 1;
    }
    if (u < 0xDC00 && i + 1 < units) {
        const uint32_t low = Unit(in + 2 * i + 2);
        if (low >= 0xDC00 && low < 0xE000) {
            const uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            out[0] = char(0xF0 | (cp >> 18));
            out[1] = char(0x80 | ((cp >> 12) & 0x3F));
            out[2] = char(0x80 | ((cp >> 6) & 0x3F));
            out[3] = char(0x80 | (cp & 0x3F));
            out += 4;
            return 2;
        }
    }
    out = Put3(out, 0xFFFD);
    return 1;
}

}  // namespace

// One character at a time, four ASCII units at once while they last (on a little-endian CPU a
// 64-bit word holds four units in order).
char* JetUtf16ToUtf8Portable(const uint8_t* in, size_t units, char* out) {
    size_t i = 0;
    while (i < units) {
        if (std::endian::native == std::endian::little && i + 4 <= units) {
            uint64_t w = 0;
            std::memcpy(&w, in + 2 * i, 8);
            if ((w & 0xFF80FF80FF80FF80ull) == 0) {
                out[0] = char(w);
                out[1] = char(w >> 16);
                out[2] = char(w >> 32);
                out[3] = char(w >> 48);
                out += 4;
                i += 4;
                continue;
            }
        }
        i += PutOne(in, i, units, out);
    }
    return out;
}

namespace {

#if defined(__SSE2__)

// How many of the eight lanes a mask of eight bits names.
constexpr std::array<uint8_t, 256> kCount = [] {
    std::array<uint8_t, 256> t{};
    for (int m = 0; m < 256; ++m) t[size_t(m)] = uint8_t(std::popcount(unsigned(m)));
    return t;
}();

// For each mask of the lanes that give two bytes: the byte of each lane's two that belong to
// its UTF-8, in order (the first always, the second for a two-byte lane).
constexpr std::array<std::array<int8_t, 16>, 256> kPick = [] {
    std::array<std::array<int8_t, 16>, 256> t{};
    for (int m = 0; m < 256; ++m) {
        int at = 0;
        for (int lane = 0; lane < 8; ++lane) {
            t[size_t(m)][size_t(at++)] = int8_t(2 * lane);
            if ((m >> lane) & 1) t[size_t(m)][size_t(at++)] = int8_t(2 * lane + 1);
        }
        while (at < 16) t[size_t(m)][size_t(at++)] = int8_t(-128);  // a zero byte
    }
    return t;
}();

// One block of units, when every one is below U+0800: each lane's UTF-8 as it is stored
// (the first byte low, the second, for a two-byte character, high) and which lanes have two.
struct Lanes {
    __m128i bytes;
    int two;  // bit k: lane k gives two bytes
};

enum class Kind { Ascii, Short, Long };

// Tells whether the units in `v` are all ASCII, all below U+0800 (filling `lanes`), or not.
inline Kind Classify(__m128i v, Lanes& lanes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xFF80))), zero);
    if (_mm_movemask_epi8(ascii) == 0xFFFF) return Kind::Ascii;
    const __m128i fits = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xF800))), zero);
    if (_mm_movemask_epi8(fits) != 0xFFFF) return Kind::Long;
    // Two bytes: the lead 0xC0 | u >> 6, then the trail 0x80 | u & 0x3F.
    const __m128i lead = _mm_srli_epi16(v, 6);
    const __m128i trail = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x3F)), 8);
    const __m128i two = _mm_or_si128(_mm_or_si128(lead, trail), _mm_set1_epi16(short(0x80C0)));
    lanes.bytes = _mm_or_si128(_mm_and_si128(ascii, v), _mm_andnot_si128(ascii, two));
    lanes.two = ~_mm_movemask_epi8(_mm_packs_epi16(ascii, ascii)) & 0xFF;
    return Kind::Short;
}

// Stores one lane's UTF-8 and returns its end. Both bytes are written: a one-byte lane's
// second is overwritten by what follows, or lies in the room's slack.
inline char* PutLane(char* out, int lane) {
    const uint16_t bytes = uint16_t(lane);
    std::memcpy(out, &bytes, 2);
    return out + 1 + (lane >> 15);
}

// Stores the UTF-8 of the first N lanes, lane by lane (SSE2 has no byte shuffle).
template <int N>
inline char* StoreLanes(const Lanes& l, char* out) {
    if (N == 8 && l.two == 0xFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), l.bytes);
        return out + 16;
    }
    out = PutLane(out, _mm_extract_epi16(l.bytes, 0));
    out = PutLane(out, _mm_extract_epi16(l.bytes, 1));
    out = PutLane(out, _mm_extract_epi16(l.bytes, 2));
    out = PutLane(out, _mm_extract_epi16(l.bytes, 3));
    if constexpr (N == 8) {
        out = PutLane(out, _mm_extract_epi16(l.bytes, 4));
        out = PutLane(out, _mm_extract_epi16(l.bytes, 5));
        out = PutLane(out, _mm_extract_epi16(l.bytes, 6));
        out = PutLane(out, _mm_extract_epi16(l.bytes, 7));
    }
    return out;
}

// SSSE3's byte shuffle, where the compiler may use it: always when the build targets it,
// otherwise in the functions marked TV_SSSE3, run only when the CPU reports it.
#if defined(__SSSE3__)
#define TV_SSSE3
#define TV_HAVE_SSSE3 1
#elif defined(__GNUC__)
#define TV_SSSE3 __attribute__((target("ssse3")))
#define TV_HAVE_SSSE3 1
#define TV_SSSE3_AT_RUN_TIME 1
#endif

#if defined(TV_HAVE_SSSE3)

// Stores the UTF-8 of the first N lanes with one byte shuffle.
template <int N>
TV_SSSE3 inline char* ShuffleLanes(const Lanes& l, char* out) {
    const __m128i pick = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPick[size_t(l.two)].data()));
    const __m128i packed = _mm_shuffle_epi8(l.bytes, pick);
    if constexpr (N == 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    }
    return out + N + kCount[size_t(l.two)];
}
#endif

// Converts the N (8 or 4) units in `v` (lanes past N zero) when all are below U+0800 and
// returns true; false, writing nothing, otherwise. The first `skip` of them were converted
// before and end at `out`: they are written again over themselves, so that a text's last
// units can be converted as a whole block that ends with them.
template <int N, bool Shuffle>
inline bool Block(__m128i v, int skip, char*& out) {
    Lanes l;
    switch (Classify(v, l)) {
    case Kind::Long: return false;
    case Kind::Ascii:
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out - skip), _mm_packus_epi16(v, v));
        out += N - skip;
        return true;
    case Kind::Short: break;
    }
    char* at = out - skip - kCount[size_t(l.two & ((1 << skip) - 1))];
#if defined(TV_HAVE_SSSE3)
    if constexpr (Shuffle) {
        out = ShuffleLanes<N>(l, at);
        return true;
    }
#endif
    out = StoreLanes<N>(l, at);
    return true;
}

inline __m128i Load8(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline __m128i Load4(const uint8_t* at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); }

// Blocks of eight units, then the rest as a block ending with the text's last unit (four
// units when the text is shorter than eight); one character at a time where a block holds a
// character of three bytes or a surrogate (a pair may reach one unit past its block).
template <bool Shuffle>
inline char* Blocks(const uint8_t* in, size_t units, char* out) {
    size_t i = 0;
    while (i + 8 <= units) {
        if (Block<8, Shuffle>(Load8(in + 2 * i), 0, out)) {
            i += 8;
        } else {
            for (const size_t end = i + 8; i < end;) i += PutOne(in, i, units, out);
        }
    }
    if (i < units && units >= 8) {
        if (Block<8, Shuffle>(Load8(in + 2 * (units - 8)), int(8 - (units - i)), out)) return out;
    } else if (i == 0 && units >= 4 && Block<4, Shuffle>(Load4(in), 0, out)) {
        i = 4;
        if (i < units && Block<4, Shuffle>(Load4(in + 2 * (units - 4)), int(8 - units), out)) return out;
    }
    for (; i < units;) i += PutOne(in, i, units, out);
    return out;
}

[[gnu::flatten]] char* Sse2(const uint8_t* in, size_t units, char* out) { return Blocks<false>(in, units, out); }

#if defined(TV_HAVE_SSSE3)
[[gnu::flatten]] TV_SSSE3 char* Ssse3(const uint8_t* in, size_t units, char* out) { return Blocks<true>(in, units, out); }

bool HaveSsse3() {
#if defined(TV_SSSE3_AT_RUN_TIME)
    return __builtin_cpu_supports("ssse3");
#else
    return true;
#endif
}
#endif

#endif

}  // namespace

char* JetUtf16ToUtf8(const uint8_t* in, size_t units, char* out) {
#if defined(TV_HAVE_SSSE3)
    if (HaveSsse3()) return Ssse3(in, units, out);
#endif
#if defined(__SSE2__)
    return Sse2(in, units, out);
#else
    return JetUtf16ToUtf8Portable(in, units, out);
#endif
}

std::vector<JetUtf16Conversion> JetUtf16Conversions() {
    std::vector<JetUtf16Conversion> all = {{"portable", &JetUtf16ToUtf8Portable}};
#if defined(__SSE2__)
    all.push_back({"SSE2", &Sse2});
#endif
#if defined(TV_HAVE_SSSE3)
    if (HaveSsse3()) all.push_back({"SSSE3", &Ssse3});
#endif
    return all;
}

}  // namespace tv
