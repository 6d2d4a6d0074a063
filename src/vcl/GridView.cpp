/*
 * Connects Qt's event delivery to a TDBGrid, which does the painting and reacts to keys and mouse.
 * An event is first offered to Dispatch or DispatchViewport; what they don't take goes on to the
 * Qt base class, which calls the matching handler below. The handlers share one pointer, grid_,
 * and skip the grid while it is null.
 */
#include "vcl/GridView.h"

#include "vcl/DBGrids.h"
#include "vcl/EventErrors.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace tv {

// The event that carries an error caught inside Qt's own code back to the grid.
QEvent::Type GridRethrowEvent() {
    // Registered once, on the first call, so that the sender and Dispatch compare the same number.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

GridView::GridView() {
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Without tracking, moves with no button down would not arrive, and MouseMove could not show
    // the sizing cursor over a title edge.
    viewport()->setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

// Every event of the view and of its viewport passes here or through viewportEvent; what the
// grid's code raises goes to the error report, never through Qt's dispatch.
bool GridView::event(QEvent* e) {
    // Stays true when Dispatch raises, so a failed event counts as handled.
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
    // RethrowPending runs inside event's Guarded, so what it raises here reaches the error report.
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

// Qt sends this in place of the second press; with true, a left one takes the focus and the mouse
// but leaves the row alone.
void GridView::mouseDoubleClickEvent(QMouseEvent* e) {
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

// The current cell's highlight depends on the focus, so both focus handlers repaint.
void GridView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void GridView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    // Queued before FocusLeaving, so the repaint still comes if that call raises.
    viewport()->update();
    if (grid_) grid_->FocusLeaving(e);
}

void GridView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    if (grid_) grid_->Resized();
}

}  // namespace tv
