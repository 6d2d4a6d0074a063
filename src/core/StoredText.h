// Stored text held in a QString without losing a byte.
//
// A register may hold text that is not valid UTF-8 (one imported from a Windows-1251 file by a
// tool that did not convert it) or that starts with a byte-order mark. Such text must reach
// the views, and go back to the engine as a bound value, exactly as it is stored:
//   - valid UTF-8 gives its characters, a leading byte-order mark included;
//   - each byte that is not part of a well-formed sequence gives the lone surrogate
//     U+DC00 + byte (U+DC80..U+DCFF), which no valid text holds;
//   - TextBytes reverses both, so TextBytes(TextFromBytes(b)) == b for every byte string b.
// ReadableText is what a person is shown of such a text.
#pragma once

#include <QByteArray>
#include <QString>

namespace tv {

QString TextFromBytes(const char* bytes, qsizetype length);
inline QString TextFromBytes(const QByteArray& bytes) { return TextFromBytes(bytes.constData(), bytes.size()); }

// The stored bytes of a text: UTF-8, with each lone U+DC80..U+DCFF as the byte it stands for.
QByteArray TextBytes(const QString& text);

// Whether the text stands for bytes that are not valid UTF-8.
bool HoldsStrayBytes(const QString& text);

// The text as a person reads it. A text whose bytes are not valid UTF-8 is read whole as
// Windows-1251, the encoding Russian text was kept in before UTF-8 (its one unused byte, 0x98,
// shows as U+FFFD); any other text is returned unchanged.
QString ReadableText(const QString& text);

}  // namespace tv
