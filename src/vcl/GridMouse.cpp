// TDBGrid mouse gestures.
//
// A press first takes the focus; without it nothing else happens. A press on a data row
// (cell or indicator) makes that row current, for every button, except the second press of
// a left double click. A left press on the current cell opens the in-place editor. A left
// press on the title row starts sizing at a column's right edge and a column drag elsewhere.
// A left press holds the mouse until its release; the release runs OnCellClick when the press
// started no sizing, the release point is not inside the open editor, and it lies on a data
// cell. The grid's own state is settled before OnCellClick runs, since an error it raises
// leaves through the event handler.
#include "vcl/DBGrids.h"
#include "vcl/EventErrors.h"
#include "vcl/GridView.h"
#include "vcl/GridAccessible.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace tv {

// A press that moved the focus away from a view whose text was refused does nothing. A press
// in a window that is not active (another program's window was, or a box just closed) makes it
// active at once, as the desktop is about to: the focus moves now, with the view that had it
// putting its text into the row first, so the press lands on the cell that was pressed.
bool TDBGrid::AcquireFocus() {
    if (FocusKept()) return false;
    QWidget* window = view_->window();
    if (!window->isActiveWindow()) QApplication::setActiveWindow(window);
    if (FocusKept()) return false;
    if (!Focused()) view_->setFocus(Qt::MouseFocusReason);
    return Focused();
}

void TDBGrid::MousePress(QMouseEvent* e, bool doubleClick) {
    doubleClick = doubleClick || (e->flags() & Qt::MouseEventCreatedDoubleClick);
    if (!AcquireFocus()) return;
    const Qt::MouseButton button = e->button();
    const GridHit hit = HitTest(e->position().toPoint());
    // A press elsewhere in the grid puts the editor's text into the row.
    if (EditorOpen()) {
        UpdateEditorData();
        CloseEditor();
    }
    if (button == Qt::LeftButton) {
        drag_ = Drag::Pressed;
        view_->viewport()->grabMouse();
        grabbed_ = true;
        if (doubleClick) return;
    }
    try {
        if (hit.area == GridArea::Indicator || hit.area == GridArea::Cell) PressOnRow(hit, button);
        else if (button == Qt::LeftButton && (hit.area == GridArea::Title || hit.area == GridArea::TitleEdge))
            PressOnTitle(hit);
    } catch (...) {
        EndMouseState();
        throw;
    }
}

// Moves to the pressed row (posting first); a left press on the current cell opens the editor.
void TDBGrid::PressOnRow(const GridHit& hit, Qt::MouseButton button) {
    if (!DataActive()) return;
    const bool onCell = hit.area == GridArea::Cell;
    const bool wasCurrent = hit.row < 0 || hit.row == DataSet()->CurrentRow();
    if (button == Qt::LeftButton && onCell && wasCurrent && hit.column == selected_) {
        OpenEditor(true);
        return;
    }
    if (!wasCurrent) MoveToRow(hit.row);
    if (onCell) SetSelectedIndex(hit.column);
}

void TDBGrid::PressOnTitle(const GridHit& hit) {
    dragColumn_ = hit.column;
    if (hit.area == GridArea::TitleEdge) {
        drag_ = Drag::Sizing;
        sizeOrigin_ = ColumnLeft(hit.column);
    } else {
        drag_ = Drag::Moving;
    }
}

void TDBGrid::MouseMove(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (drag_ == Drag::Sizing) {
        TColumn* c = columns_.Items(dragColumn_);
        const int width = std::max(1, p.x() - sizeOrigin_);
        if (width == c->Width()) return;
        if (!widthsFixed_) {
            columns_.FixWidths();
            widthsFixed_ = true;
        }
        c->SetWidth(width);
        UpdateScrollBars();
        view_->viewport()->update();
        return;
    }
    const bool edge = drag_ == Drag::None && p.y() < TitleHeight() && p.x() > IndicatorWidth() && EdgeColumnAt(p) >= 0;
    view_->viewport()->setCursor(edge || drag_ == Drag::Sizing ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TDBGrid::MouseRelease(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || drag_ == Drag::None) return;
    const QPoint p = e->position().toPoint();
    const Drag drag = drag_;
    if (drag == Drag::Moving) EndColumnDrag(p);
    const bool run = drag != Drag::Sizing && ReleaseRunsCellClick(p);
    EndMouseState();
    if (run && onCellClick_) onCellClick_(SelectedColumn());
}

// A title dropped on another column's title takes that column's place.
void TDBGrid::EndColumnDrag(QPoint p) {
    const GridHit hit = HitTest(p);
    if (hit.area != GridArea::Title && hit.area != GridArea::TitleEdge) return;
    if (hit.column < 0 || hit.column == dragColumn_) return;
    const TColumn* selected = SelectedColumn();
    columns_.Move(dragColumn_, hit.column);
    for (int i = 0; i < columns_.Count(); ++i)
        if (columns_.Items(i) == selected) selected_ = i;
    UpdateScrollBars();
    view_->viewport()->update();
    GridAccessReset(this);
}

bool TDBGrid::ReleaseRunsCellClick(QPoint p) const {
    if (EditorOpen() && editor_->geometry().contains(p)) return false;
    return HitTest(p).area == GridArea::Cell;
}

void TDBGrid::EndMouseState() {
    drag_ = Drag::None;
    dragColumn_ = -1;
    if (grabbed_) view_->viewport()->releaseMouse();
    grabbed_ = false;
    view_->viewport()->unsetCursor();
}

// Before an error report opens: a press, sizing or column drag in progress ends.
void TDBGrid::CancelMode() {
    EndMouseState();
    view_->viewport()->update();
}

// The wheel moves the current row, one row per notch; it never runs OnCellClick.
void TDBGrid::Wheel(QWheelEvent* e) {
    e->accept();
    if (!DataActive()) return;
    const int delta = e->angleDelta().y();
    if (delta == 0) return;
    const int steps = std::max(1, std::abs(delta) / 120);
    MoveRows(delta > 0 ? -steps : steps);
}

}  // namespace tv
