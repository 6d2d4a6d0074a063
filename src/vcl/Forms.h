// TForm: a top-level window holding controls.
//
// The window's inner area holds the client area and, when needed, the window's own scroll
// bars. The client area has the design client size when the form is built; the controls
// keep their anchored distances to it when it changes size. A vertical scroll bar is shown
// while the client height is less than the lowest bottom edge of the visible controls
// anchored to the top but not the bottom; a horizontal one likewise for widths. A scroll bar
// takes its room from the client area, and scrolling moves every control by its position.
//
// The form is also what its description's references are resolved against: its components
// by name and its published methods, which a derived form registers by name.
#pragma once

#include "vcl/Controls.h"

#include <QHash>
#include <QScrollBar>
#include <QWheelEvent>

namespace tv {

class TForm : public TWinControl, public TResolver {
public:
    explicit TForm(TComponent* owner);
    // Destroys the controls first, then the other components, the last created first.
    ~TForm() override;

    QWidget* ClientWidget() const override;
    QSize ClientSize() const override;
    QPoint ScrollOffset() const override;
    int ClientWidth() const { return ClientSize().width(); }
    int ClientHeight() const { return ClientSize().height(); }
    // Resizes the window so that its inner area (client area and scroll bars) is w × h.
    void SetClientSize(int w, int h);
    QScrollBar* HorzScrollBar() const { return hbar_; }
    QScrollBar* VertScrollBar() const { return vbar_; }

    void SetCaption(const QString& c) override;
    // Caption, Left, Top, Width, Height (the outer place and size), Color, Font.*,
    // OldCreateOrder, DesignSize, PixelsPerInch, TextHeight, ClientWidth, ClientHeight.
    void SetProperty(const QString& name, const TPropValue& value) override;
    // Sizes the window to the design client size at the stored place, scales for the
    // screen's resolution and sets the focus chain.
    void Loaded() override;

    int PixelsPerInch() const { return pixelsPerInch_; }
    int TextHeight() const { return textHeight_; }
    // Adapts the layout stored for PixelsPerInch and TextHeight to a screen of logical
    // resolution `dpi`: the window font's height follows the resolution when it is not the
    // screen's default, and when the measured text height differs from the stored one every
    // control is scaled by their ratio, and so is the window's inner area, so that the layout
    // keeps its proportions and every control stays inside the window. At the stored
    // resolution nothing changes.
    void ScaleForResolution(int dpi);
    // Places the window inside `area` (a screen's available area, outer frame included):
    // moved as little as needed from where it is, and its inner area shrunk only where the
    // window does not fit whole (the anchors and the scroll bars then act as for a user's
    // resize). A window that fits keeps its size.
    void FitInto(const QRect& area);
    // FitInto the available area of the screen at the window's stored top-left corner (the
    // primary screen when none is there). Called before the main window first shows.
    void FitOnScreen();

    // The controls that can take the focus, in tab order, containers' children in place of
    // the container.
    std::vector<TControl*> FocusSequence() const;
    // Focuses the first control of the focus sequence that can take the focus.
    void FocusFirstControl();

    void RegisterMethod(const QString& name, TMethod method);
    TComponent* FindComponent(const QString& name) const override;
    TMethod FindMethod(const QString& name) const override;

    // Lays out the inner area again: scroll bars, client area, anchored controls.
    void Realign();
    // The first show of the window: the first focus.
    void WindowShown();
    // A wheel turned over the client area at the event's position: scrolls the window by the
    // scroll bar of the wheel's axis while that bar is shown, unless the wheel is over a
    // control that scrolls its own content (a grid, a memo). Returns whether it took the wheel.
    bool ScrollByWheel(QWheelEvent* e);
    // Scrolls the window so that the control holding `focused` is in the visible part of the
    // client area (as much of it as fits, from its top-left corner). Called when Tab or
    // Shift+Tab has moved the focus.
    void ScrollInView(QWidget* focused);

protected:
    void PlaceWidget() override;

private:
    QSize DesignClientSize() const;
    // Shows or hides the scroll bars for the controls' extent and sizes the client area.
    void LayOutInnerArea();
    // The lowest bottom (vertical) or rightmost right edge of the visible controls anchored
    // to the near side of that axis only: what the client area must hold without scrolling.
    int FixedExtent(bool vertical) const;
    void SetUpTabOrder();
    void ScrollAxisInView(QScrollBar* bar, int start, int size, int client);
    void DestroyControls();

    QWidget* client_;
    QScrollBar* hbar_;
    QScrollBar* vbar_;
    QSize designSize_;
    QSize storedClientSize_;
    int pixelsPerInch_ = 96;
    int textHeight_ = 13;
    bool shown_ = false;
    bool realigning_ = false;
    QHash<QString, TMethod> methods_;
};

}  // namespace tv
