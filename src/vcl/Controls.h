// TControl and TWinControl: the visible components, each over one Qt widget.
//
// Geometry is in logical pixels at 96 dpi, relative to the parent's client area: Left, Top,
// Width, Height as the form description stores them (outer sizes, border included). A control
// read inside a container (`object Edit1: TEdit` inside GroupBox1) gets that container as
// parent. Anchors are noted here; the form keeps each anchored distance when its client area
// changes size.
#pragma once

#include "core/Component.h"

#include <QEvent>
#include <QFont>
#include <QRect>
#include <QWidget>
#include <vector>

namespace tv {

class TWinControl;

// Sent to the widget holding the mouse before an error report opens, so that a click, a drag
// or a column sizing in progress ends (and the mouse is released).
constexpr QEvent::Type kCancelModeEvent = QEvent::Type(QEvent::User + 1);

enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = int;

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

protected:
    QString caption_;
    QFont ownFont_;
    bool parentFont_ = true;

private:
    QWidget* widget_;
    TWinControl* parent_ = nullptr;
    QRect bounds_;
    TAnchors anchors_ = akLeft | akTop;
    int tabOrder_ = -1;
    bool tabStop_ = true;
    bool visible_ = true;
};

// A control that can contain others. Its children's widgets are placed on ClientWidget().
class TWinControl : public TControl {
public:
    TWinControl(TComponent* owner, QWidget* widget);

    const std::vector<TControl*>& Controls() const { return controls_; }
    void InsertControl(TControl* c);
    void RemoveControl(TControl* c);
    // The widget that children are placed on (the control's own widget unless overridden).
    virtual QWidget* ClientWidget() const { return Widget(); }
    // Children in tab order.
    std::vector<TControl*> TabList() const;

private:
    std::vector<TControl*> controls_;
};

}  // namespace tv
