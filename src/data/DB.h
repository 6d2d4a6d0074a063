// Data sets, fields, data sources and data links.
//
// TDataSet state diagram:
//
//            Open (ok)                Edit / first accepted key
//   dsInactive ───────► dsBrowse ──────────────────────────► dsEdit
//       ▲                │  ▲  ▲                                │
//       │   Close        │  │  └──── Post (ok) / Cancel ────────┘
//       └────────────────┘  │
//       (from any state;    └──── Post (ok) / Cancel ─── dsInsert ◄── Insert / Append /
//        never posts)                                                Edit on an empty set
//
// Invariants:
//   1. Close never posts: a pending change is dropped.
//   2. Moving the current row (First, Next, Prior, Last, MoveBy, SetRecNo) first calls
//      CheckBrowseMode: a row with changes is posted, one without is cancelled. If the post
//      fails the exception goes on and the current row does not move.
//   3. A failed Post leaves the data set in dsEdit/dsInsert with its changes.
//   4. Fields are made anew at every opening, one per result column, and discarded at close.
//
// Views learn of changes through TDataSource → TDataLink::DataEvent. Non-visual links are
// told before visual ones. The events each operation sends, in order:
//   Open ............. deUpdateState, deLayoutChange, deDataSetChange
//   Close ............ deUpdateState, deLayoutChange (the fields still exist during both)
//   a move ........... deCheckBrowseMode, then what Post or Cancel sends when editing, then
//                      deDataSetScroll (info: the distance) when the current row moved
//   Edit ............. deUpdateState
//   Insert, Append ... deCheckBrowseMode (and Post/Cancel), deUpdateState, deDataSetChange
//   setting a field .. deUpdateState when editing starts, then deFieldChange (info: TField*)
//   Post ............. deUpdateRecord, then deUpdateState, deDataSetChange (a row without
//                      changes is cancelled instead)
//   Cancel, Delete ... deUpdateState, deDataSetChange
#pragma once

#include "core/Component.h"
#include "data/engine/FieldKind.h"

#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace tv {

class TDataSet;
class TDataSource;
class Snapshot;

// Raises EDatabaseError with the component's name in front ("%s: %s"); a component without a
// name gives the message alone.
[[noreturn]] void DatabaseError(const QString& message, const TComponent* component);

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum class TDataEvent {
    deFieldChange,      // info: the TField* whose value changed
    deRecordChange,     // the current row's values changed (info: TField* or null)
    deDataSetChange,    // rows changed as a whole (open, post, cancel, insert, delete)
    deDataSetScroll,    // the current row moved; info: the distance moved
    deLayoutChange,     // the fields changed (open, close)
    deUpdateRecord,     // views put text they still hold into the row (before a post)
    deUpdateState,      // the state changed
    deCheckBrowseMode,  // the data set is about to leave the current row
};

class TField {
public:
    TField(TDataSet* dataSet, int index, const ColumnInfo& column);

    TDataSet* DataSet() const { return dataSet_; }
    const QString& FieldName() const { return column_.name; }
    int Index() const { return index_; }  // 0-based column of the result
    FieldKind DataType() const { return column_.kind; }
    int Size() const { return column_.size; }
    const ColumnInfo& Column() const { return column_; }

    // Width in characters for the grid's width rule: a text field its declared length,
    // other kinds their kind's default (10 for most).
    int DisplayWidth() const;
    Qt::Alignment Alignment() const;
    // Engine-filled or reported read-only by the engine.
    bool ReadOnly() const;
    // The data set can be changed and this field is not read-only.
    bool CanModify() const;
    // Long text, long bytes: shown as "(MEMO)"/"(Memo)" in a grid, not editable in a cell.
    bool IsBlob() const;
    // Whether a typed character fits the kind (digits, sign, decimal point, ... for numbers).
    bool IsValidChar(QChar c) const;

