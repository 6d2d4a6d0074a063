// TDataLink and TFieldDataLink: a view's end of a data source.
#include "data/DB.h"

namespace tv {

TDataLink::TDataLink(bool visual) : visual_(visual) {}

TDataLink::~TDataLink() {
    if (source_) source_->RemoveLink(this);
}

// Joins another data source; the view learns the new state at once.
void TDataLink::SetDataSource(TDataSource* ds) {
    if (ds == source_) return;
    if (source_) source_->RemoveLink(this);
    source_ = ds;
    if (source_) source_->AddLink(this);
    UpdateState();
}

TDataSet* TDataLink::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

bool TDataLink::Edit() {
    if (source_ && !editing_) source_->Edit();
    return editing_;
}

// Calls UpdateData once; the field changes it makes are not reported back to this link.
void TDataLink::UpdateRecord() {
    if (updating_) return;
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
    switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
        if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
        break;
    case TDataEvent::deDataSetChange: DataSetChanged(); break;
    case TDataEvent::deDataSetScroll: DataSetScrolled(int(info)); break;
    case TDataEvent::deLayoutChange: LayoutChanged(); break;
    case TDataEvent::deUpdateRecord: UpdateRecord(); break;
    case TDataEvent::deUpdateState: UpdateState(); break;
    case TDataEvent::deCheckBrowseMode: CheckBrowseMode(); break;
    }
}

// Active first, then Editing, each told only when it changes.
void TDataLink::UpdateState() {
    TDataSet* ds = DataSet();
    const bool active = ds && ds->Active();
    if (active != active_) {
        active_ = active;
        ActiveChanged();
    }
    const bool editing = active && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
    if (editing != editing_) {
        editing_ = editing;
        EditingChanged();
    }
}

TFieldDataLink::TFieldDataLink() : TDataLink(true) {}

void TFieldDataLink::SetFieldName(const QString& name) {
    if (name == fieldName_) return;
    fieldName_ = name;
    UpdateField();
}

bool TFieldDataLink::CanModify() const { return field_ && field_->CanModify(); }

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::ActiveChanged() {
    UpdateField();
    modified_ = false;
    if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::DataSetChanged() { RecordChanged(nullptr); }

// Any change of the row as a whole, or of this link's field, refreshes the view.
void TFieldDataLink::RecordChanged(TField* field) {
    if (field && field != field_) return;
    modified_ = false;
    if (OnDataChange) OnDataChange();
}

// Puts the view's text into the field when it differs; a failure keeps it marked modified.
void TFieldDataLink::UpdateData() {
    if (!modified_) return;
    if (field_ && OnUpdateData) OnUpdateData();
    modified_ = false;
}

// Finds the field by name in the open data set; a change of field refreshes the view.
void TFieldDataLink::UpdateField() {
    TDataSet* ds = DataSet();
    TField* f = Active() && ds && !fieldName_.isEmpty() ? ds->FindField(fieldName_) : nullptr;
    if (f == field_) return;
    field_ = f;
    EditingChanged();
    RecordChanged(nullptr);
}

}  // namespace tv
