#include "data/jet/JetText.h"

#include <cstring>

namespace tv {

namespace {

QString DecodeCompressed(const uint8_t* p, size_t n) {
    QString out;
    out.reserve(int(n));
    bool oneByte = true;
    size_t i = 0;
    while (i < n) {
        if (p[i] == 0) {
            oneByte = !oneByte;
            ++i;
        } else if (oneByte) {
            out.append(QChar(char16_t(p[i])));
            ++i;
        } else if (i + 1 < n) {
            out.append(QChar(char16_t(p[i] | (p[i + 1] << 8))));
            i += 2;
        } else {
            break;
        }
    }
    return out;
}

}  // namespace

QString JetDecodeText(JetBytes bytes) {
    const uint8_t* p = bytes.Data();
    size_t n = bytes.Size();
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE)
        return DecodeCompressed(p + 2, n - 2);
    // Copied as it stands (the host is little-endian): no byte-order mark is interpreted and
    // the bytes need not be aligned.
    QString out(qsizetype(n / 2), Qt::Uninitialized);
    if (n >= 2)
        std::memcpy(out.data(), p, (n / 2) * 2);
    return out;
}

}  // namespace tv