    // --- Values of the current row (including a pending change) ---
    bool IsNull() const;
    QVariant Value() const;
    // Sets the value; starts editing through the data set if it is browsing. Raises
    // EDatabaseError when the field cannot be modified.
    void SetValue(const QVariant& v);
    QString AsString() const;
    // What a grid cell shows.
    QString DisplayText() const;
    // What the in-place editor starts with.
    QString Text() const;
    // Converts text into the kind and sets it. Empty text sets null. Raises EConvertError with
    // the kind's message ("'%s' is not a valid integer value for field '%s'", range errors,
    // dates) or EDatabaseError when the field cannot be modified.
    void SetText(const QString& text);
    // A view's edited text: as SetText, except that a text kind's text longer than its
    // declared length (one stored so by another tool and then edited) is taken whole; the
    // views keep what is typed within the length.
    void SetEditedText(const QString& text);

    // --- Values of any row, for views that show many rows (0-based row of the data set as
    // shown; the current row includes its pending change) ---
    QString DisplayTextAt(int row) const;
    QVariant ValueAt(int row) const;

private:
    TDataSet* dataSet_;
    int index_;
    ColumnInfo column_;
};

class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* owner);
    ~TDataSet() override;

    // --- Open and close ---
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    // While loading, only noted (applied in Loaded).
    void SetActive(bool on);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return state_; }

    // --- Fields ---
    const std::vector<std::unique_ptr<TField>>& Fields() const { return fields_; }
    int FieldCount() const { return int(fields_.size()); }
    TField* FindField(const QString& name) const;
    // Raises EDatabaseError "<Name>: Field '<name>' not found", also when closed.
    TField* FieldByName(const QString& name) const;

    // --- Rows ---
    // Rows as shown: the stored result plus a pending inserted row.
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    // 1-based number of the current row; 0 when there is none.
    int RecNo() const { return current_ < 0 ? 0 : current_ + 1; }
    void SetRecNo(int recNo);
    // 0-based current row, -1 when none.
    int CurrentRow() const { return current_; }
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves by distance rows, stopping at the ends; returns how far it moved.
    int MoveBy(int distance);

    // --- Changing rows ---
    // Whether rows can be changed at all (the engine's answer for this result).
    virtual bool CanModify() const;
    // The current row has changes not yet posted.
    bool Modified() const;
    void Edit();    // browsing → editing; on an empty data set: Insert
    void Insert();  // a new row before the current one
    void Append();  // a new row after the last one
    void Post();    // writes the current row's changes; a row without changes is cancelled
    void Cancel();  // drops the current row's changes; a new row vanishes
    void Delete();  // deletes the current row from the register (a new row only vanishes)
    // Posts a row with changes, cancels one without (what a move does first).
    void CheckBrowseMode();
    // Asks the views to put text they still hold into the row.
    void UpdateRecord();

    // --- For fields ---
    QVariant ValueAt(int row, int col) const;
    bool IsNullAt(int row, int col) const;
    QString TextAt(int row, int col) const;
    void SetFieldValue(int col, const QVariant& v);
    bool FieldChanged(int col) const;

    // --- Links (TDataSource registers itself) ---
    void AddDataSource(TDataSource* ds);
    void RemoveDataSource(TDataSource* ds);
    void DataEvent(TDataEvent event, intptr_t info = 0);

    void Loaded() override;

protected:
    // Runs the command and returns the whole result. Raises on failure.
    virtual std::unique_ptr<Snapshot> InternalOpen() = 0;
    // Write-back of one row; raise on failure.
    virtual void InternalPost(Snapshot& s, int row, bool inserting,
                              const std::vector<std::pair<int, QVariant>>& changes) = 0;
    virtual void InternalDelete(Snapshot& s, int row) = 0;
    // Raises "<Name>: Cannot perform this operation on an open dataset" when active.
    void CheckInactive() const;
    // Raises "<Name>: Cannot perform this operation on a closed dataset" when closed.
    void CheckActive() const;
    Snapshot* Result() const { return snapshot_.get(); }

