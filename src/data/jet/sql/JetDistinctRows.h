// JetDistinctRows: the rows of a pass read ahead that repeat, exactly, a row the pass kept
// before, for a DISTINCT that lets the pass omit them (JetPassPlan::distinctRows).
//
// Two rows repeat each other when every used cell of theirs is what SQLite would be handed for
// the other: both null, the same integer, the same bits of a double, or the same bytes of a text
// or blob. Never rows equal only under a collation or by value: SQLite applies the register's
// text rule itself and keeps the first of the rows it takes as equal; since the pass keeps the
// first row of each exact repeat, in pass order, that first row is still among those it hands
// out. A double's bits set apart what SQLite might take as one value (0.0 and -0.0, two NaNs,
// two times of one second): keeping both is always allowed.
//
// Invariants:
//   1. A row with a cell that failed neither repeats nor is remembered: its failure is still met
//      by the step that asks for that cell.
//   2. What is remembered is bounded (kBudget bytes of keys and their upkeep); once it is used
//      up, no row is looked at any more and every row is kept (omitting is never required).
#pragma once

#include "data/jet/sql/JetReadAhead.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tv {

class JetDistinctRows {
public:
    static constexpr size_t kBudget = size_t(2) << 20;
    // For rows whose cell at slot i holds text or bytes (an offset and a size in the batch) where
    // holdsBytes[i], else an integer or a double's bits.
    explicit JetDistinctRows(std::vector<bool> holdsBytes, size_t budget = kBudget)
        : holdsBytes_(std::move(holdsBytes)), budget_(budget) {}

    // Whether row `row` of `batch` (its last row so far) repeats a row remembered before; if
    // not, remembers it while the budget lasts.
    bool Repeats(const JetAheadBatch& batch, size_t row);
    // Whether the budget is used up (no row is looked at any more).
    bool Full() const { return used_ >= budget_; }

private:
    std::vector<bool> holdsBytes_;
    size_t budget_, used_ = 0;
    std::unordered_set<std::string> seen_;
    std::string key_;  // the row looked at, kept between calls for its room
};

}  // namespace tv
