#include "data/jet/JetTableScan.h"

#include "data/jet/JetPage.h"
#include "data/jet/JetUsageMap.h"

namespace tv {

namespace {

// The bytes of the row in slot `index`, or an empty span for a deleted row. A moved row's slot
// holds a row pointer; the row it names is taken as it is (one step, so no chain can loop).
bool LiveRow(const JetFile& file, JetBytes page, int index, JetBytes& out) {
    JetRowSlot slot = JetReadSlot(page, index);
    if (slot.deleted)
        return false;
    if (!slot.overflow) {
        out = slot.bytes;
        return true;
    }
    out = JetRowAt(file, JetRowPointer::FromU32(slot.bytes.U32(0)));
    return true;
}

}  // namespace

void JetScanRows(const JetFile& file, const JetTableDef& table, const std::function<void(JetBytes)>& row) {
    for (uint32_t number : JetReadUsageMap(file, table.usageMap)) {
        JetBytes page = file.Page(number);
        if (page.U8(0) != jetpage::kDataPage || page.U32(jetpage::kOwner) != table.page)
            continue;
        int count = JetRowCount(page);
        for (int i = 0; i < count; ++i) {
            JetBytes bytes;
            if (LiveRow(file, page, i, bytes))
                row(bytes);
        }
    }
}

}  // namespace tv
