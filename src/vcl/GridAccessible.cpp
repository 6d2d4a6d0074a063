#include "vcl/GridAccessible.h"

#include "vcl/DBGrids.h"
#include "vcl/GridView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWindow>
#include <map>

namespace tv {

namespace {

// The columns a reader sees are the visible ones; these map between the two numberings.
int VisibleColumnCount(const TDBGrid* g) {
    if (!g) return 0;
    int n = 0;
    for (int i = 0; i < g->Columns().Count(); ++i) n += g->Columns().Items(i)->Visible() ? 1 : 0;
    return n;
}

// The grid column of table column `column`, or -1.
int GridColumn(const TDBGrid* g, int column) {
    if (!g) return -1;
    for (int i = 0; i < g->Columns().Count(); ++i)
        if (g->Columns().Items(i)->Visible() && column-- == 0) return i;
    return -1;
}

// The table column of grid column `col`, or -1 for a hidden one.
int TableColumn(const TDBGrid* g, int col) {
    if (!g || col < 0 || col >= g->Columns().Count() || !g->Columns().Items(col)->Visible()) return -1;
    int n = 0;
    for (int i = 0; i < col; ++i) n += g->Columns().Items(i)->Visible() ? 1 : 0;
    return n;
}

int RowCount(const TDBGrid* g) { return g && g->DataActive() ? g->DataSet()->RecordCount() : 0; }

int CurrentRow(const TDBGrid* g) { return g && g->DataActive() ? g->DataSet()->CurrentRow() : -1; }

// The text of a label on the same parent naming `w` as its buddy.
QString BuddyText(const QWidget* w) {
    if (!w->parentWidget()) return {};
    for (const QLabel* l : w->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (l->buddy() == w) return l->text();
    return {};
}

// The grid's own accessible name, else the text of the label naming it, else its titles.
QString TableName(const TDBGrid* g) {
    const QWidget* view = g->View();
    if (!view->accessibleName().isEmpty()) return view->accessibleName();
    if (QString buddy = BuddyText(view); !buddy.isEmpty()) return buddy;
    QStringList titles;
    for (int i = 0; i < g->Columns().Count(); ++i)
        if (g->Columns().Items(i)->Visible()) titles << g->Columns().Items(i)->Title().Caption();
    return titles.join(QStringLiteral(", "));
}

// One cell, or a column header cell (row -1). It names its place, not its text, so it stays
// valid while the rows move in view and goes invalid once its row or column is gone.
class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    GridCellAccessible(GridView* view, int row, int column) : view_(view), row_(row), column_(column) {}

    TDBGrid* Grid() const { return view_ ? view_->Grid() : nullptr; }
    int Row() const { return row_; }
    int Column() const { return column_; }

    bool isValid() const override {
        const TDBGrid* g = Grid();
        return g && column_ < VisibleColumnCount(g) && row_ < RowCount(g);
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        const TDBGrid* g = Grid();
        if (!g || (t != QAccessible::Name && t != QAccessible::Value)) return {};
        const int col = GridColumn(g, column_);
        if (col < 0) return {};
        if (row_ < 0) return t == QAccessible::Name ? g->Columns().Items(col)->Title().Caption() : QString();
        return g->CellText(row_, col);
    }

    // The cell's place on the screen while it is in view; an empty rectangle otherwise.
    QRect rect() const override {
        const TDBGrid* g = Grid();
        const int col = g ? GridColumn(g, column_) : -1;
        if (col < 0 || (row_ >= 0 && (row_ < g->TopRow() || row_ >= g->TopRow() + g->VisibleRowCount()))) return {};
        const QRect r = row_ < 0 ? g->TitleRect(col) : g->CellRect(row_, col);
        const QWidget* vp = g->View()->viewport();
        return QRect(vp->mapToGlobal(r.topLeft()), r.size()).intersected(QRect(vp->mapToGlobal(QPoint(0, 0)), vp->size()));
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        const TDBGrid* g = Grid();
        if (!g) return s;
        s.invisible = rect().isEmpty();
        s.offscreen = s.invisible;
        if (row_ < 0) return s;
        const bool current = isSelected();
        s.selectable = true;
        s.focusable = true;
        s.selected = current;
        s.focused = current && g->View()->hasFocus() && !g->EditorOpen();
        s.active = current;
        const int col = GridColumn(g, column_);
        if (col < 0) return s;
        const TColumn* c = g->Columns().Items(col);
        const TField* f = c->Field();
        s.editable = f && f->CanModify() && !f->ReadOnly();
        s.readOnly = !s.editable;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    // --- QAccessibleTableCellInterface ---
    bool isSelected() const override {
        const TDBGrid* g = Grid();
        return g && row_ >= 0 && row_ == CurrentRow(g) && column_ == TableColumn(g, g->SelectedIndex());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<GridView> view_;
    int row_;
    int column_;
};

class GridTableAccessible;

// The table interfaces made so far, by view: a grid whose table nobody has asked for sends
// nothing.
QHash<const GridView*, GridTableAccessible*>& LiveTables() {
    static QHash<const GridView*, GridTableAccessible*> tables;
    return tables;
}

class GridTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridTableAccessible(GridView* view) : QAccessibleWidget(view, QAccessible::Table), view_(view) {
        LiveTables().insert(view, this);
    }
    ~GridTableAccessible() override {
        LiveTables().remove(view_);
        DropCells();
    }

    GridView* View() const { return static_cast<GridView*>(widget()); }
    TDBGrid* Grid() const { return View()->Grid(); }
    bool isValid() const override { return QAccessibleWidget::isValid() && Grid(); }

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && Grid() ? TableName(Grid()) : QAccessibleWidget::text(t);
    }

    int childCount() const override { return (rowCount() + 1) * columnCount(); }
    QAccessibleInterface* child(int index) const override {
        const int n = columnCount();
        if (n == 0 || index < 0 || index >= childCount()) return nullptr;
        return Cell(index / n - 1, index % n);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto* cell = dynamic_cast<const GridCellAccessible*>(child);
        if (!cell || cell->Grid() != Grid() || !cell->isValid()) return -1;
        return (cell->Row() + 1) * columnCount() + cell->Column();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!Grid()) return nullptr;
        const QWidget* vp = View()->viewport();
        const GridHit hit = Grid()->HitTest(vp->mapFromGlobal(QPoint(x, y)));
        const int column = TableColumn(Grid(), hit.column);
        if (column < 0) return nullptr;
        if (hit.area == GridArea::Title || hit.area == GridArea::TitleEdge) return Cell(-1, column);
        return hit.area == GridArea::Cell && hit.row >= 0 ? Cell(hit.row, column) : nullptr;
    }
    // The open editor while it has the focus, else the current cell while the grid has it.
    QAccessibleInterface* focusChild() const override {
        const TDBGrid* g = Grid();
        if (!g) return nullptr;
        if (g->EditorOpen() && g->Editor()->hasFocus()) return QAccessible::queryAccessibleInterface(g->Editor());
        if (!View()->hasFocus()) return nullptr;
        return CurrentCell();
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // --- QAccessibleTableInterface ---
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
        return Cell(row, column);
    }
    QString columnDescription(int column) const override {
        const int col = GridColumn(Grid(), column);
        if (col < 0) return {};
        return col < 0 ? QString() : Grid()->Columns().Items(col)->Title().Caption();
    }
    QString rowDescription(int) const override { return {}; }
    int columnCount() const override { return VisibleColumnCount(Grid()); }
    int rowCount() const override { return RowCount(Grid()); }
    int selectedCellCount() const override { return CurrentCell() ? 1 : 0; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override {
        if (QAccessibleInterface* c = CurrentCell()) return {c};
        return {};
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    // Selection is the data set's current row: a reader moves it with the grid's own keys.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* e) override {
        if (e->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) DropCells();
    }

    // --- For the grid's notifications ---
    QAccessibleInterface* CurrentCell() const {
        const TDBGrid* g = Grid();
        if (!g) return nullptr;
        const int row = CurrentRow(g), column = TableColumn(g, g->SelectedIndex());
        if (row < 0 || row >= rowCount() || column < 0) return nullptr;
        return Cell(row, column);
    }
    int IndexOf(int row, int column) const { return (row + 1) * columnCount() + column; }
    // Where the selection and focus events were last sent for: row, column, focused.
    struct Sent {
        int row = -1, column = -1;
        bool focused = false;
        bool operator==(const Sent&) const = default;
    };
    Sent sent;
    // The row count the last reset was sent for: a change of it is a reset.
    int knownRows = -1;
    // What is to be sent once the grid's event is handled.
    bool resetPending = false, valuePending = false, sendQueued = false;

    // Forgets every cell interface: rows or columns are no longer where they were.
    void DropCells() {
        for (const auto& [key, id] : cells_) QAccessible::deleteAccessibleInterface(id);
        cells_.clear();
    }

private:
    QAccessibleInterface* Cell(int row, int column) const {
        const auto key = std::make_pair(row, column);
        auto it = cells_.find(key);
        if (it != cells_.end()) {
            if (QAccessibleInterface* cell = QAccessible::accessibleInterface(it->second)) return cell;
            cells_.erase(it);
        }
        auto* cell = new GridCellAccessible(View(), row, column);
        cells_[key] = QAccessible::registerAccessibleInterface(cell);
        return cell;
    }

    const GridView* view_;
    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

QList<QAccessibleInterface*> GridCellAccessible::columnHeaderCells() const {
    auto* table = dynamic_cast<GridTableAccessible*>(parent());
    if (!table || row_ < 0) return {};
    return {table->child(column_)};
}

GridAccessObserver gObserver = nullptr;

QAccessibleInterface* GridFactory(const QString& className, QObject* object) {
    auto* view = qobject_cast<GridView*>(object);
    if (!view || className != QLatin1String(GridView::staticMetaObject.className())) return nullptr;
    return new GridTableAccessible(view);
}

// The grid's table interface: the one made already, else a new one while a reader is
// listening.
GridTableAccessible* TableOf(TDBGrid* grid) {
    // A grid being destroyed has left its view already.
    if (!grid || static_cast<const GridView*>(grid->View())->Grid() != grid) return nullptr;
    if (GridTableAccessible* table = LiveTables().value(static_cast<const GridView*>(grid->View()))) return table;
    if (!QAccessible::isActive() && !gObserver) return nullptr;
    return dynamic_cast<GridTableAccessible*>(QAccessible::queryAccessibleInterface(grid->View()));
}

void Send(QAccessibleEvent& e) {
    if (gObserver) gObserver(&e);
    QAccessible::updateAccessibility(&e);
}

void SendForChild(QWidget* view, QAccessible::Event type, int child) {
    QAccessibleEvent e(view, type);
    e.setChild(child);
    Send(e);
}

}  // namespace

void SetGridAccessObserver(GridAccessObserver observer) { gObserver = observer; }

void InstallGridAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(GridFactory);
        return true;
    }();
    (void)installed;
}

