// Walking a table's rows in stored order: the pages of its usage map that are data pages of
// this table, then each page's row slots in order, skipping deleted rows and following the
// pointer of a row that was moved to an overflow page.
//
// A row is known by its home row pointer, (page << 8) | slot of the slot the scan found it
// in: the place index entries and forwarding pointers name, not the place it was moved to.
//
// What a file can make one scan spend is bounded by the file: each moved row's bytes are
// spent from a JetReadBudget (the one the row decoder spends long values from), and a row
// that two slots forward to is damage, so no row is read twice however the slots point.
//
// A pass over more of the table's pages than the page cache keeps well reads them past the
// cache (JetFile::LargePass), one buffer reused from page to page.
#pragma once

#include "data/jet/format/JetTableDef.h"

#include <functional>
#include <unordered_set>

namespace tv {

// The bytes one reading of a table may take beyond the table's own pages: long values and
// moved rows, at most the size of the file, as in a sound file where each belongs to one row.
class JetReadBudget {
public:
    explicit JetReadBudget(const JetFile& file) : left_(uint64_t(file.PageCount()) * file.PageSize()) {}
    // Takes `bytes` from the budget. Raises EJetError "damaged file" when it has not enough.
    void Spend(uint64_t bytes) {
        if (bytes > left_) JetDamaged("the long values and moved rows of a table add up to more than the file holds");
        left_ -= bytes;
    }

private:
    uint64_t left_;
};

// One pass over the live rows of a table. Start with Next(); each true result makes Row()
// and Key() those of the next live row. Row() is valid until the next call of Next() (it
// may be a view into the page the cursor holds); keep a copy of it to use it longer.
class JetRowCursor {
public:
    // `budget` (kept by the caller for the cursor's life) pays for moved rows.
    JetRowCursor(const JetFile& file, const JetTableDef& table, JetReadBudget& budget);
    // Moves to the next live row; false at the end. Raises EJetError when the usage map, a
    // page's slot table or a forwarding pointer is damaged, or a row is reached twice.
    bool Next();
    // Before the first Next(): visits only the rows whose home row pointers are in `keys`
    // (any order, repeats allowed), still in stored order, with the same checks; the pages
    // holding none of them are not read.
    void RestrictTo(std::vector<uint32_t> keys);
    JetBytes Row() const { return row_; }
    uint32_t Key() const { return key_; }

private:
    bool NextOnPage();
    bool OpenPage();
    bool NextSlot();
    bool FindPageKeys(uint32_t number);
    size_t PassPages() const;

    const JetFile& file_;
    const JetTableDef& table_;
    JetReadBudget& budget_;
    std::vector<uint32_t> pages_;
    size_t pageIndex_ = 0;
    bool started_ = false;
    JetBytes page_;
    bool large_ = false;  // the pass reads its pages past the cache, into spare_
    QByteArray spare_;
    int slot_ = -1, slotCount_ = 0;
    JetBytes row_;
    uint32_t key_ = 0;
    std::unordered_set<uint32_t> forwardedTo_;
    bool restricted_ = false;
    std::vector<uint32_t> keys_;          // sorted, without repeats, when restricted_
    const uint32_t* pageKeys_ = nullptr;  // the restricted keys of page_, to pageKeysEnd_
    const uint32_t* pageKeysEnd_ = nullptr;
};

// The number of pages holding the rows whose home row pointers are `keys` (ascending).
size_t JetPagesHolding(const std::vector<uint32_t>& keys);

// Calls `row` with the bytes of every live row of `table`, spending from `budget`. Raises
// EJetError as JetRowCursor::Next does; rows before the damage have been delivered by then.
void JetScanRows(const JetFile& file, const JetTableDef& table, JetReadBudget& budget,
                 const std::function<void(JetBytes)>& row);
// The same with a budget of its own.
void JetScanRows(const JetFile& file, const JetTableDef& table, const std::function<void(JetBytes)>& row);

}  // namespace tv
