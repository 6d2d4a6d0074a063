// UTF-16LE to UTF-8: the conversion every stored text cell goes through on its way to a query.
//
// On x86-64 eight code units are converted at once where they are all below U+0800, which
// covers Latin and Cyrillic text: with SSE2 (the baseline of every such CPU), or with SSSE3's
// byte shuffle where the CPU has it (nearly all do), which packs a block that mixes one- and
// two-byte characters in one step. A block holding a character of three bytes or a surrogate
// is converted one character at a time. Other CPUs take the portable path. All give the same
// bytes for every input.
//
// Both functions are pure (they read only their input and write only their output), so
// several threads may convert at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv {

// The room the conversion of `units` UTF-16 code units needs: at most three bytes of UTF-8 per
// unit (a pair of surrogates gives four from two units), and 16 bytes that the vector paths
// may write past the end of what they converted.
constexpr size_t JetUtf8Room(size_t units) { return 3 * units + 16; }

// Converts `units` code units of UTF-16LE at `in` (any alignment) into UTF-8 at `out`, which
// has room for JetUtf8Room(units) bytes, and returns the end of what it wrote. A surrogate
// pair becomes one four-byte character; a surrogate without its partner becomes U+FFFD.
// U+0000 is kept as a zero byte.
char* JetUtf16ToUtf8(const uint8_t* in, size_t units, char* out);

// The same without vector instructions (what other CPUs run).
char* JetUtf16ToUtf8Portable(const uint8_t* in, size_t units, char* out);

// Every path of JetUtf16ToUtf8 this CPU can run, the portable one first, for the tests that
// compare them.
struct JetUtf16Conversion {
    const char* name;
    char* (*convert)(const uint8_t* in, size_t units, char* out);
};
std::vector<JetUtf16Conversion> JetUtf16Conversions();

}  // namespace tv
