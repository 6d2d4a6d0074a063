// TDataSet: moving the current row. Every move first leaves the current row in browse mode
// (CheckBrowseMode): a failed post raises and nothing moves.
#include "data/DB.h"

#include <algorithm>

namespace tv {

// Sets the current row and the Bof/Eof marks, and tells the views how far it moved.
int TDataSet::MoveTo(int target, int requested) {
    const int count = RecordCount();
    const int old = current_;
    current_ = count == 0 ? -1 : std::clamp(target, 0, count - 1);
    const int moved = count == 0 ? 0 : current_ - old;
    bof_ = count == 0 || (requested < 0 && moved > requested) || (requested == 0 && current_ == 0);
    eof_ = count == 0 || (requested > 0 && moved < requested);
    if (moved != 0) DataEvent(TDataEvent::deDataSetScroll, moved);
    return moved;
}

void TDataSet::First() {
    CheckBrowseMode();
    MoveTo(0, 0);
    bof_ = true;
}

void TDataSet::Last() {
    CheckBrowseMode();
    MoveTo(RecordCount() - 1, 0);
    bof_ = RecordCount() == 0;
    eof_ = true;
}

int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    if (distance == 0) return 0;
    return MoveTo(current_ + distance, distance);
}

void TDataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    const int target = std::clamp(recNo - 1, 0, std::max(0, RecordCount() - 1));
    MoveTo(target, target - current_);
}

void TDataSet::ClampCurrent() {
    const int count = RecordCount();
    current_ = count == 0 ? -1 : std::clamp(current_, 0, count - 1);
    bof_ = eof_ = count == 0;
}

}  // namespace tv
