#include "data/jet/JetText.h"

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
    for (; !compressed && i + 1 < n; i += 2) {
        const char32_t u = char32_t(p[i] | (p[i + 1] << 8));
        if (u < 0x80) {
            *at++ = char(u);
        } else if (u < 0x800) {
            at[0] = char(0xC0 | (u >> 6));
            at[1] = char(0x80 | (u & 0x3F));
            at += 2;
        } else if (u >= 0xD800 && u < 0xE000) {
            break;
        } else {
            at = PutUtf8(at, u);
        }
    }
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
