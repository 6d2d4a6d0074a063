#include "data/jet/JetText.h"

#include <bit>
#include <cstring>

namespace tv {

namespace {

// Appends code point `cp` to `out` as UTF-8 at `at`; `out` has room for four more bytes.
inline char* PutUtf8(char* at, char32_t cp) {
    if (cp < 0x80) {
        *at++ = char(cp);
    } else if (cp < 0x800) {
        *at++ = char(0xC0 | (cp >> 6));
        *at++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *at++ = char(0xE0 | (cp >> 12));
        *at++ = char(0x80 | ((cp >> 6) & 0x3F));
        *at++ = char(0x80 | (cp & 0x3F));
    } else {
        *at++ = char(0xF0 | (cp >> 18));
        *at++ = char(0x80 | ((cp >> 12) & 0x3F));
        *at++ = char(0x80 | ((cp >> 6) & 0x3F));
        *at++ = char(0x80 | (cp & 0x3F));
    }
    return at;
}

// Decodes the UTF-16LE unit at p[i] (and its pair), advancing i.
inline char32_t NextUtf16(const uint8_t* p, size_t n, size_t& i) {
    char32_t u = char32_t(p[i] | (p[i + 1] << 8));
    i += 2;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
        char32_t low = char32_t(p[i] | (p[i + 1] << 8));
        if (low >= 0xDC00 && low < 0xE000) {
            i += 2;
            return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return u >= 0xD800 && u < 0xE000 ? 0xFFFD : u;
}

// Converts UTF-16LE from p up to the first surrogate (or the end) into UTF-8 at `at`, which
// has room for three bytes per unit; returns the offset where it stopped.
size_t StraightUtf16(const uint8_t* p, size_t n, char*& at) {
    const size_t end = n & ~size_t(1);
    char* out = at;
    size_t i = 0;
    // Four ASCII units at a time while they last, then one unit at a time.
    if constexpr (std::endian::native == std::endian::little) {
        for (uint64_t w = 0; i + 8 <= end; i += 8, out += 4) {
            std::memcpy(&w, p + i, 8);
            if ((w & 0xFF80FF80FF80FF80ull) != 0) break;
            out[0] = char(w);
            out[1] = char(w >> 16);
            out[2] = char(w >> 32);
            out[3] = char(w >> 48);
        }
    }
    for (; i < end; i += 2) {
        const uint32_t u = uint32_t(p[i]) | uint32_t(p[i + 1]) << 8;
        if (u < 0x80) {
            *out++ = char(u);
        } else if (u < 0x800) {
            // Both bytes in one store: the bytes of an alphabet outside Latin take this way.
            const uint16_t two = uint16_t((0xC0 | (u >> 6)) | (0x80 | (u & 0x3F)) << 8);
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out, &two, 2);
            } else {
                out[0] = char(two);
                out[1] = char(two >> 8);
            }
            out += 2;
        } else if (u >= 0xD800 && u < 0xE000) {
            break;
        } else {
            out[0] = char(0xE0 | (u >> 12));
            out[1] = char(0x80 | ((u >> 6) & 0x3F));
            out[2] = char(0x80 | (u & 0x3F));
            out += 3;
        }
    }
    at = out;
    return i;
}

}  // namespace

void JetDecodeTextUtf8(JetBytes bytes, QByteArray& out) {
    const uint8_t* p = bytes.Data();
    size_t n = bytes.Size();
    bool compressed = n >= 2 && p[0] == 0xFF && p[1] == 0xFE;
    size_t i = compressed ? 2 : 0;
    // Each input byte gives at most two bytes of UTF-8 (a UTF-16 unit at most three).
    out.resize(qsizetype(2 * n + 4));
    char* start = out.data();
    char* at = start;
    bool oneByte = compressed;
    // Plain UTF-16 outside the surrogates, the usual case, takes the short way.
    if (!compressed) i = StraightUtf16(p, n, at);
    while (i < n) {
        if (compressed && p[i] == 0) {
            oneByte = !oneByte;
            ++i;
        } else if (oneByte) {
            at = PutUtf8(at, p[i++]);
        } else if (i + 1 < n) {
            at = PutUtf8(at, NextUtf16(p, n, i));
        } else {
            break;
        }
    }
    out.truncate(qsizetype(at - start));
}

QString JetDecodeText(JetBytes bytes) {
    QByteArray utf8;
    JetDecodeTextUtf8(bytes, utf8);
    return QString::fromUtf8(utf8);
}

}  // namespace tv
