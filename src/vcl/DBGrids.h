// TDBGrid: a data-aware grid over the rows of a data set.
//
// The grid is our own widget (GridView, a QAbstractScrollArea) that paints a title row, an
// indicator column, 1-pixel lines and the cells of the rows in view; a QLineEdit (GridEditor)
// is the in-place editor. The data set's current row is what the grid marks and moves: the
// grid never keeps a selection of its own, only the index of the top row in view and of the
// current column, so painting and moving never walk all rows.
//
// The grid's behaviour is split by subject over several files:
//   DBGrids.cpp      properties, references, the data link, scroll bars
//   GridLayout.cpp   metrics, column and row geometry, hit testing
//   GridPainter.cpp  painting
//   GridMouse.cpp    presses, releases, column sizing and moving, the wheel, OnCellClick
//   GridKeys.cpp     the keys of the grid (Ctrl+Tab out, Ctrl+Enter as a click, Ctrl+C),
//                    inserting, deleting
//   GridEditor.cpp   the in-place editor: opening, accepting keys and input methods, putting
//                    text into the row
//   GridAccessible   the table assistive technology sees, and the events it is sent
#pragma once

#include "data/DB.h"
#include "vcl/Controls.h"
#include "vcl/GridColumns.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <exception>
#include <memory>

class QAbstractScrollArea;
class QKeyEvent;
class QLineEdit;
class QMouseEvent;
class QPainter;
class QWheelEvent;
class QFocusEvent;
class QInputMethodEvent;

namespace tv {

class GridView;
class GridEditor;
class GridDataLink;

// What lies under a point of the grid's viewport.
enum class GridArea {
    None,       // outside the viewport
    Corner,     // the title cell above the indicator column
    Title,      // a column title
    TitleEdge,  // within a few pixels of a column title's right edge
    Indicator,  // the indicator cell of a data row (or of the blank row)
    Cell,       // a data cell (or a cell of the blank row)
    Empty,      // below the last row or right of the last column
};

struct GridHit {
    GridArea area = GridArea::None;
    int column = -1;  // index into Columns()
    int row = -1;     // data set row (0-based); -1 for the blank row and outside rows
};

class TDBGrid : public TWinControl {
public:
    explicit TDBGrid(TComponent* owner);
    ~TDBGrid() override;

    // --- Data ---
    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* ds);
    // The linked data set, or nullptr.
    TDataSet* DataSet() const;
    // The data set is open.
    bool DataActive() const;

    // --- Columns and look ---
    TDBGridColumns& Columns() { return columns_; }
    const TDBGridColumns& Columns() const { return columns_; }
    QFont TitleFont() const;
    // Index of the current column in Columns().
    int SelectedIndex() const { return selected_; }
    void SetSelectedIndex(int i);
    TColumn* SelectedColumn() const;
    // Once the user sized a column, every width of this grid is stored.
    bool WidthsFixed() const { return widthsFixed_; }

    // --- Geometry (viewport coordinates) ---
    int TitleHeight() const;
    int RowHeight() const;
    int IndicatorWidth() const { return 11; }
    int TopRow() const { return topRow_; }
    // Rows that fit wholly below the title row (at least 1).
    int VisibleRowCount() const;
    // Left edge of a column's cell, scrolled; the column's width is its cell's width.
    int ColumnLeft(int col) const;
    // The cell of a data set row (or -1 for the blank row) and column, without lines.
    QRect CellRect(int row, int col) const;
    QRect TitleRect(int col) const;
    GridHit HitTest(QPoint p) const;
    // All columns and the indicator, lines included.
    int ContentWidth() const;

    // The display text of a data set row's cell, as painted; empty while the field is missing.
    QString CellText(int row, int col) const;
    // Copies the current cell's display text to the clipboard.
    void CopyCell() const;

    // --- Editor ---
    bool EditorOpen() const;
    QLineEdit* Editor() const;
    QAbstractScrollArea* View() const;
    // The grid or its editor holds the keyboard focus.
    bool Focused() const;

    // --- Events ---
    void SetOnCellClick(TMethod m) { onCellClick_ = std::move(m); }
    const TMethod& OnCellClick() const { return onCellClick_; }

    // --- Form description ---
    // DataSource, TitleFont.*, OnCellClick, Columns, Options (ignored); others to the base.
    void SetProperty(const QString& name, const TPropValue& value) override;
    void ResolveReferences(const TResolver& resolver) override;
    void FontChanged() override;
    // Scales the place and size, and a title font height of its own. Stored column widths
    // stay as stored.
    void ChangeScale(int m, int d, int dpi = 96) override;

private:
    friend class GridView;
    friend class GridEditor;
    friend class GridDataLink;

