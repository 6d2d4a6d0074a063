#include "vcl/DBGrids.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "vcl/Fonts.h"
#include "vcl/GridDataLink.h"
#include "vcl/GridView.h"
#include "vcl/SameName.h"
#include "vcl/GridAccessible.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScrollBar>
#include <algorithm>

namespace tv {

QEvent::Type GridRethrowEvent();

// --- GridDataLink ---

void GridDataLink::ActiveChanged() { grid_->ActiveChanged(); }
void GridDataLink::EditingChanged() { grid_->EditingChanged(); }
void GridDataLink::DataSetChanged() { grid_->DataChanged(); }
void GridDataLink::DataSetScrolled(int) { grid_->DataScrolled(); }
void GridDataLink::LayoutChanged() { grid_->ActiveChanged(); }
void GridDataLink::RecordChanged(TField*) { grid_->DataChanged(); }
void GridDataLink::UpdateData() { grid_->UpdateEditorData(); }

// --- TDBGrid: construction and properties ---

TDBGrid::TDBGrid(TComponent* owner)
    : TWinControl(owner, new GridView), view_(static_cast<GridView*>(Widget())), columns_(this) {
    InstallGridAccessibility();
    view_->SetGrid(this);
    editor_ = new GridEditor(this, view_->viewport());
    editor_->hide();
    link_ = std::make_unique<GridDataLink>(this);
    QObject::connect(view_->verticalScrollBar(), &QScrollBar::actionTriggered, view_,
                     [this](int action) { VerticalAction(action); });
    QObject::connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, view_,
                     [this](int value) { HorizontalScrolled(value); });
    UpdateScrollBars();
}

TDBGrid::~TDBGrid() {
    view_->SetGrid(nullptr);
    editor_->Detach();
    link_->SetDataSource(nullptr);
}

TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }

void TDBGrid::SetDataSource(TDataSource* ds) { link_->SetDataSource(ds); }

TDataSet* TDBGrid::DataSet() const { return link_->DataSet(); }

bool TDBGrid::DataActive() const { return link_->Active(); }

QAbstractScrollArea* TDBGrid::View() const { return view_; }

// The title font follows the grid's font; a stored TitleFont.Height or Style is applied to it.
QFont TDBGrid::TitleFont() const {
    QFont f = Font();
    if (titleFontHeight_ != 0) SetFontHeight(f, titleFontHeight_);
    if (titleFontStyle_ & 1) f.setBold(true);
    if (titleFontStyle_ & 2) f.setItalic(true);
    return f;
}

void TDBGrid::SetSelectedIndex(int i) {
    if (columns_.Count() == 0) return;
    selected_ = std::clamp(i, 0, columns_.Count() - 1);
    ScrollColumnIntoView(selected_);
    view_->viewport()->update();
    GridAccessCurrentChanged(this);
}

QString TDBGrid::CellText(int row, int col) const {
    if (!DataActive() || row < 0 || row >= DataSet()->RecordCount() || col < 0 || col >= columns_.Count()) return {};
    const TField* f = columns_.Items(col)->Field();
    return f ? f->DisplayTextAt(row) : QString();
}

// Nothing is copied while there is no current cell: the clipboard keeps what it holds.
void TDBGrid::CopyCell() const {
    if (!DataActive() || DataSet()->CurrentRow() < 0 || !SelectedColumn() || !SelectedColumn()->Field()) return;
    QGuiApplication::clipboard()->setText(CellText(DataSet()->CurrentRow(), selected_));
}

TColumn* TDBGrid::SelectedColumn() const {
    if (selected_ < 0 || selected_ >= columns_.Count()) return nullptr;
    return columns_.Items(selected_);
}

void TDBGrid::SetProperty(const QString& name, const TPropValue& value) {
    if (Is(name, "DataSource")) dataSourceName_ = value.ToString();
    else if (Is(name, "OnCellClick")) onCellClickName_ = value.ToString();
    else if (Is(name, "Columns")) columns_.ReadCollection(value.items);
    else if (Is(name, "TitleFont.Height")) titleFontHeight_ = value.ToInt();
    else if (Is(name, "TitleFont.Style")) {
        QFont probe;
        SetFontStyle(probe, value.set);
        titleFontStyle_ = (probe.bold() ? 1 : 0) | (probe.italic() ? 2 : 0);
    } else if (Is(name, "TitleFont.Charset") || Is(name, "TitleFont.Color") || Is(name, "TitleFont.Name") ||
               Is(name, "Options")) {
        // The title font keeps the grid's family and colour; the options are the defaults.
    } else {
        TWinControl::SetProperty(name, value);
    }
    UpdateScrollBars();
}

// DataSource names a TDataSource of the form; OnCellClick a method of the form. A title font
// height stored as the height of the grid's font as read is no font of its own: the titles
// follow the grid's font from now on (when the form scales it, too).
void TDBGrid::ResolveReferences(const TResolver& resolver) {
    if (titleFontHeight_ == FontHeight(Font())) titleFontHeight_ = 0;
    if (!dataSourceName_.isEmpty()) {
        auto* ds = dynamic_cast<TDataSource*>(resolver.FindComponent(dataSourceName_));
        if (!ds) throw EReadError(Format(QStringLiteral("Invalid property value: %s"), {dataSourceName_}));
        SetDataSource(ds);
    }
    if (!onCellClickName_.isEmpty()) {
        onCellClick_ = resolver.FindMethod(onCellClickName_);
        if (!onCellClick_) throw EReadError(Format(QStringLiteral("Invalid property value: %s"), {onCellClickName_}));
    }
}

