/*
 * Converts stored bytes to a QString and back without loss, and makes a readable form of text that
 * is not valid UTF-8. TextFromBytes leaves plain UTF-8 to Qt and decodes the rest a character at a
 * time, turning each malformed byte into a lone low surrogate. TextBytes and ReadableText both
 * look for those surrogates through HoldsStrayBytes, so the two directions must agree on
 * kStrayBase.
 */
#include "core/StoredText.h"

#include "core/TextRules.h"

namespace tv {

namespace {

constexpr char16_t kStrayBase = 0xDC00;  // a stray byte b is held as kStrayBase + b

// Whether s[i] is a lone U+DC80..U+DCFF standing for a stray byte: a low surrogate that does
// not follow a high one.
bool IsStray(const QString& s, qsizetype i) {
    const char16_t u = s[i].unicode();
    // The look at the preceding unit keeps real pairs apart from stray bytes: U+1F480 is stored as
    // D83D DC80, and its second half must not be taken for byte 0x80.
    return u >= 0xDC80 && u <= 0xDCFF && (i == 0 || !QChar::isHighSurrogate(s[i - 1].unicode()));
}

// Whether the bytes are well-formed UTF-8 that Qt's decoder keeps whole (it drops a leading
// byte-order mark).
bool PlainUtf8(const char* p, qsizetype n) {
    if (n >= 3 && p[0] == '\xEF' && p[1] == '\xBB' && p[2] == '\xBF') return false;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    for (int i = 0; i < n;) {
        if (u[i] < 0x80) {
            ++i;
            continue;
        }
        // Results from kStrayByte up lie past the last code point, 0x10FFFF, so they can only mean
        // a malformed byte. The call itself moves i on.
        if (DecodeCharacter(u, int(n), i) >= kStrayByte) return false;
    }
    return true;
}

// The lead byte carries the top bits and each later byte six more: U+0451 becomes D1 91.
void AppendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Windows-1251's characters for the bytes 0x80..0xFF.
constexpr char16_t kWindows1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B,
    0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C,
    0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC,
    0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A,
    0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438,
    0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

}  // namespace

QString TextFromBytes(const char* p, qsizetype n) {
    if (PlainUtf8(p, n)) return QString::fromUtf8(p, n);
    QString out;
    out.reserve(n);
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    for (int i = 0; i < n;) {
        // DecodeCharacter moves i, so the start is kept for reading the stray byte: 0xE9 becomes
        // U+DCE9.
        const int at = i;
        const char32_t cp = DecodeCharacter(u, int(n), i);
        if (cp >= kStrayByte) {
            out += QChar(char16_t(kStrayBase + u[at]));
        } else if (QChar::requiresSurrogates(cp)) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));  // U+FEFF too, which Qt's decoders drop at the start
        }
    }
    return out;
}

bool HoldsStrayBytes(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i)
        if (IsStray(s, i)) return true;
    return false;
}

QByteArray TextBytes(const QString& s) {
    // Without stray bytes Qt's encoder gives the stored bytes, a leading U+FEFF included.
    if (!HoldsStrayBytes(s)) return s.toUtf8();
    QByteArray out;
    out.reserve(s.size() * 2);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        // This test must come before the one for lone surrogates, which would write a question
        // mark in place of the stored byte.
        if (IsStray(s, i)) out += char(u - kStrayBase);
        else if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode()))
            AppendUtf8(out, QChar::surrogateToUcs4(u, s[++i].unicode()));
        else if (QChar::isSurrogate(u)) out += '?';  // as Qt writes a lone surrogate
        else AppendUtf8(out, u);
    }
    return out;
}

QString ReadableText(const QString& s) {
    if (!HoldsStrayBytes(s)) return s;
    // Going back to bytes also undoes the sequences that did decode, so one encoding covers the
    // whole text: D1 91 FF, held as U+0451 and U+DCFF, is shown as U+0421, U+2018 and U+044F.
    const QByteArray bytes = TextBytes(s);
    // Each byte gives exactly one character, so the loop fills every place left uninitialized
    // here.
    QString out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = QChar(b < 0x80 ? char16_t(b) : kWindows1251[b - 0x80]);
    }
    return out;
}

}  // namespace tv
