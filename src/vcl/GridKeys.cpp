// TDBGrid keys: moving between rows and columns, the in-place editor's keys, inserting and
// deleting. Every key that moves between rows first puts the editor's text into the row; the
// data set's move then posts a row with changes and cancels one without.
#include "vcl/DBGrids.h"
#include "vcl/GridView.h"
#include "vcl/TypedKey.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

namespace tv {

namespace {

// The delete confirmation, centred on the screen.
class ConfirmBox : public QMessageBox {
public:
    ConfirmBox()
        : QMessageBox(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Delete record?"),
                      QMessageBox::Ok | QMessageBox::Cancel) {
        setTextFormat(Qt::PlainText);
        setDefaultButton(QMessageBox::Ok);
        setEscapeButton(QMessageBox::Cancel);
        button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
        button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
        setWindowModality(Qt::ApplicationModal);
    }

protected:
    void showEvent(QShowEvent* e) override {
        QMessageBox::showEvent(e);
        if (QScreen* s = screen()) move(s->geometry().center() - rect().center());
    }
};

// The modifiers of a key press, the keypad's aside.
Qt::KeyboardModifiers Modifiers(const QKeyEvent* e) { return e->modifiers() & ~Qt::KeypadModifier; }

bool IsEnter(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

// Ctrl+C and Ctrl+Insert, and whatever else the desktop binds to copying.
bool IsCopyKey(const QKeyEvent* e) {
    const bool ctrl = Modifiers(e) == Qt::ControlModifier;
    return e->matches(QKeySequence::Copy) || (ctrl && (e->key() == Qt::Key_C || e->key() == Qt::Key_Insert));
}

bool IsTab(const QKeyEvent* e) { return e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab; }

}  // namespace

// The keys that work whether or not the data set is open: Ctrl+Tab and Ctrl+Shift+Tab leave
// the grid, Ctrl+Enter runs OnCellClick where the grid has one (else it is Enter), Ctrl+C and
// Ctrl+Insert copy the current cell (the editor, while open, copies its own selection).
void TDBGrid::KeyPress(QKeyEvent* e) {
    if (IsTab(e) && (Modifiers(e) & Qt::ControlModifier)) {
        LeaveGrid(e->key() == Qt::Key_Tab && !(Modifiers(e) & Qt::ShiftModifier));
        return;
    }
    if (IsEnter(e) && Modifiers(e) == Qt::ControlModifier && onCellClick_) {
        ListKey();
        return;
    }
    if (!EditorOpen() && IsCopyKey(e)) {
        CopyCell();
        return;
    }
    if (!DataActive()) {
        // Only a typed character acts: it opens an empty editor and is refused.
        if (IsTypedPrintable(e)) {
            OpenEditor(true);
            QApplication::beep();
        } else if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            CloseEditor();
        }
        return;
    }
    if (NavigationKey(e)) return;
    EditingKey(e);
}

// The keys that move between rows and columns.
bool TDBGrid::NavigationKey(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    TDataSet* ds = DataSet();
    const int lastInView = std::min(topRow_ + VisibleRowCount(), ds->RecordCount()) - 1;
    int visibleColumns = 0;
    for (int i = 0; i < columns_.Count(); ++i) visibleColumns += columns_.Items(i)->Visible() ? 1 : 0;
    const bool oneColumn = visibleColumns <= 1;
    switch (e->key()) {
    case Qt::Key_Up: ctrl ? MoveToRow(topRow_) : MoveRows(-1); return true;
    case Qt::Key_Down: ctrl ? MoveToRow(lastInView) : MoveDown(); return true;
    case Qt::Key_PageUp: ctrl ? MoveToRow(topRow_) : MoveRows(-VisibleRowCount()); return true;
    case Qt::Key_PageDown: ctrl ? MoveToRow(lastInView) : MoveRows(VisibleRowCount()); return true;
    case Qt::Key_Home: ctrl || oneColumn ? MoveToFirst() : MoveColumn(-columns_.Count()); return true;
    case Qt::Key_End: ctrl || oneColumn ? MoveToLast() : MoveColumn(columns_.Count()); return true;
    case Qt::Key_Left: MoveColumn(ctrl ? -columns_.Count() : -1); return true;
    case Qt::Key_Right: MoveColumn(ctrl ? columns_.Count() : 1); return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!(e->modifiers() & Qt::AltModifier)) TabKey(e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier));
        return true;
    default: return CommandKey(e);
    }
}

// Enter, F2, Esc, Insert and Ctrl+Delete.
bool TDBGrid::CommandKey(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (EditorOpen()) {
            UpdateEditorData();
            CloseEditor();
        } else {
            OpenEditor(true);
        }
        return true;
    case Qt::Key_F2: OpenEditor(false); return true;
    case Qt::Key_Escape: Escape(); return true;
    case Qt::Key_Insert:
        if (e->modifiers() != Qt::NoModifier) return false;
        InsertRow();
        return true;
    case Qt::Key_Delete:
        if (!(e->modifiers() & Qt::ControlModifier)) return false;
        DeleteRow();
        return true;
    default: return false;
    }
}

// A typed character opens the editor over the current cell and replaces its selected text.
bool TDBGrid::EditingKey(QKeyEvent* e) {
    if (!IsTypedPrintable(e)) return false;
    if (!EditorOpen()) OpenEditor(true);
    editor_->Deliver(e);
    return true;
}

