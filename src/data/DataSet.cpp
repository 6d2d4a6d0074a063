// TDataSet: opening, closing, fields, reading rows, moving the current row and notifications.
// Changing rows is in DataSetEdit.cpp.
#include "data/DB.h"

#include "core/Format.h"
#include "data/FieldConvert.h"
#include "data/engine/Snapshot.h"

#include <algorithm>

namespace tv {

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

// Closes without posting, then lets go of every data source still pointing here.
TDataSet::~TDataSet() {
    try {
        if (Active()) DoClose();
    } catch (...) {
        // A view failing while it goes empty must not end the program from a destructor.
    }
    const std::vector<TDataSource*> sources = sources_;
    for (TDataSource* ds : sources) ds->SetDataSet(nullptr);
}

// While loading, only notes the wish; Loaded applies it. Opening raises what InternalOpen
// raises and leaves the data set closed.
void TDataSet::SetActive(bool on) {
    if (Loading()) {
        activeNoted_ = on;
        return;
    }
    if (on == Active()) return;
    if (on) DoOpen();
    else DoClose();
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    if (activeNoted_) SetActive(true);
}

// Runs the command; on success makes one field per column, the first row current, and
// tells the views. A failure leaves the data set closed without fields.
void TDataSet::DoOpen() {
    std::unique_ptr<Snapshot> result = InternalOpen();
    if (!result) DatabaseError(QStringLiteral("CommandText does not return a result set"), this);
    snapshot_ = std::move(result);
    fields_.clear();
    for (int c = 0; c < snapshot_->ColumnCount(); ++c)
        fields_.push_back(std::make_unique<TField>(this, c, snapshot_->Columns()[c]));
    pending_.clear();
    insertedAt_ = -1;
    current_ = snapshot_->RowCount() > 0 ? 0 : -1;
    bof_ = true;
    eof_ = current_ < 0;
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deLayoutChange);
    DataEvent(TDataEvent::deDataSetChange);
}

// Drops any pending change, tells the views, then releases the fields and the result. The
// fields outlive the notifications, so a view may still hold one while it goes empty.
void TDataSet::DoClose() {
    std::unique_ptr<Snapshot> result = std::move(snapshot_);
    std::vector<std::unique_ptr<TField>> fields = std::move(fields_);
    fields_.clear();
    pending_.clear();
    insertedAt_ = -1;
    current_ = -1;
    bof_ = eof_ = true;
    SetState(TDataSetState::dsInactive);
    DataEvent(TDataEvent::deLayoutChange);
}

void TDataSet::SetState(TDataSetState s) {
    if (s == state_) return;
    state_ = s;
    DataEvent(TDataEvent::deUpdateState);
}

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"), this);
}

void TDataSet::CheckActive() const {
    if (!Active()) DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"), this);
}

TField* TDataSet::FindField(const QString& name) const {
    for (const auto& f : fields_)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const {
    if (TField* f = FindField(name)) return f;
    DatabaseError(Format(QStringLiteral("Field '%s' not found"), {name}), this);
}

int TDataSet::RecordCount() const {
    if (!snapshot_) return 0;
    return snapshot_->RowCount() + (insertedAt_ >= 0 ? 1 : 0);
}

int TDataSet::SnapshotRow(int row) const {
    if (insertedAt_ < 0 || row < insertedAt_) return row;
    return row == insertedAt_ ? -1 : row - 1;
}

const QVariant* TDataSet::PendingValue(int col) const {
    for (const auto& [c, v] : pending_)
        if (c == col) return &v;
    return nullptr;
}

// Null for a row or column that does not exist and whenever the data set is closed.
QVariant TDataSet::ValueAt(int row, int col) const {
    if (!Active() || row < 0 || row >= RecordCount() || col < 0 || col >= FieldCount()) return QVariant();
    if (row == current_ && Editing())
        if (const QVariant* v = PendingValue(col)) return *v;
    const int stored = SnapshotRow(row);
    return stored < 0 ? QVariant() : snapshot_->Value(stored, col);
}

bool TDataSet::IsNullAt(int row, int col) const { return IsNullValue(ValueAt(row, col)); }

// The display text of a cell. Stored cells of plain text are read without a QVariant, and
// long values shown by their kind's name are not read at all.
QString TDataSet::TextAt(int row, int col) const {
    if (!Active() || row < 0 || row >= RecordCount() || col < 0 || col >= FieldCount()) return QString();
    const FieldKind kind = fields_[col]->DataType();
    const int stored = SnapshotRow(row);
    if (stored >= 0 && !(row == current_ && PendingValue(col))) {
        if (ShownByKindName(kind)) return KindNameText(kind, snapshot_->IsNull(stored, col));
        if (kind == FieldKind::String || kind == FieldKind::FixedChar)
            return snapshot_->IsNull(stored, col) ? QString() : snapshot_->Text(stored, col);
    }
    return DisplayTextOf(fields_[col]->Column(), ValueAt(row, col));
}

void TDataSet::AddDataSource(TDataSource* ds) {
    if (std::find(sources_.begin(), sources_.end(), ds) == sources_.end()) sources_.push_back(ds);
}

void TDataSet::RemoveDataSource(TDataSource* ds) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), ds), sources_.end());
}

// Hands the event to every data source; a source removed meanwhile is not told.
void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
    const std::vector<TDataSource*> sources = sources_;
    for (TDataSource* ds : sources)
        if (std::find(sources_.begin(), sources_.end(), ds) != sources_.end()) ds->DataEvent(event, info);
}

}  // namespace tv
