// TDataSet: moving the current row. Every move first leaves the current row in browse mode
// (CheckBrowseMode): a failed post raises and nothing moves.
#include "data/DB.h"

#include <algorithm>

namespace tv {

// Makes row `target` (clamped) current after a move of `requested` rows counted from row
// `origin`; sets the Bof/Eof marks and tells the views how far it moved.
int TDataSet::MoveTo(int target, int requested, int origin) {
    const int count = RecordCount();
    current_ = count == 0 ? -1 : std::clamp(target, 0, count - 1);
    const int moved = count == 0 ? 0 : current_ - origin;
    bof_ = count == 0 || (requested < 0 && moved > requested);
    eof_ = count == 0 || (requested > 0 && moved < requested);
    if (moved != 0) DataEvent(TDataEvent::deDataSetScroll, moved);
    return moved;
}

void TDataSet::First() {
    CheckBrowseMode();
    MoveTo(0, 0, current_);
    bof_ = true;
}

void TDataSet::Last() {
    CheckBrowseMode();
    MoveTo(RecordCount() - 1, 0, current_);
    eof_ = true;
}

// Counts from where the current row stands on screen: when leaving it makes a new row
// without changes vanish, the row above it is one up and the row below it one down.
int TDataSet::MoveBy(int distance) {
    const int from = current_;
    const int before = RecordCount();
    CheckBrowseMode();
    if (distance == 0) return 0;
    const int below = RecordCount() < before && distance > 0 ? 1 : 0;
    return MoveTo(from + distance - below, distance, from - below);
}

void TDataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    MoveTo(recNo - 1, 0, current_);
}

void TDataSet::ClampCurrent() {
    const int count = RecordCount();
    current_ = count == 0 ? -1 : std::clamp(current_, 0, count - 1);
    bof_ = eof_ = count == 0;
}

}  // namespace tv