private:
    void SetState(TDataSetState s);
    void DoOpen();
    void DoClose();
    void BeginNewRow(int at);
    // The snapshot row behind a row as shown; -1 for the pending new row.
    int SnapshotRow(int row) const;
    // The pending value of a cell of the current row, nullptr when that cell is unchanged.
    const QVariant* PendingValue(int col) const;
    // Makes row `target` (clamped) current after a move of `requested` rows from `origin`.
    int MoveTo(int target, int requested, int origin);
    // Keeps the current row inside the rows as shown after one vanished.
    void ClampCurrent();
    void CheckCanModify() const;
    void CheckEditing() const;
    bool Editing() const { return state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert; }

    TDataSetState state_ = TDataSetState::dsInactive;
    bool activeNoted_ = false;
    std::unique_ptr<Snapshot> snapshot_;
    std::vector<std::unique_ptr<TField>> fields_;
    int current_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    // The pending change of the current row: changed cells only.
    std::vector<std::pair<int, QVariant>> pending_;
    int insertedAt_ = -1;  // snapshot position of a pending new row, -1 when none
    std::vector<TDataSource*> sources_;
    bool updatingRecord_ = false;  // guards UpdateRecord against a view that posts from inside it
};

class TDataLink;

class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* ds);
    // The first accepted key in a linked view starts the change of the current row.
    bool AutoEdit() const { return autoEdit_; }
    TDataSetState State() const;
    // Starts editing when AutoEdit is on and the data set is browsing.
    void Edit();

    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);
    // Hands an event to every link, non-visual links first.
    void DataEvent(TDataEvent event, intptr_t info);

    void SetProperty(const QString& name, const TPropValue& value) override;
    void ResolveReferences(const TResolver& resolver) override;

private:
    TDataSet* dataSet_ = nullptr;
    QString dataSetName_;
    bool autoEdit_ = true;
    std::vector<TDataLink*> links_;
};

// A view's connection to a data source. Derived classes override the notifications.
class TDataLink {
public:
    explicit TDataLink(bool visual = true);
    virtual ~TDataLink();

    TDataSource* DataSource() const { return source_; }
    void SetDataSource(TDataSource* ds);
    TDataSet* DataSet() const;
    bool VisualControl() const { return visual_; }
    // The data set is open.
    bool Active() const { return active_; }
    // The data set is editing or inserting.
    bool Editing() const { return editing_; }
    // Starts editing through the data source (AutoEdit); returns Editing().
    bool Edit();
    // Asks this link to put its text into the row now (calls UpdateData once).
    void UpdateRecord();

    // Called by TDataSource; hands the event to the notification below that it concerns.
    virtual void DataEvent(TDataEvent event, intptr_t info);

protected:
    virtual void ActiveChanged() {}
    virtual void EditingChanged() {}
    virtual void DataSetChanged() {}
    virtual void DataSetScrolled(int distance) { DataSetChanged(); }
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* field) {}
    virtual void UpdateData() {}
    virtual void CheckBrowseMode() {}

private:
    void UpdateState();
    TDataSource* source_ = nullptr;
    bool visual_;
    bool active_ = false;
    bool editing_ = false;
    bool updating_ = false;
};

// A link to one field of the current row (the memo's). The field is looked up by name on
// every opening and layout change; when the data set has no such field, Field() is nullptr
// and the view raises its own "Field '%s' not found" with its name in front.
class TFieldDataLink : public TDataLink {
public:
    TFieldDataLink();

    const QString& FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name);
    // The field, once the data set is open and has it; nullptr otherwise.
    TField* Field() const { return field_; }
    // The field can be changed now or after Edit.
    bool CanModify() const;
    // The view's text differs from the field's: UpdateData will be called before a post.
    void Modified() { modified_ = true; }
    bool IsModified() const { return modified_; }
    // Drops the view's text: the view shows the field's value again.
    void Reset();

    std::function<void()> OnDataChange;     // the field's value or the current row changed
    std::function<void()> OnUpdateData;     // put the view's text into the field now
    std::function<void()> OnActiveChange;   // opened or closed
    std::function<void()> OnEditingChange;  // editing began or ended

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void DataSetChanged() override;
    void RecordChanged(TField* field) override;
    void UpdateData() override;

private:
    void UpdateField();
    QString fieldName_;
    TField* field_ = nullptr;
    bool modified_ = false;
};

}  // namespace tv
