#include "data/jet/format/JetLongValue.h"

#include "data/jet/format/JetPage.h"

#include <unordered_set>

namespace tv {

namespace {

constexpr size_t kReferenceSize = 12;
constexpr uint32_t kKindMask = 0xC0000000u;
constexpr uint32_t kInline = 0x80000000u;
constexpr uint32_t kSinglePage = 0x40000000u;
constexpr uint32_t kLengthMask = 0x3FFFFFFFu;

// Follows the chain of long-value rows from `first`, each a next pointer and a piece of the
// value, until `length` bytes are read. The reads are bounded by the pages of the file.
QByteArray ReadChain(const JetFile& file, uint32_t first, uint32_t length) {
    QByteArray out;
    std::unordered_set<uint32_t> seen;
    for (uint32_t at = first; uint32_t(out.size()) < length;) {
        if (at == 0) JetDamaged("a long value's page chain ends before its length");
        if (!seen.insert(at).second) JetDamaged("a long value's page chain loops");
        JetBytes row = JetRowAt(file, JetRowPointer::FromU32(at));
        JetBytes piece = row.From(4);
        size_t want = std::min<size_t>(piece.Size(), length - uint32_t(out.size()));
        out.append(reinterpret_cast<const char*>(piece.Data()), qsizetype(want));
        at = row.U32(0);
    }
    return out;
}

}  // namespace

JetBytes JetLongValueSpan(const JetFile& file, JetBytes field) {
    if (field.Empty()) return {};
    uint32_t head = field.U32(0);
    uint32_t length = head & kLengthMask;
    switch (head & kKindMask) {
    case kInline: return field.Sub(kReferenceSize, length);
    case kSinglePage: return JetRowAt(file, JetRowPointer::FromU32(field.U32(4))).Sub(0, length);
    case 0: return JetBytes(ReadChain(file, field.U32(4), length));
    default: JetDamaged("a long value reference has an unknown kind");
    }
}

}  // namespace tv
