// The database definition page (page 0): format version, database password, encryption key,
// code page and sort order.
#pragma once

#include "data/jet/format/JetBytes.h"
#include "data/jet/format/JetFormat.h"

namespace tv {

// What page 0 says about the file.
struct JetHeaderInfo {
    const JetFormat* format = &JetFormat::Jet4();
    int codePage = 0;   // the Windows code page of Jet 3 text (0 when the header gives none)
    int sortOrder = 0;  // the database's sort order (an LCID)
};

// The format a file's first bytes name, from its version byte alone; raises EJetError when
// they are not a Jet 3 or Jet 4.0 database (ACE files are named as such). For a caller that
// must know the page size before it reads a page.
const JetFormat& JetFormatOf(JetBytes head);

// Checks the start of a database file. Raises EJetError when the file is not a Jet database,
// is Access 2007 or later ("unsupported format"), is protected by a database password, or
// has its pages encrypted. Reads nothing past the first page.
JetHeaderInfo CheckJetHeader(JetBytes file);

// Masks or unmasks the obfuscated part of page 0 in place (the same operation both ways), for
// `length` bytes from kMaskStart (the format's headerMaskLength). Tests use it to build
// fixtures with a password.
void ToggleJetHeaderMask(uint8_t* page0, size_t size, size_t length = 128);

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
