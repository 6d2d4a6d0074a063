// Long values (memo and OLE): a 12-byte reference in the row, the bytes inline after it, in
// one row of a long-value (LVAL) page, or in a chain of such rows, each starting with a row
// pointer to the next.
#pragma once

#include "data/jet/format/JetFile.h"

#include <QByteArray>

namespace tv {

// The stored bytes of the long value whose reference is `field` (the column's bytes in the
// row), as a span that keeps its bytes alive: a value stored in one piece is not copied.
// Raises EJetError when the reference or a row it leads to is out of bounds, the chain loops or
// ends before the declared length.
JetBytes JetLongValueSpan(const JetFile& file, JetBytes field);

}  // namespace tv
