#include "data/jet/JetTableScan.h"

#include "data/jet/JetPage.h"
#include "data/jet/JetUsageMap.h"

namespace tv {

JetRowCursor::JetRowCursor(const JetFile& file, const JetTableDef& table, JetReadBudget& budget)
    : file_(file), table_(table), budget_(budget) {}

// Makes page_ the next data page of the table in map order; false when none is left.
bool JetRowCursor::OpenPage() {
    while (pageIndex_ < pages_.size()) {
        JetBytes page = file_.Page(pages_[pageIndex_++]);
        if (page.U8(0) != jetpage::kDataPage || page.U32(jetpage::kOwner) != table_.page)
            continue;
        page_ = page;
        slotCount_ = JetRowCount(page);
        slot_ = -1;
        return true;
    }
    page_ = {};
    return false;
}

// Moves to the next live slot of page_. A moved row's slot holds a row pointer; the row it
// names is taken as it is (one step, so no chain can loop), at most once per scan.
bool JetRowCursor::NextOnPage() {
    while (++slot_ < slotCount_) {
        JetRowSlot slot = JetReadSlot(page_.View(), slot_);
        if (slot.deleted)
            continue;
        key_ = (pages_[pageIndex_ - 1] << 8) | uint32_t(slot_);
        if (!slot.overflow) {
            row_ = slot.bytes;
            return true;
        }
        uint32_t target = slot.bytes.U32(0);
        if (!forwardedTo_.insert(target).second)
            JetDamaged("two rows are moved to the same place");
        row_ = JetRowAt(file_, JetRowPointer::FromU32(target));
        budget_.Spend(row_.Size());
        return true;
    }
    return false;
}

bool JetRowCursor::Next() {
    if (!started_) {
        started_ = true;
        pages_ = JetReadUsageMap(file_, table_.usageMap);
        if (!OpenPage())
            return false;
    }
    while (!page_.Empty()) {
        if (NextOnPage())
            return true;
        OpenPage();
    }
    row_ = {};
    return false;
}

void JetScanRows(const JetFile& file, const JetTableDef& table, JetReadBudget& budget,
                 const std::function<void(JetBytes)>& row) {
    JetRowCursor cursor(file, table, budget);
    while (cursor.Next())
        row(cursor.Row());
}

void JetScanRows(const JetFile& file, const JetTableDef& table, const std::function<void(JetBytes)>& row) {
    JetReadBudget budget(file);
    JetScanRows(file, table, budget, row);
}

}  // namespace tv
