/*
 * Carries Qt events from the scroll area and its viewport to the TDBGrid set through SetGrid. The
 * view's own events enter at event, the viewport's at viewportEvent; both run their dispatch
 * inside Guarded, and Qt's base class then calls the virtual handlers further down, so what those
 * raise is still caught there. Handlers test grid_ first, because the view can outlive its grid.
 */
#include "vcl/GridView.h"

#include "vcl/DBGrids.h"
#include "vcl/EventErrors.h"
#include "vcl/GridAccessible.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace tv {

// The event that carries an error caught inside Qt's own code back to the grid.
QEvent::Type GridRethrowEvent() {
    // registerEventType hands out a new number at each call, so the static keeps the posted and
    // the compared type equal.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

GridView::GridView() {
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // TDBGrid::Paint fills the dirty area itself.
    viewport()->setAutoFillBackground(false);
    // Without tracking, Qt reports moves only while a button is down, and MouseMove could not show
    // the sizing cursor over a title edge.
    viewport()->setMouseTracking(true);
    // Keys typed into a cell go through the input method from the first one on: its events
    // open the editor (TDBGrid::InputMethod).
    setAttribute(Qt::WA_InputMethodEnabled, true);
}

QVariant GridView::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (!grid_) return QAbstractScrollArea::inputMethodQuery(query);
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return int(Qt::ImhNone);
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
        if (!grid_->SelectedColumn()) return QRect();
        // With the data set closed, row -1 makes CellRect answer with the blank row just below the
        // titles.
        const int row = grid_->DataActive() ? grid_->DataSet()->CurrentRow() : -1;
        const QRect cell = grid_->CellRect(row, grid_->SelectedIndex());
        // CellRect counts from the viewport's corner, while Qt expects the view's coordinates,
        // which include the frame.
        return QRect(viewport()->mapTo(this, cell.topLeft()), cell.size());
    }
    // The view holds no text of its own, so the input method sees an empty text with the cursor at
    // 0.
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor: return QString();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: return 0;
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void GridView::inputMethodEvent(QInputMethodEvent* e) {
    if (grid_) grid_->InputMethod(e);
}

// Every event of the view and of its viewport passes here or through viewportEvent; what the
// grid's code raises goes to the error report, never through Qt's dispatch.
bool GridView::event(QEvent* e) {
    // Stays true when the dispatch raises, so Qt does not offer the failed event to the parent
    // widget.
    bool handled = true;
    Guarded([&] { handled = Dispatch(e); });
    return handled;
}

bool GridView::viewportEvent(QEvent* e) {
    bool handled = true;
    Guarded([&] { handled = DispatchViewport(e); });
    return handled;
}

bool GridView::Dispatch(QEvent* e) {
    if (grid_ && e->type() == kCancelModeEvent) {
        grid_->CancelMode();
        return true;
    }
    if (grid_ && e->type() == GridRethrowEvent()) {
        grid_->RethrowPending();
        return true;
    }
    if (e->type() == QEvent::KeyPress) {
        // Tab goes to keyPressEvent without QWidget's focus chain.
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool GridView::DispatchViewport(QEvent* e) {
    if (grid_ && e->type() == kCancelModeEvent) {
        grid_->CancelMode();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void GridView::paintEvent(QPaintEvent* e) {
    if (!grid_) return;
    QPainter p(viewport());
    grid_->Paint(p, e->rect());
}

void GridView::mousePressEvent(QMouseEvent* e) {
    if (grid_) grid_->MousePress(e, false);
}

void GridView::mouseDoubleClickEvent(QMouseEvent* e) {
    // The flag makes MousePress take the mouse but leave row, column and editor opening alone on a
    // left button's second press.
    if (grid_) grid_->MousePress(e, true);
}

void GridView::mouseMoveEvent(QMouseEvent* e) {
    if (grid_) grid_->MouseMove(e);
}

void GridView::mouseReleaseEvent(QMouseEvent* e) {
    if (grid_) grid_->MouseRelease(e);
}

void GridView::wheelEvent(QWheelEvent* e) {
    if (grid_) grid_->Wheel(e);
}

void GridView::keyPressEvent(QKeyEvent* e) {
    if (grid_) grid_->KeyPress(e);
}

void GridView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // PaintCell highlights the current cell only while the grid has the focus.
    viewport()->update();
    if (grid_) GridAccessCurrentChanged(grid_);
}

void GridView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
    if (grid_) grid_->FocusLeaving(e);
    // Tested again, so a SetGrid(nullptr) during FocusLeaving is respected.
    if (grid_) GridAccessCurrentChanged(grid_);
}

void GridView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    if (grid_) grid_->Resized();
}

}  // namespace tv
