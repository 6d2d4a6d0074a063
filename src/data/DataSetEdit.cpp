// TDataSet: changing rows. A change is kept as the changed cells of the current row until it
// is posted; posting writes it through InternalPost at once. Every failure leaves the state,
// the current row and the pending change exactly as they were.
#include "data/DB.h"

#include "data/engine/Snapshot.h"

namespace tv {

bool TDataSet::CanModify() const { return snapshot_ && snapshot_->CanModify(); }

bool TDataSet::Modified() const { return Editing() && !pending_.empty(); }

bool TDataSet::FieldChanged(int col) const { return Editing() && PendingValue(col) != nullptr; }

void TDataSet::CheckCanModify() const {
    CheckActive();
    if (!CanModify()) DatabaseError(QStringLiteral("Cannot modify a read-only dataset"), this);
}

void TDataSet::CheckEditing() const {
    if (!Editing()) DatabaseError(QStringLiteral("Dataset not in edit or insert mode"), this);
}

// Browsing → editing; an empty data set inserts instead. Raises when closed or read-only.
void TDataSet::Edit() {
    CheckActive();
    if (Editing()) return;
    CheckCanModify();
    if (IsEmpty()) {
        Insert();
        return;
    }
    SetState(TDataSetState::dsEdit);
}

// A new blank row before the current one, after posting or cancelling the current row.
void TDataSet::Insert() {
    CheckCanModify();
    CheckBrowseMode();
    BeginNewRow(current_ < 0 ? 0 : current_);
}

// A new blank row after the last one, after posting or cancelling the current row.
void TDataSet::Append() {
    CheckCanModify();
    CheckBrowseMode();
    BeginNewRow(snapshot_->RowCount());
    eof_ = true;
}

void TDataSet::BeginNewRow(int at) {
    pending_.clear();
    insertedAt_ = at;
    current_ = at;
    bof_ = eof_ = false;
    SetState(TDataSetState::dsInsert);
    DataEvent(TDataEvent::deDataSetChange);
}

// Views first put their text into the row; a row without changes is cancelled. Raises what
// the views or InternalPost raise, leaving everything as it was.
void TDataSet::Post() {
    CheckActive();
    CheckEditing();
    UpdateRecord();
    if (!Modified()) {
        Cancel();
        return;
    }
    const bool inserting = state_ == TDataSetState::dsInsert;
    InternalPost(*snapshot_, inserting ? insertedAt_ : current_, inserting, pending_);
    pending_.clear();
    insertedAt_ = -1;
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange);
}

// Drops the pending change; a new row vanishes and the row after it (or the last) is current.
void TDataSet::Cancel() {
    if (!Editing()) return;
    pending_.clear();
    if (insertedAt_ >= 0) {
        insertedAt_ = -1;
        ClampCurrent();
    }
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange);
}

// Deletes the current row through InternalDelete, together with any pending change; a new
// row only vanishes. The row after becomes current, or the one before when the last went.
void TDataSet::Delete() {
    CheckActive();
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (IsEmpty()) DatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"), this);
    CheckCanModify();
    InternalDelete(*snapshot_, current_);
    pending_.clear();
    ClampCurrent();
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange);
}

// What every move does first: tells the views the row is being left, puts their text into
// it, then posts a row with changes and cancels one without.
void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(TDataEvent::deCheckBrowseMode);
    if (Editing()) Post();
}

// Asks the views to put the text they still hold into the row. Not re-entered.
void TDataSet::UpdateRecord() {
    if (!Editing() || updatingRecord_) return;
    updatingRecord_ = true;
    try {
        DataEvent(TDataEvent::deUpdateRecord);
    } catch (...) {
        updatingRecord_ = false;
        throw;
    }
    updatingRecord_ = false;
}

// Sets one cell of the current row, starting editing when browsing (which inserts on an
// empty data set). Raises when closed or read-only, or for a column the result lacks.
void TDataSet::SetFieldValue(int col, const QVariant& v) {
    CheckActive();
    if (col < 0 || col >= FieldCount()) DatabaseError(QStringLiteral("Field index out of range"), this);
    if (!Editing()) Edit();
    bool found = false;
    for (auto& [c, value] : pending_)
        if (c == col) {
            value = v;
            found = true;
        }
    if (!found) pending_.emplace_back(col, v);
    DataEvent(TDataEvent::deFieldChange, intptr_t(fields_[col].get()));
}

}  // namespace tv
