// The rows of long-value pages against the size a long-value row may have.
#pragma once

#include "data/jet/format/JetFile.h"

#include <QStringList>

namespace tv {

// The longest row a long-value page of a file of `format` may hold: a value stored whole, or one
// piece of a chain (its 4-byte pointer to the next piece and the piece's bytes). As Access lays
// them out: on Jet 4's 4 KB pages 4076 bytes (4 short of the page less its header and one
// slot), on Jet 3's 2 KB pages the whole 2036 (Access 97's own files hold rows of that size).
// Other readers refuse longer rows even where the page would have room for them.
constexpr size_t JetMaxLongValueRow(const JetFormat& format) {
    return format.version == 3 ? format.pageSize - format.dataSlots - 2 : format.pageSize - format.dataSlots - 2 - 4;
}

// One problem line for every live row of a long-value page in use (a page of type 1 owned by
// "LVAL" that the map of free pages does not mark free) that is longer than
// JetMaxLongValueRow, or whose page's slots cannot be read. Empty when there is none.
QStringList JetCheckLongValueRows(const JetFile& file);

}  // namespace tv
