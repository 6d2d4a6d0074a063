// Jet 4.0 text: UTF-16LE, or "compressed" when the bytes start with the marker FF FE.
//
// Compressed text is a run of one-byte characters (U+0001..U+00FF); a zero byte switches to
// two-byte UTF-16LE characters and the next zero byte (at a character boundary) back again.
#pragma once

#include "data/jet/format/JetBytes.h"
#include "data/jet/format/JetUtf16.h"

#include <QByteArray>
#include <QString>

namespace tv {

// Decodes stored text into UTF-8, replacing what was in `out`. An odd trailing byte of
// UTF-16 is dropped and an unpaired surrogate becomes U+FFFD. Never fails.
void JetDecodeTextUtf8(JetBytes bytes, QByteArray& out);
// The same over `size` stored bytes at `data`. Pure: several threads may decode at once.
void JetDecodeTextUtf8(const uint8_t* data, size_t size, QByteArray& out);

// The room JetDecodeTextInto needs for `size` stored bytes.
inline size_t JetDecodedTextRoom(size_t size) { return 2 * size + 16; }
// JetDecodeTextInto for compressed text: `size` stored bytes at `data`, the first two the
// marker FF FE.
size_t JetDecodeCompressedInto(const uint8_t* data, size_t size, char* out);
// Decodes `size` stored bytes at `data` into UTF-8 at `out`, which has JetDecodedTextRoom(size)
// bytes of room; returns the length written (the bytes past it, within the room, may have
// been written too). Pure, like the above. Inline: called for every text cell, and most text
// is plain UTF-16.
inline size_t JetDecodeTextInto(const uint8_t* data, size_t size, char* out) {
    // Each input byte gives at most two bytes of UTF-8 (a UTF-16 unit at most three), and the
    // conversion of UTF-16 may write up to 16 bytes past what it converted.
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) return JetDecodeCompressedInto(data, size, out);
    return size_t(JetUtf16ToUtf8(data, size / 2, out) - out);
}

// The same as a QString.
QString JetDecodeText(JetBytes bytes);

}  // namespace tv