    // DBGrids.cpp: following the data set.
    void DataChanged();
    void DataScrolled();
    void ActiveChanged();
    void EditingChanged();
    void UpdateScrollBars();
    void ScrollToCurrent();
    void ScrollColumnIntoView(int col);
    void VerticalAction(int action);
    void HorizontalScrolled(int value);
    void Resized();
    // Rethrows an error caught inside Qt's own code (a scroll bar signal) from the grid's
    // event handler, so that it leaves through the application's notify.
    void RethrowLater(std::exception_ptr e);
    void RethrowPending();

    // GridPainter.cpp
    void Paint(QPainter& p, const QRect& dirty) const;
    void PaintTitles(QPainter& p) const;
    void PaintRows(QPainter& p) const;
    void PaintIndicator(QPainter& p, const QRect& r, bool current) const;
    void PaintCell(QPainter& p, int row, int col) const;
    int DisplayedRows() const;

    // GridMouse.cpp
    void MousePress(QMouseEvent* e, bool doubleClick);
    void MouseMove(QMouseEvent* e);
    void MouseRelease(QMouseEvent* e);
    void Wheel(QWheelEvent* e);
    void CancelMode();
    bool AcquireFocus();
    void PressOnRow(const GridHit& hit, Qt::MouseButton button);
    void PressOnTitle(const GridHit& hit);
    void EndColumnDrag(QPoint p);
    bool ReleaseRunsCellClick(QPoint p) const;
    void EndMouseState();
    int EdgeColumnAt(QPoint p) const;

    // GridKeys.cpp
    void KeyPress(QKeyEvent* e);
    bool NavigationKey(QKeyEvent* e);
    bool CommandKey(QKeyEvent* e);
    bool EditingKey(QKeyEvent* e);
    void MoveRows(int distance);
    void MoveDown();
    void MoveToRow(int row);
    void MoveToFirst();
    void MoveToLast();
    void MoveColumn(int delta);
    void TabKey(bool forward);
    // Ctrl+Tab, Ctrl+Shift+Tab: the focus goes to the next or previous control of the window.
    void LeaveGrid(bool forward);
    // Ctrl+Enter: the editor's text goes into the row, then OnCellClick runs as after a click.
    void ListKey();
    void InsertRow();
    void DeleteRow();
    bool CanInsert() const;
    bool TakesInput(int col) const;
    void Escape();
    void PrepareRowMove();

    // GridEditor.cpp
    void OpenEditor(bool selectAll);
    // An input method's event arriving while the editor is closed opens it and goes to it.
    void InputMethod(QInputMethodEvent* e);
    void CloseEditor();
    void PlaceEditor();
    // Puts the editor's accepted text into the current field (raises the field's error).
    void UpdateEditorData();
    // Text of the current cell as the editor starts with it.
    QString CellEditText() const;
    bool CellEditable() const;
    bool BeginChange();
    // Whether the editor may take a change: `typed` is the text a key or an input method
    // would insert, checked against the field's kind (empty for deleting, cutting and
    // pasting); `inserted` how many characters a paste would insert. Beeps for a refused
    // character and for text beyond the declared length.
    bool AcceptChange(const QString& typed, qsizetype inserted = 0);
    qsizetype EditorLimit() const;
    qsizetype EditorRoom() const;
    void FocusLeaving(QFocusEvent* e);

    GridView* view_;
    GridEditor* editor_;
    std::unique_ptr<GridDataLink> link_;
    TDBGridColumns columns_;
    QString dataSourceName_;
    QString onCellClickName_;
    TMethod onCellClick_;
    QString titleFontName_;
    int titleFontHeight_ = 0;
    int titleFontStyle_ = 0;
    bool titleFontStored_ = false;

    int selected_ = 0;
    int topRow_ = 0;
    int hOffset_ = 0;
    bool widthsFixed_ = false;
    bool editorModified_ = false;

    // Mouse state between a press and its release.
    enum class Drag { None, Pressed, Sizing, Moving };
    Drag drag_ = Drag::None;
    int dragColumn_ = -1;
    int sizeOrigin_ = 0;
    bool grabbed_ = false;
    std::exception_ptr pending_;
};

}  // namespace tv
