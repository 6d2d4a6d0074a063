// Jet 4.0 text: UTF-16LE, or "compressed" when the bytes start with the marker FF FE.
//
// Compressed text is a run of one-byte characters (U+0001..U+00FF); a zero byte switches to
// two-byte UTF-16LE characters and the next zero byte (at a character boundary) back again.
#pragma once

#include "data/jet/JetBytes.h"

#include <QString>

namespace tv {

// Decodes stored text. An odd trailing byte of UTF-16 text is dropped. Never fails.
QString JetDecodeText(JetBytes bytes);

}  // namespace tv
