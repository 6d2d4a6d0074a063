// TDBGrid's in-place editor.
//
// The editor opens over the current cell. A key that changes its text is taken only when the
// cell's field can be changed and is editable in a cell (else ignored without a sound); a
// typed character the field's kind refuses beeps. The first accepted change starts editing
// the row through the data link. The editor's text goes into the field on Enter, when another
// cell becomes current, on a press elsewhere in the grid, when the grid loses the focus and
// before a post; a conversion error raises and the text stays in the editor.
#include "vcl/DBGrids.h"
#include "vcl/EventErrors.h"
#include "vcl/GridDataLink.h"
#include "vcl/GridView.h"
#include "vcl/TypedKey.h"
#include "vcl/GridAccessible.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <algorithm>
#include <limits>

namespace tv {

// --- GridEditor ---

GridEditor::GridEditor(TDBGrid* grid, QWidget* parent) : QLineEdit(parent), grid_(grid) {
    setFrame(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setDragEnabled(false);
}

// Every event of the editor passes here: what the grid's code raises goes to the error
// report, never through Qt's dispatch.
bool GridEditor::event(QEvent* e) {
    bool handled = true;
    Guarded([&] {
        auto* k = e->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(e) : nullptr;
        if (grid_ && k && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)) keyPressEvent(k);
        else handled = QLineEdit::event(e);
    });
    return handled;
}

bool GridEditor::IsGridKey(const QKeyEvent* e) {
    const Qt::KeyboardModifiers m = e->modifiers() & ~Qt::KeypadModifier;
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2: return true;
    case Qt::Key_Insert: return m == Qt::NoModifier;
    case Qt::Key_Delete: return m & Qt::ControlModifier;
    default: return false;
    }
}

bool GridEditor::IsChangeKey(const QKeyEvent* e) {
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) return true;
    if (e->key() == Qt::Key_Insert && (e->modifiers() & Qt::ShiftModifier)) return true;
    static const QKeySequence::StandardKey changing[] = {
        QKeySequence::Paste,
        QKeySequence::Cut,
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfLine,
        QKeySequence::DeleteCompleteLine,
    };
    for (auto k : changing)
        if (e->matches(k)) return true;
    return IsTypedPrintable(e);
}

void GridEditor::keyPressEvent(QKeyEvent* e) {
    if (!grid_) return QLineEdit::keyPressEvent(e);
    if (IsGridKey(e)) {
        grid_->KeyPress(e);
        return;
    }
    if (IsChangeKey(e)) {
        if (!ChangesText(e)) return;
        if (e->matches(QKeySequence::Paste) || (e->key() == Qt::Key_Insert && (e->modifiers() & Qt::ShiftModifier))) {
            PasteFitting();
            return;
        }
        if (!grid_->AcceptChange(IsTypedPrintable(e) ? e->text() : QString())) return;
    } else if (e->modifiers() & kCommandModifiers) {
        // Other control keys: only the caret, selection and copy keys reach the line edit.
        if (!e->matches(QKeySequence::Copy) && !e->matches(QKeySequence::SelectAll) &&
            !(e->key() >= Qt::Key_Home && e->key() <= Qt::Key_PageDown))
            return;
    }
    QLineEdit::keyPressEvent(e);
}

// Backspace at the start and Delete at the end, with nothing selected, change nothing: they
// start no editing.
bool GridEditor::ChangesText(const QKeyEvent* e) const {
    if (hasSelectedText() || e->modifiers() & kCommandModifiers) return true;
    if (e->key() == Qt::Key_Backspace) return cursorPosition() > 0;
    if (e->key() == Qt::Key_Delete) return cursorPosition() < text().size();
    return true;
}

// Pastes as much of the clipboard's text as the declared length leaves room for.
void GridEditor::PasteFitting() {
    QString pasted = QGuiApplication::clipboard()->text();
    pasted.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    pasted.truncate(std::min(pasted.size(), grid_->EditorRoom()));
    if (pasted.isEmpty() || !grid_->AcceptChange(QString(), pasted.size())) return;
    insert(pasted);
}

void GridEditor::inputMethodEvent(QInputMethodEvent* e) {
    if (grid_ && !e->commitString().isEmpty() && !grid_->AcceptChange(e->commitString(), e->commitString().size())) {
        e->accept();
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

void GridEditor::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) return;
    QLineEdit::mousePressEvent(e);
}

void GridEditor::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) return;
    QLineEdit::mouseReleaseEvent(e);
}

void GridEditor::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (grid_) grid_->FocusLeaving(e);
}

// --- TDBGrid: the editor ---

bool TDBGrid::EditorOpen() const { return !editor_->isHidden(); }

QLineEdit* TDBGrid::Editor() const { return editor_; }

bool TDBGrid::Focused() const { return view_->hasFocus() || editor_->hasFocus(); }

QString TDBGrid::CellEditText() const {
    const TColumn* c = SelectedColumn();
    const TField* f = c ? c->Field() : nullptr;
    if (!f || DataSet()->CurrentRow() < 0) return QString();
    return f->Text();
}

