#include "data/jet/format/JetTableScan.h"

#include "data/jet/format/JetPage.h"
#include "data/jet/format/JetUsageMap.h"

#include <algorithm>

namespace tv {

JetRowCursor::JetRowCursor(const JetFile& file, const JetTableDef& table, JetReadBudget& budget)
    : file_(file), table_(table), budget_(budget) {}

void JetRowCursor::RestrictTo(std::vector<uint32_t> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    keys_ = std::move(keys);
    restricted_ = true;
}

// Points pageKeys_ at the restricted keys on page `number`; false when it has none.
bool JetRowCursor::FindPageKeys(uint32_t number) {
    auto first = std::lower_bound(keys_.begin(), keys_.end(), number << 8);
    auto last = std::lower_bound(first, keys_.end(), (number + 1) << 8);
    pageKeys_ = keys_.data() + (first - keys_.begin());
    pageKeysEnd_ = keys_.data() + (last - keys_.begin());
    return first != last;
}

size_t JetPagesHolding(const std::vector<uint32_t>& keys) {
    size_t pages = 0;
    for (size_t i = 0; i < keys.size(); ++i) pages += i == 0 || (keys[i] >> 8) != (keys[i - 1] >> 8);
    return pages;
}

// The number of pages the pass will read: the table's, or those holding the restricted keys.
size_t JetRowCursor::PassPages() const { return restricted_ ? JetPagesHolding(keys_) : pages_.size(); }

// Makes page_ the next data page of the table in map order; false when none is left.
bool JetRowCursor::OpenPage() {
    while (pageIndex_ < pages_.size()) {
        const uint32_t number = pages_[pageIndex_++];
        if (restricted_ && (number > 0xFFFFFF || !FindPageKeys(number))) continue;
        page_ = {};  // lets spare_ be reused
        JetBytes page = large_ ? file_.PassPage(number, spare_) : file_.Page(number);
        if (page.U8(0) != jetpage::kDataPage || page.U32(jetpage::kOwner) != table_.page) continue;
        page_ = page;
        slotCount_ = JetRowCount(page, file_.Format());
        slot_ = -1;
        return true;
    }
    page_ = {};
    return false;
}

// Moves to the next live slot of page_. A moved row's slot holds a row pointer; the row it
// names is taken as it is (one step, so no chain can loop), at most once per scan.
bool JetRowCursor::NextOnPage() {
    while (NextSlot()) {
        // slotCount_ is the page's row count, read and checked when the page was opened.
        JetRowSlot slot = JetReadCountedSlot(page_.View(), slot_, slotCount_, file_.Format());
        if (slot.deleted) continue;
        key_ = (pages_[pageIndex_ - 1] << 8) | uint32_t(slot_);
        if (!slot.overflow) {
            row_ = std::move(slot.bytes);
            return true;
        }
        uint32_t target = slot.bytes.U32(0);
        if (!forwardedTo_.insert(target).second) JetDamaged("two rows are moved to the same place");
        row_ = JetRowAt(file_, JetRowPointer::FromU32(target));
        budget_.Spend(row_.Size());
        return true;
    }
    return false;
}

// Moves slot_ to the next slot of page_ the pass visits; false past the last.
bool JetRowCursor::NextSlot() {
    if (!restricted_) return ++slot_ < slotCount_;
    if (pageKeys_ == pageKeysEnd_) return false;
    slot_ = int(*pageKeys_++ & 0xFF);
    return slot_ < slotCount_;
}

bool JetRowCursor::Next() {
    if (!started_) {
        started_ = true;
        pages_ = JetReadUsageMap(file_, table_.usageMap);
        large_ = file_.LargePass(PassPages());
        if (!OpenPage()) return false;
    }
    while (!page_.Empty()) {
        if (NextOnPage()) return true;
        OpenPage();
    }
    row_ = {};
    return false;
}

void JetScanRows(const JetFile& file, const JetTableDef& table, JetReadBudget& budget,
                 const std::function<void(JetBytes)>& row) {
    JetRowCursor cursor(file, table, budget);
    while (cursor.Next()) row(cursor.Row());
}

void JetScanRows(const JetFile& file, const JetTableDef& table, const std::function<void(JetBytes)>& row) {
    JetReadBudget budget(file);
    JetScanRows(file, table, budget, row);
}

}  // namespace tv
