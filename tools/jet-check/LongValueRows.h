// The rows of long-value pages against the size a long-value row may have.
#pragma once

#include "data/jet/format/JetFile.h"

#include <QStringList>

namespace tv {

// The longest row a long-value page may hold: a value stored whole, or one piece of a chain
// (its 4-byte pointer to the next piece and the piece's bytes). Other readers refuse longer
// rows even where the page would have room for them.
constexpr size_t kJetMaxLongValueRow = 4076;

// One problem line for every live row of a long-value page in use (a page of type 1 owned by
// "LVAL" that the map of free pages does not mark free) that is longer than
// kJetMaxLongValueRow, or whose page's slots cannot be read. Empty when there is none.
QStringList JetCheckLongValueRows(const JetFile& file);

}  // namespace tv
