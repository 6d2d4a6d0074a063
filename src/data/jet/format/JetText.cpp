#include "data/jet/format/JetText.h"

#include "data/jet/format/JetUtf16.h"

#include <cstring>

namespace tv {

namespace {

// Appends a character below U+0100 (one byte of compressed text) as UTF-8.
inline char* PutLatin1(char* at, uint8_t c) {
    if (c < 0x80) {
        *at++ = char(c);
    } else {
        *at++ = char(0xC0 | (c >> 6));
        *at++ = char(0x80 | (c & 0x3F));
    }
    return at;
}

// Decodes compressed text from p[i] on: runs of one-byte characters, and after each zero
// byte a run of UTF-16LE units up to the next unit whose first byte is zero (the switch
// back). A surrogate pair is sought within its run. Returns the end of what it wrote.
char* Compressed(const uint8_t* p, size_t n, size_t i, char* at) {
    bool oneByte = true;
    while (i < n) {
        if (p[i] == 0) {
            oneByte = !oneByte;
            ++i;
        } else if (oneByte) {
            at = PutLatin1(at, p[i++]);
        } else {
            size_t end = i;
            while (end + 1 < n && p[end] != 0) end += 2;
            const size_t units = (end - i) / 2;
            if (units == 0) break;  // an odd last byte inside a run
            at = JetUtf16ToUtf8(p + i, units, at);
            i = end;
        }
    }
    return at;
}

}  // namespace

void JetDecodeTextUtf8(JetBytes bytes, QByteArray& out) { JetDecodeTextUtf8(bytes.Data(), bytes.Size(), out); }

size_t JetDecodeCompressedInto(const uint8_t* p, size_t n, char* out) { return size_t(Compressed(p, n, 2, out) - out); }

void JetDecodeTextUtf8(const uint8_t* p, size_t n, QByteArray& out) {
    const size_t room = JetDecodedTextRoom(n);
    // Text of a usual cell is converted on the stack and copied, so that `out` is resized once.
    char local[1024];
    if (room <= sizeof local) {
        const size_t length = JetDecodeTextInto(p, n, local);
        out.resize(qsizetype(length));
        if (length != 0) std::memcpy(out.data(), local, length);  // (data() of an empty array may detach it)
        return;
    }
    out.resize(qsizetype(room));
    out.resize(qsizetype(JetDecodeTextInto(p, n, out.data())));
}

QString JetDecodeText(JetBytes bytes) {
    QByteArray utf8;
    JetDecodeTextUtf8(bytes, utf8);
    return QString::fromUtf8(utf8);
}

}  // namespace tv