// The editor's text goes into the row first; a text the field refuses raises and keeps the
// focus here. The window then moves the focus as Tab does between its other controls, so the
// grid's leaving (FocusLeaving) runs as for a click elsewhere.
void TDBGrid::LeaveGrid(bool forward) {
    UpdateEditorData();
    CloseEditor();
    QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    QCoreApplication::sendEvent(view_->window(), &tab);
}

// What a click on the current cell's row would run, without a mouse. The editor's text goes
// into the row first, as a press elsewhere in the grid puts it there.
void TDBGrid::ListKey() {
    if (EditorOpen()) {
        UpdateEditorData();
        CloseEditor();
    }
    onCellClick_(SelectedColumn());
}

void TDBGrid::PrepareRowMove() {
    if (!EditorOpen()) return;
    UpdateEditorData();
    CloseEditor();
}

void TDBGrid::MoveRows(int distance) {
    PrepareRowMove();
    DataSet()->MoveBy(distance);
}

// Down: the next row; on the last row a new row is appended, except that a new row without
// changes at the end stays as it is.
void TDBGrid::MoveDown() {
    PrepareRowMove();
    TDataSet* ds = DataSet();
    const bool last = ds->CurrentRow() >= ds->RecordCount() - 1;
    if (last && ds->State() == TDataSetState::dsInsert && !ds->Modified()) return;
    if (!last) {
        ds->MoveBy(1);
        return;
    }
    ds->CheckBrowseMode();
    if (CanInsert() && ds->CurrentRow() >= ds->RecordCount() - 1) ds->Append();
}

// Makes the row shown at `row` current. Leaving a new row without changes makes it vanish
// first, so a row shown below it then stands one place higher.
void TDBGrid::MoveToRow(int row) {
    PrepareRowMove();
    TDataSet* ds = DataSet();
    const int from = ds->CurrentRow();
    const int before = ds->RecordCount();
    ds->CheckBrowseMode();
    if (ds->RecordCount() < before && row > from) --row;
    ds->SetRecNo(row + 1);
}

void TDBGrid::MoveToFirst() {
    PrepareRowMove();
    DataSet()->First();
}

void TDBGrid::MoveToLast() {
    PrepareRowMove();
    DataSet()->Last();
}

// Moves the current column by delta visible columns, stopping at the first and the last.
void TDBGrid::MoveColumn(int delta) {
    int target = selected_;
    const int step = delta < 0 ? -1 : 1;
    for (int i = selected_ + step, left = std::abs(delta); i >= 0 && i < columns_.Count() && left > 0; i += step) {
        if (!columns_.Items(i)->Visible()) continue;
        target = i;
        --left;
    }
    if (target == selected_) return;
    PrepareRowMove();
    SetSelectedIndex(target);
}

// A column takes input when its field is present, not read-only and not computed.
bool TDBGrid::TakesInput(int col) const {
    const TColumn* c = columns_.Items(col);
    if (!c->Visible()) return false;
    const TField* f = c->Field();
    return f && !f->ReadOnly();
}

// Tab: the next column that takes input, wrapping to the first of the next row (appending
// past the last row); Shift+Tab the other way. Where no column takes input, every visible
// column is visited, so a grid of one column moves between rows.
void TDBGrid::TabKey(bool forward) {
    const int n = columns_.Count();
    if (n == 0) return;
    bool any = false;
    for (int i = 0; i < n; ++i) any = any || TakesInput(i);
    auto target = [&](int i) { return any ? TakesInput(i) : columns_.Items(i)->Visible(); };
    const int step = forward ? 1 : -1;
    for (int i = selected_ + step; i >= 0 && i < n; i += step)
        if (target(i)) {
            PrepareRowMove();
            SetSelectedIndex(i);
            return;
        }
    int wrap = forward ? 0 : n - 1;
    while (wrap >= 0 && wrap < n && !target(wrap)) wrap += step;
    if (forward) MoveDown();
    else MoveRows(-1);
    if (wrap >= 0 && wrap < n) SetSelectedIndex(wrap);
}

bool TDBGrid::CanInsert() const { return DataActive() && DataSet()->CanModify(); }

void TDBGrid::InsertRow() {
    if (!CanInsert()) return;
    PrepareRowMove();
    DataSet()->Insert();
}

// Ctrl+Delete: asks, then deletes the current row (a new row only vanishes). The editor's
// text is dropped with the row once it is deleted, and kept on "Cancel" and when the engine
// refuses the deletion.
void TDBGrid::DeleteRow() {
    TDataSet* ds = DataSet();
    if (!DataActive() || ds->IsEmpty() || !ds->CanModify()) return;
    ConfirmBox box;
    if (box.exec() != QMessageBox::Ok) return;
    ds->Delete();
    CloseEditor();
}

// Esc: first discards the editor's text not yet in the row; then drops the row's changes.
void TDBGrid::Escape() {
    if (EditorOpen() && editorModified_) {
        editorModified_ = false;
        CloseEditor();
        view_->viewport()->update();
        return;
    }
    CloseEditor();
    TDataSet* ds = DataSet();
    if (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert) ds->Cancel();
}

}  // namespace tv
