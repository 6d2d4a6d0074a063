// TControl and TWinControl: the visible components, each over one Qt widget.
//
// Geometry is in logical pixels at 96 dpi, relative to the parent's client area: Left, Top,
// Width, Height as the form description stores them (outer sizes, border included). A control
// read inside a container (`object Edit1: TEdit` inside GroupBox1) gets that container as
// parent. Anchors are noted here; the form keeps each anchored distance when its client area
// changes size.
#pragma once

#include "core/Component.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace tv {

class TWinControl;

// Sent to the widget holding the mouse before an error report opens, so that a click, a drag
// or a column sizing in progress ends (and the mouse is released).
constexpr QEvent::Type kCancelModeEvent = QEvent::Type(QEvent::User + 1);

// Scales one coordinate as the class library does: v * m / d, rounded half away from zero.
int ScaleValue(int v, int m, int d);

enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = int;

// A colour as the form description names it: a system colour (clBtnFace, clWindow,
// clWindowText, ...), a named colour (clBlack, clRed, ...) or a number $00BBGGRR. Raises
// EReadError for an unknown name.
QColor ColorFromProperty(const TPropValue& value);

class TControl : public TComponent {
public:
    // `widget` is the control's Qt widget; the control owns it.
    TControl(TComponent* owner, QWidget* widget);
    ~TControl() override;

    QWidget* Widget() const { return widget_; }
    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);

    int Left() const { return bounds_.x(); }
    int Top() const { return bounds_.y(); }
    int Width() const { return bounds_.width(); }
    int Height() const { return bounds_.height(); }
    QRect BoundsRect() const { return bounds_; }
    // Places the widget; a width or height of zero or less shows nothing.
    virtual void SetBounds(int left, int top, int width, int height);

    TAnchors Anchors() const { return anchors_; }
    void SetAnchors(TAnchors a) { anchors_ = a; }
    int TabOrder() const { return tabOrder_; }
    bool TabStop() const { return tabStop_; }
    bool ParentFont() const { return parentFont_; }
    // The control's font: its own, or its parent's while ParentFont is on.
    QFont Font() const;
    void SetFont(const QFont& f);
    bool Visible() const { return visible_; }

    // Left, Top, Width, Height, Anchors, TabOrder, TabStop, Font.Charset/Color/Height/Name/Style,
    // ParentFont, Caption, Color, Visible; others go to the base.
    void SetProperty(const QString& name, const TPropValue& value) override;
    void SetParentComponent(TComponent* parent) override;

    virtual QString Caption() const { return caption_; }
    virtual void SetCaption(const QString& c) { caption_ = c; }

    // Called when the font in force changes (own or parent's).
    virtual void FontChanged() {}

    // The control's own colour; invalid while it has none (the kind's default is used).
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);
    void SetVisible(bool on);
    void SetTabOrder(int order) { tabOrder_ = order; }
    void SetTabStop(bool on);
    void SetParentFont(bool on);

    // --- Anchoring ---
    // Notes the control's bounds and its parent's client size as the distances to keep.
    // Called by Loaded; after that every SetBounds outside the anchoring notes them anew.
    void UpdateAnchorRules();
    // Places the control for the parent's client size `client`, keeping the noted distance
    // on each anchored side. Until the rules are noted it only puts the widget in place.
    void ApplyAnchors(QSize client);
    // Puts the widget where the bounds say, moved by the parent's scroll position.
    virtual void PlaceWidget();

    // Scales place and size by m / d (the edges are scaled and rounded, the size is their
    // difference); a control with its own font has its point size scaled too. A container
    // scales its children.
    // `dpi` is the screen's logical resolution, for the point size of an own font.
    virtual void ChangeScale(int m, int d, int dpi = 96);

    void Loaded() override;

    // Sets the font in force on the widget and tells the control and its children.
    void ApplyFont();

protected:
    // Colour changes: the default puts the colour into the widget's background role.
    virtual void ColorChanged();
    // The Font.* properties; `sub` is the part after "Font.".
    void SetFontProperty(const QString& sub, const TPropValue& value);

    QString caption_;
    QFont ownFont_;
    bool parentFont_ = true;

private:
    QPointer<QWidget> widget_;
    TWinControl* parent_ = nullptr;
    QRect bounds_;
    QRect anchorRect_;
    QSize anchorClient_;
    bool anchorsNoted_ = false;
    bool anchoring_ = false;
    QColor color_;
    QColor fontColor_;
    TAnchors anchors_ = akLeft | akTop;
    int tabOrder_ = -1;
    bool tabStop_ = true;
    bool visible_ = true;
};

// A control that can contain others. Its children's widgets are placed on ClientWidget().
class TWinControl : public TControl {
public:
    TWinControl(TComponent* owner, QWidget* widget);
    ~TWinControl() override;

    const std::vector<TControl*>& Controls() const { return controls_; }
    void InsertControl(TControl* c);
    void RemoveControl(TControl* c);
    // The widget that children are placed on (the control's own widget unless overridden).
    virtual QWidget* ClientWidget() const { return Widget(); }
    // Children in tab order.
    std::vector<TControl*> TabList() const;

    // The size the children's anchors refer to (the control's own size unless overridden).
    virtual QSize ClientSize() const { return QSize(Width(), Height()); }
    // How far the client area is scrolled; children are shown moved back by it.
    virtual QPoint ScrollOffset() const { return QPoint(0, 0); }
    // Re-places every child for the current client size (anchors) and scroll position.
    void AlignControls();

    void SetBounds(int left, int top, int width, int height) override;
    void ChangeScale(int m, int d, int dpi = 96) override;

private:
    std::vector<TControl*> controls_;
};

}  // namespace tv
