// TDBGrid geometry: the title row and the indicator column are fixed; data rows start at the
// top row in view, columns at the horizontal scroll offset. Every row and column is followed
// by its 1-pixel line, which counts into its height or width here:
//   title row  "Wg" in the title font + 4
//   data row   "Wg" in the grid font + 3 + the line
//   indicator  11 + the line
//   column     its Width + the line
#include "vcl/DBGrids.h"
#include "vcl/GridView.h"

#include <QFontMetrics>
#include <algorithm>

namespace tv {

namespace {
constexpr int kLine = 1;
constexpr int kEdgeZone = 3;  // pixels either side of a title's right edge that start sizing
}  // namespace

int TDBGrid::TitleHeight() const { return QFontMetrics(TitleFont()).height() + 4; }

int TDBGrid::RowHeight() const { return QFontMetrics(Font()).height() + 3 + kLine; }

int TDBGrid::VisibleRowCount() const {
    const int h = view_->viewport()->height() - TitleHeight();
    return std::max(1, h / RowHeight());
}

// Rows painted: the rows from the top row that reach into the viewport, or the one blank row
// while the data set is closed or empty.
int TDBGrid::DisplayedRows() const {
    TDataSet* ds = DataSet();
    const int count = DataActive() ? ds->RecordCount() : 0;
    if (count == 0) return 1;
    const int h = view_->viewport()->height() - TitleHeight();
    const int fit = std::max(1, (h + RowHeight() - 1) / RowHeight());
    return std::clamp(count - topRow_, 0, fit);
}

int TDBGrid::ColumnLeft(int col) const {
    int x = IndicatorWidth() + kLine - hOffset_;
    for (int i = 0; i < col && i < columns_.Count(); ++i)
        if (columns_.Items(i)->Visible()) x += columns_.Items(i)->Width() + kLine;
    return x;
}

int TDBGrid::ContentWidth() const {
    int w = IndicatorWidth() + kLine;
    for (int i = 0; i < columns_.Count(); ++i)
        if (columns_.Items(i)->Visible()) w += columns_.Items(i)->Width() + kLine;
    return w;
}

// The display row of a data set row: its distance from the top row; the blank row is 0.
QRect TDBGrid::CellRect(int row, int col) const {
    const int k = row < 0 ? 0 : row - topRow_;
    const int y = TitleHeight() + k * RowHeight();
    const int h = RowHeight() - kLine;
    if (col < 0) return QRect(0, y, IndicatorWidth(), h);
    return QRect(ColumnLeft(col), y, columns_.Items(col)->Width(), h);
}

QRect TDBGrid::TitleRect(int col) const {
    const int h = TitleHeight() - kLine;
    if (col < 0) return QRect(0, 0, IndicatorWidth(), h);
    return QRect(ColumnLeft(col), 0, columns_.Items(col)->Width(), h);
}

// The column whose title's right edge is within kEdgeZone pixels of p.x, or -1.
int TDBGrid::EdgeColumnAt(QPoint p) const {
    int best = -1;
    int bestDistance = kEdgeZone + 1;
    for (int i = 0; i < columns_.Count(); ++i) {
        if (!columns_.Items(i)->Visible()) continue;
        const int edge = ColumnLeft(i) + columns_.Items(i)->Width();
        if (edge < IndicatorWidth()) continue;
        const int d = std::abs(p.x() - edge);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

GridHit TDBGrid::HitTest(QPoint p) const {
    GridHit hit;
    if (!view_->viewport()->rect().contains(p)) return hit;
    const bool inIndicator = p.x() < IndicatorWidth() + kLine;
    int col = -1;
    if (!inIndicator) {
        for (int i = 0; i < columns_.Count() && col < 0; ++i) {
            const int left = ColumnLeft(i);
            if (columns_.Items(i)->Visible() && p.x() >= left && p.x() < left + columns_.Items(i)->Width() + kLine) col = i;
        }
    }
    if (p.y() < TitleHeight()) {
        const int edge = inIndicator ? -1 : EdgeColumnAt(p);
        if (edge >= 0) hit = {GridArea::TitleEdge, edge, -1};
        else if (inIndicator) hit.area = GridArea::Corner;
        else hit = {col >= 0 ? GridArea::Title : GridArea::Empty, col, -1};
        return hit;
    }
    const int k = (p.y() - TitleHeight()) / RowHeight();
    if (k >= DisplayedRows()) return {GridArea::Empty, col, -1};
    const bool rows = DataActive() && DataSet()->RecordCount() > 0;
    hit.row = rows ? topRow_ + k : -1;
    hit.column = col;
    hit.area = inIndicator ? GridArea::Indicator : (col >= 0 ? GridArea::Cell : GridArea::Empty);
    if (hit.area == GridArea::Empty) hit.row = -1;
    return hit;
}

}  // namespace tv
