// The database definition page (page 0): format version, database password, encryption key.
#pragma once

#include "data/jet/format/JetBytes.h"

namespace tv {

// Checks the start of a database file. Raises EJetError when the file is not a Jet database,
// is Jet 3 or Access 2007 or later ("unsupported format"), carries a database password, or
// has its pages encrypted. Reads nothing past the first page.
void CheckJetHeader(JetBytes file);

// Masks or unmasks the obfuscated part of page 0 in place (the same operation both ways).
// Tests use it to build fixtures with a password.
void ToggleJetHeaderMask(uint8_t* page0, size_t size);

// Byte offsets in page 0 that the header check reads.
namespace jetheader {
constexpr size_t kVersion = 0x14;
constexpr size_t kMaskStart = 0x18;
constexpr size_t kMaskLength = 128;
constexpr size_t kEncodingKey = 0x3E;
constexpr size_t kPassword = 0x42;
constexpr size_t kPasswordLength = 40;
constexpr size_t kCreationDate = 0x72;
}  // namespace jetheader

}  // namespace tv