namespace {

// Where the current cell is now against where the events were last sent for.
void SendCurrent(GridTableAccessible* table, TDBGrid* grid) {
    const int row = CurrentRow(grid), column = TableColumn(grid, grid->SelectedIndex());
    GridTableAccessible::Sent now;
    if (row >= 0 && row < table->rowCount() && column >= 0)
        now = {row, column, grid->View()->hasFocus() && !grid->EditorOpen()};
    if (now == table->sent) return;
    const GridTableAccessible::Sent before = table->sent;
    table->sent = now;
    QWidget* view = grid->View();
    const bool moved = now.row != before.row || now.column != before.column;
    if (moved && before.row >= 0 && before.row < table->rowCount() && before.column < table->columnCount())
        SendForChild(view, QAccessible::SelectionRemove, table->IndexOf(before.row, before.column));
    if (now.row < 0) return;
    if (moved) SendForChild(view, QAccessible::SelectionAdd, table->IndexOf(now.row, now.column));
    if (now.focused) SendForChild(view, QAccessible::Focus, table->IndexOf(now.row, now.column));
}

void SendReset(GridTableAccessible* table, TDBGrid* grid) {
    table->DropCells();
    QAccessibleTableModelChangeEvent e(grid->View(), QAccessibleTableModelChangeEvent::ModelReset);
    Send(e);
    table->sent = {};
    table->knownRows = table->rowCount();
}

void SendValues(GridTableAccessible* table, TDBGrid* grid) {
    const int row = CurrentRow(grid);
    if (row < 0 || row >= table->rowCount()) return;
    QAccessibleTableModelChangeEvent e(grid->View(), QAccessibleTableModelChangeEvent::DataChanged);
    e.setFirstRow(row);
    e.setLastRow(row);
    e.setFirstColumn(0);
    e.setLastColumn(table->columnCount() - 1);
    Send(e);
    for (int column = 0; column < table->columnCount(); ++column)
        SendForChild(grid->View(), QAccessible::NameChanged, table->IndexOf(row, column));
}

// What happened while one event of the grid was handled (a reload closes, opens and lays out
// the rows; a post changes values and moves) goes out once it is done, as one reset or one
// change of values, then the current cell.
void SendPending(GridView* view) {
    GridTableAccessible* table = LiveTables().value(view);
    TDBGrid* grid = view->Grid();
    if (!table || !grid) return;
    const bool reset = table->resetPending || table->knownRows != table->rowCount();
    const bool values = table->valuePending;
    table->resetPending = table->valuePending = table->sendQueued = false;
    if (reset) SendReset(table, grid);
    else if (values) SendValues(table, grid);
    SendCurrent(table, grid);
}

void Queue(TDBGrid* grid, bool reset, bool values) {
    GridTableAccessible* table = TableOf(grid);
    if (!table) return;
    table->resetPending = table->resetPending || reset;
    table->valuePending = table->valuePending || values;
    if (table->sendQueued) return;
    table->sendQueued = true;
    QPointer<GridView> view(static_cast<GridView*>(grid->View()));
    QMetaObject::invokeMethod(
        view.data(),
        [view] {
            if (view) SendPending(view.data());
        },
        Qt::QueuedConnection);
}

}  // namespace

void GridAccessCurrentChanged(TDBGrid* grid) { Queue(grid, false, false); }

void GridAccessReset(TDBGrid* grid) { Queue(grid, true, false); }

void GridAccessValueChanged(TDBGrid* grid) { Queue(grid, false, true); }

void GridAccessEditorOpening(TDBGrid* grid) {
    const TColumn* c = grid->SelectedColumn();
    if (!c) return;
    QLineEdit* editor = grid->Editor();
    editor->setAccessibleName(c->Title().Caption());
    const int row = CurrentRow(grid);
    QString where = TableName(grid);
    if (row >= 0) where += QStringLiteral(", строка %1 из %2").arg(row + 1).arg(RowCount(grid));
    editor->setAccessibleDescription(where);
}

}  // namespace tv
