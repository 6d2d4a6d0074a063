// TDBGrid painting: only the rows in view are painted, each cell from its field's display
// text of that row, so a grid over a million rows paints as fast as one over a hundred.
#include "vcl/DBGrids.h"
#include "vcl/GridView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace tv {

namespace {

constexpr int kTextMargin = 2;

QColor FixedLineColor(const QWidget* w) { return w->palette().color(QPalette::Dark); }
QColor CellLineColor() { return QColor(0xC0, 0xC0, 0xC0); }

// A fixed cell (title or indicator): button face with a raised inner edge.
void PaintFixedCell(QPainter& p, const QRect& r, const QWidget* w) {
    p.fillRect(r, w->palette().color(QPalette::Button));
    p.setPen(w->palette().color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
}

// The line right of and below a cell.
void PaintLines(QPainter& p, const QRect& r, const QColor& color) {
    p.setPen(color);
    p.drawLine(r.right() + 1, r.top(), r.right() + 1, r.bottom() + 1);
    p.drawLine(r.left(), r.bottom() + 1, r.right() + 1, r.bottom() + 1);
}

void PaintText(QPainter& p, const QRect& r, const QString& text, Qt::Alignment align) {
    const QRect inner = r.adjusted(kTextMargin, 0, -kTextMargin, 0);
    p.drawText(inner, int(align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

}  // namespace

void TDBGrid::Paint(QPainter& p, const QRect& dirty) const {
    const QWidget* vp = view_->viewport();
    p.fillRect(dirty, vp->palette().color(QPalette::Base));
    PaintRows(p);
    PaintTitles(p);
}

void TDBGrid::PaintTitles(QPainter& p) const {
    const QWidget* vp = view_->viewport();
    const QRect corner = TitleRect(-1);
    PaintFixedCell(p, corner, vp);
    PaintLines(p, corner, FixedLineColor(vp));
    p.save();
    p.setClipRect(QRect(IndicatorWidth() + 1, 0, vp->width(), TitleHeight()));
    p.setFont(TitleFont());
    for (int i = 0; i < columns_.Count(); ++i) {
        const TColumn* c = columns_.Items(i);
        if (!c->Visible()) continue;
        const QRect r = TitleRect(i);
        if (r.left() > vp->width()) break;
        PaintFixedCell(p, r, vp);
        PaintLines(p, r, FixedLineColor(vp));
        p.setPen(vp->palette().color(QPalette::ButtonText));
        // A title wider than its column ends in an ellipsis.
        const QString title = p.fontMetrics().elidedText(c->Title().Caption(), Qt::ElideRight, r.width() - 2 * kTextMargin);
        PaintText(p, r, title, Qt::AlignLeft);
    }
    p.restore();
}

void TDBGrid::PaintRows(QPainter& p) const {
    const QWidget* vp = view_->viewport();
    const bool rows = DataActive() && DataSet()->RecordCount() > 0;
    const int current = DataActive() ? DataSet()->CurrentRow() : -1;
    const int shown = DisplayedRows();
    for (int k = 0; k < shown; ++k) {
        const int row = rows ? topRow_ + k : -1;
        const QRect ind = CellRect(row, -1);
        PaintFixedCell(p, ind, vp);
        PaintLines(p, ind, FixedLineColor(vp));
        PaintIndicator(p, ind, DataActive() && row == current);
    }
    p.save();
    p.setClipRect(QRect(IndicatorWidth() + 1, TitleHeight(), vp->width(), vp->height()));
    p.setFont(Font());
    for (int k = 0; k < shown; ++k) {
        const int row = rows ? topRow_ + k : -1;
        for (int i = 0; i < columns_.Count(); ++i) {
            if (!columns_.Items(i)->Visible()) continue;
            if (ColumnLeft(i) > vp->width()) break;
            PaintCell(p, row, i);
        }
    }
    p.restore();
}

// The current row's mark: a pointer while browsing, an I-beam while editing, "*" while a new
// row is entered.
void TDBGrid::PaintIndicator(QPainter& p, const QRect& r, bool current) const {
    if (!current) return;
    const QColor ink = view_->viewport()->palette().color(QPalette::ButtonText);
    const int cx = r.center().x();
    const int cy = r.center().y();
    p.save();
    p.setPen(ink);
    switch (DataSet()->State()) {
    case TDataSetState::dsEdit:
        p.drawLine(cx, cy - 4, cx, cy + 4);
        p.drawLine(cx - 2, cy - 4, cx + 2, cy - 4);
        p.drawLine(cx - 2, cy + 4, cx + 2, cy + 4);
        break;
    case TDataSetState::dsInsert:
        p.setFont(Font());
        p.drawText(r, Qt::AlignCenter, QStringLiteral("*"));
        break;
    default: {
        QPolygon arrow;
        arrow << QPoint(cx - 2, cy - 4) << QPoint(cx + 2, cy) << QPoint(cx - 2, cy + 4);
        p.setBrush(ink);
        p.drawPolygon(arrow);
        break;
    }
    }
    p.restore();
}

// One data cell: the field's display text of that row; the current cell is highlighted while
// the grid has the focus.
void TDBGrid::PaintCell(QPainter& p, int row, int col) const {
    const QWidget* vp = view_->viewport();
    const TColumn* c = columns_.Items(col);
    const QRect r = CellRect(row, col);
    const bool rows = row >= 0;
    const bool isCurrent = (rows ? row == DataSet()->CurrentRow() : DataActive()) && col == selected_;
    const bool highlight = isCurrent && Focused() && !EditorOpen();
    p.fillRect(r, vp->palette().color(highlight ? QPalette::Highlight : QPalette::Base));
    PaintLines(p, r, CellLineColor());
    const TField* f = rows ? c->Field() : nullptr;
    if (!f) return;
    p.setPen(vp->palette().color(highlight ? QPalette::HighlightedText : QPalette::Text));
    PaintText(p, r, f->DisplayTextAt(row), c->Alignment());
}

}  // namespace tv
