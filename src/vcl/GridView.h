// The Qt widgets of a TDBGrid: the scroll area it paints on and its in-place editor. Both only
// hand their events to the grid.
#pragma once

#include <QAbstractScrollArea>
#include <QLineEdit>

namespace tv {

class TDBGrid;

class GridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    GridView();
    void SetGrid(TDBGrid* grid) { grid_ = grid; }
    // The grid it belongs to; nullptr once the grid is gone.
    TDBGrid* Grid() const { return grid_; }
    // An input method composes into the cell's editor: the view says where the cell is.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int, int) override {}
    // Tab and Shift+Tab move between the grid's cells, never the focus.
    bool focusNextPrevChild(bool) override { return false; }

private:
    bool Dispatch(QEvent* e);
    bool DispatchViewport(QEvent* e);
    TDBGrid* grid_ = nullptr;
};

// The in-place editor: a line edit over the current cell. Keys that change the text are let
// through only when the grid accepts the change; the grid's own keys go to the grid.
class GridEditor : public QLineEdit {
public:
    GridEditor(TDBGrid* grid, QWidget* parent);
    void Detach() { grid_ = nullptr; }
    // Handles a key the grid received while the editor was closed.
    void Deliver(QKeyEvent* e) { keyPressEvent(e); }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    // The middle button's selection paste would change the text unchecked.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    // Keys the grid handles even while the editor is open.
    static bool IsGridKey(const QKeyEvent* e);
    // Keys that change the editor's text.
    static bool IsChangeKey(const QKeyEvent* e);
    // Whether a change key would change anything of the text as it stands.
    bool ChangesText(const QKeyEvent* e) const;
    void PasteFitting();
    TDBGrid* grid_;
};

}  // namespace tv