void TDBGrid::ChangeScale(int m, int d, int dpi) {
    TWinControl::ChangeScale(m, d, dpi);
    if (titleFontHeight_ != 0) titleFontHeight_ = ScaleValue(titleFontHeight_, m, d);
    FontChanged();
}

void TDBGrid::FontChanged() {
    UpdateScrollBars();
    PlaceEditor();
    view_->viewport()->update();
}

// --- Following the data set ---

void TDBGrid::ActiveChanged() {
    if (!DataActive()) {
        CloseEditor();
        topRow_ = 0;
    }
    editorModified_ = false;
    UpdateScrollBars();
    ScrollToCurrent();
    view_->viewport()->update();
    GridAccessReset(this);
}

void TDBGrid::EditingChanged() { view_->viewport()->update(); }

// Rows changed as a whole (post, cancel, insert, delete) or a value of the current row.
void TDBGrid::DataChanged() {
    if (EditorOpen() && !editorModified_) editor_->setText(CellEditText());
    UpdateScrollBars();
    ScrollToCurrent();
    view_->viewport()->update();
    GridAccessValueChanged(this);
}

// The current row moved: an editor left open on the old row closes.
void TDBGrid::DataScrolled() {
    CloseEditor();
    UpdateScrollBars();
    ScrollToCurrent();
    view_->viewport()->update();
    GridAccessCurrentChanged(this);
}

void TDBGrid::Resized() {
    UpdateScrollBars();
    ScrollToCurrent();
    PlaceEditor();
}

// Keeps the current row inside the rows in view, moving the top row as little as possible.
void TDBGrid::ScrollToCurrent() {
    TDataSet* ds = DataSet();
    const int count = DataActive() ? ds->RecordCount() : 0;
    const int visible = VisibleRowCount();
    const int cur = DataActive() ? ds->CurrentRow() : -1;
    if (cur >= 0) {
        if (cur < topRow_) topRow_ = cur;
        else if (cur >= topRow_ + visible) topRow_ = cur - visible + 1;
    }
    topRow_ = std::clamp(topRow_, 0, std::max(0, count - visible));
    if (cur >= 0 && cur < topRow_) topRow_ = cur;
    PlaceEditor();
}

// Scrolls horizontally so that the column's cell is wholly in view where it fits.
void TDBGrid::ScrollColumnIntoView(int col) {
    if (col < 0 || col >= columns_.Count() || !columns_.Items(col)->Visible()) return;
    const int fixed = IndicatorWidth() + 1;
    const int left = ColumnLeft(col) + hOffset_;
    const int right = left + columns_.Items(col)->Width();
    const int width = view_->viewport()->width();
    int offset = hOffset_;
    if (right - offset > width) offset = right - width;
    if (left - offset < fixed) offset = left - fixed;
    QScrollBar* bar = view_->horizontalScrollBar();
    offset = std::clamp(offset, 0, std::max(0, bar->maximum()));
    if (offset != hOffset_) bar->setValue(offset);
}

// Vertical bar: range 0..RecordCount-1, value the current row, shown for more than one row.
// Horizontal bar: shown while the columns are wider than the viewport.
void TDBGrid::UpdateScrollBars() {
    TDataSet* ds = DataSet();
    const int count = DataActive() ? ds->RecordCount() : 0;
    QScrollBar* v = view_->verticalScrollBar();
    view_->setVerticalScrollBarPolicy(count > 1 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const QSignalBlocker blockV(v);
    v->setRange(0, std::max(0, count - 1));
    v->setPageStep(std::max(1, VisibleRowCount()));
    v->setSingleStep(1);
    v->setValue(std::max(0, DataActive() ? ds->CurrentRow() : 0));

    const int content = ContentWidth();
    const int frame = 2 * view_->frameWidth();
    const int vbar = count > 1 ? v->sizeHint().width() : 0;
    const bool wide = content > view_->width() - frame - vbar;
    view_->setHorizontalScrollBarPolicy(wide ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    QScrollBar* h = view_->horizontalScrollBar();
    h->setRange(0, std::max(0, content - view_->viewport()->width()));
    h->setPageStep(std::max(1, view_->viewport()->width()));
    h->setSingleStep(16);
    if (hOffset_ > h->maximum()) h->setValue(h->maximum());
    hOffset_ = h->value();
}

// Any use of the vertical bar moves the current row (posting first like any move). The
// bar's own position is put back to the row that is current afterwards.
void TDBGrid::VerticalAction(int action) {
    QScrollBar* bar = view_->verticalScrollBar();
    if (!DataActive() || action == QAbstractSlider::SliderNoAction) return;
    const int target = bar->sliderPosition();
    try {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: MoveRows(1); break;
        case QAbstractSlider::SliderSingleStepSub: MoveRows(-1); break;
        default: MoveToRow(target); break;
        }
    } catch (...) {
        RethrowLater(std::current_exception());
    }
    bar->setSliderPosition(std::max(0, DataActive() ? DataSet()->CurrentRow() : 0));
}

void TDBGrid::HorizontalScrolled(int value) {
    hOffset_ = value;
    PlaceEditor();
    view_->viewport()->update();
}

void TDBGrid::RethrowLater(std::exception_ptr e) {
    if (!pending_) QCoreApplication::postEvent(view_, new QEvent(GridRethrowEvent()));
    pending_ = e;
}

void TDBGrid::RethrowPending() {
    std::exception_ptr e = pending_;
    pending_ = nullptr;
    if (e) std::rethrow_exception(e);
}

}  // namespace tv
