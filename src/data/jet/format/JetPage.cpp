#include "data/jet/format/JetPage.h"

namespace tv {

using namespace jetpage;

int JetRowCount(const JetBytes& page, const JetFormat& format) {
    int count = page.U16(format.dataRowCount);
    if (!page.Contains(format.dataSlots, size_t(count) * 2)) JetDamaged("a page's row count is larger than the page");
    return count;
}

JetRowSlot JetReadSlot(const JetBytes& page, int index, const JetFormat& format) {
    return JetReadCountedSlot(page, index, JetRowCount(page, format), format);
}

JetRowSlot JetReadCountedSlot(const JetBytes& page, int index, int count, const JetFormat& format) {
    const size_t slotTable = format.dataSlots;
    if (index < 0 || index >= count) JetDamaged("a row pointer names a row the page does not have");
    const uint16_t slot = page.U16(slotTable + size_t(index) * 2);
    const bool deleted = (slot & kDeletedFlag) != 0;
    const bool overflow = (slot & kOverflowFlag) != 0;
    const size_t start = slot & kOffsetMask;
    const size_t end = index == 0 ? page.Size() : page.U16(slotTable + size_t(index - 1) * 2) & kOffsetMask;
    if (start < slotTable + size_t(count) * 2 || end < start || end > page.Size()) {
        // A deleted row's space may have been reclaimed: its bounds mean nothing then.
        if (deleted) return {deleted, overflow, JetBytes()};
        JetDamaged("a row's bounds on its page are inconsistent");
    }
    return {deleted, overflow, page.Sub(start, end - start)};  // the span made in place
}

JetBytes JetRowAt(const JetFile& file, JetRowPointer at) {
    JetBytes page = file.Page(at.page);
    if (page.U8(0) != kDataPage) JetDamaged("a row pointer names a page that is not a data page");
    // A row moved to an overflow page is flagged deleted there, so the flags are not looked at.
    return JetReadSlot(page, at.slot, file.Format()).bytes;
}

}  // namespace tv