bool TDBGrid::CellEditable() const {
    const TColumn* c = SelectedColumn();
    const TField* f = c && DataActive() ? c->Field() : nullptr;
    if (!f || !f->CanModify() || f->IsBlob()) return false;
    return f->DataType() != FieldKind::Bytes && f->DataType() != FieldKind::VarBytes;
}

// Opens the editor over the current cell: all text selected, or the caret at its end.
void TDBGrid::OpenEditor(bool selectAll) {
    TColumn* c = SelectedColumn();
    if (!c || !c->Visible()) return;
    ScrollColumnIntoView(selected_);
    if (!EditorOpen()) {
        editorModified_ = false;
        editor_->setText(CellEditText());
    }
    // The declared length limits what is typed (AcceptChange), never the text shown.
    editor_->setMaxLength(std::numeric_limits<int>::max());
    editor_->setAlignment(c->Alignment() | Qt::AlignVCenter);
    editor_->setFont(Font());
    editor_->show();
    PlaceEditor();
    GridAccessEditorOpening(this);
    editor_->setFocus(Qt::OtherFocusReason);
    if (selectAll) editor_->selectAll();
    else editor_->end(false);
    view_->viewport()->update();
}

// Hides the editor without putting its text into the row; the focus stays in the grid.
void TDBGrid::CloseEditor() {
    if (!EditorOpen()) return;
    if (editor_->hasFocus()) view_->setFocus(Qt::OtherFocusReason);
    editor_->hide();
    editorModified_ = false;
    view_->viewport()->update();
    GridAccessCurrentChanged(this);
}

void TDBGrid::InputMethod(QInputMethodEvent* e) {
    if (e->commitString().isEmpty() && e->preeditString().isEmpty()) return;
    if (!EditorOpen()) OpenEditor(true);
    if (EditorOpen()) QCoreApplication::sendEvent(editor_, e);
}

void TDBGrid::PlaceEditor() {
    if (!EditorOpen() || !SelectedColumn()) return;
    const bool rows = DataActive() && DataSet()->RecordCount() > 0;
    editor_->setGeometry(CellRect(rows ? DataSet()->CurrentRow() : -1, selected_));
}

// A text the user changed back to the cell's own is not put into the row: nothing of it is
// written.
void TDBGrid::UpdateEditorData() {
    if (!EditorOpen() || !editorModified_) return;
    TField* f = SelectedColumn() ? SelectedColumn()->Field() : nullptr;
    if (!f) return;
    if (editor_->text() != CellEditText()) f->SetEditedText(editor_->text());
    editorModified_ = false;
}

// The declared length of a text column; 0 for no limit.
qsizetype TDBGrid::EditorLimit() const {
    const TColumn* c = SelectedColumn();
    const TField* f = c && DataActive() ? c->Field() : nullptr;
    const bool text = f && (f->DataType() == FieldKind::String || f->DataType() == FieldKind::FixedChar);
    return text && f->Size() > 0 ? f->Size() : 0;
}

// How many characters may replace the editor's selection: the text may grow up to the declared
// length, and a stored text already longer may not grow at all.
qsizetype TDBGrid::EditorRoom() const {
    const qsizetype limit = EditorLimit();
    const qsizetype length = editor_->text().size();
    const qsizetype kept = length - editor_->selectedText().size();
    if (limit == 0) return std::numeric_limits<int>::max() - kept;
    return std::max<qsizetype>(0, std::max(limit, length) - kept);
}

bool TDBGrid::BeginChange() {
    if (!CellEditable()) return false;
    if (!link_->Editing()) link_->Edit();
    return link_->Editing();
}

bool TDBGrid::AcceptChange(const QString& typed, qsizetype inserted) {
    if (!DataActive()) {
        if (!typed.isEmpty()) QApplication::beep();
        return false;
    }
    if (!CellEditable()) return false;
    const TField* f = SelectedColumn()->Field();
    for (QChar ch : typed)
        if (!f->IsValidChar(ch)) {
            QApplication::beep();
            return false;
        }
    if (std::max(inserted, typed.size()) > EditorRoom()) {
        QApplication::beep();
        return false;
    }
    if (!BeginChange()) return false;
    editorModified_ = true;
    return true;
}

// The focus moved from the grid or its editor. Leaving the grid for another control puts the
// editor's text into the row and drops a new row without changes; a text the field refuses
// keeps the focus in the grid. A window change (a message box) is not leaving.
void TDBGrid::FocusLeaving(QFocusEvent* e) {
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    QWidget* now = QApplication::focusWidget();
    if (now == view_ || now == editor_ || now == view_->viewport()) return;
    try {
        UpdateEditorData();
    } catch (...) {
        KeepFocusAfterRefusal(editor_);
        return;
    }
    CloseEditor();
    TDataSet* ds = DataSet();
    if (DataActive() && ds->State() == TDataSetState::dsInsert && !ds->Modified()) ds->Cancel();
}

}  // namespace tv
