/*
 * Applies named property values to controls and keeps their Qt widgets in step with the stored
 * bounds, font, colour and visibility. SetProperty sends a value to a setter, which stores it and
 * then updates the widget; geometry is worked out from the stored bounds and is not read back from
 * Qt. Loaded notes the anchor distances, and from then on a container's resize runs through
 * AlignControls and ApplyAnchors back into SetBounds. Fonts run down the same parent tree.
 */
#include "vcl/Controls.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "vcl/Fonts.h"
#include "vcl/SameName.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace tv {

namespace {

// An empty set gives 0, which ApplyAnchors treats as held on no side, so the control moves by half
// of the parent's growth.
TAnchors AnchorsFromSet(const QStringList& set) {
    TAnchors a = 0;
    for (const QString& s : set) {
        if (Is(s, "akLeft")) a |= akLeft;
        else if (Is(s, "akTop")) a |= akTop;
        else if (Is(s, "akRight")) a |= akRight;
        else if (Is(s, "akBottom")) a |= akBottom;
        else throw EReadError(Format(QStringLiteral("Invalid property value: %s"), {s}));
    }
    return a;
}

QColor SystemColor(const QString& name, bool* found) {
    static const struct {
        const char* name;
        QPalette::ColorRole role;
    } roles[] = {
        {"clBtnFace", QPalette::Button},      {"clBtnText", QPalette::ButtonText},
        {"clWindow", QPalette::Base},         {"clWindowText", QPalette::Text},
        {"clHighlight", QPalette::Highlight}, {"clHighlightText", QPalette::HighlightedText},
        {"clInfoBk", QPalette::ToolTipBase},  {"clInfoText", QPalette::ToolTipText},
        {"clBtnShadow", QPalette::Mid},       {"clBtnHighlight", QPalette::Light},
    };
    *found = true;
    for (const auto& r : roles)
        if (Is(name, r.name)) return QApplication::palette().color(r.role);
    static const struct {
        const char* name;
        QRgb rgb;
    } named[] = {
        {"clBlack", 0x000000},  {"clMaroon", 0x800000},  {"clGreen", 0x008000}, {"clOlive", 0x808000},
        {"clNavy", 0x000080},   {"clPurple", 0x800080},  {"clTeal", 0x008080},  {"clGray", 0x808080},
        {"clSilver", 0xC0C0C0}, {"clRed", 0xFF0000},     {"clLime", 0x00FF00},  {"clYellow", 0xFFFF00},
        {"clBlue", 0x0000FF},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF},  {"clWhite", 0xFFFFFF},
    };
    for (const auto& n : named)
        if (Is(name, n.name)) return QColor(n.rgb);
    *found = false;
    return {};
}

}  // namespace

// The product is formed in double, so it can't overflow int. 5 * 3 / 2 is 7.5 and gives 8, and -5
// gives -8. d must not be zero.
int ScaleValue(int v, int m, int d) { return int(std::lround(double(v) * m / d)); }

QColor ColorFromProperty(const TPropValue& value) {
    if (value.kind == TPropValue::Kind::Integer) {
        // $00BBGGRR
        quint32 v = quint32(value.integer);
        // Red is the low byte: $00FF8000 gives red 0, green 128, blue 255.
        return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
    }
    bool found = false;
    QColor c = SystemColor(value.ToString(), &found);
    if (!found) throw EReadError(Format(QStringLiteral("Invalid property value: %s"), {value.text}));
    return c;
}

// --- TControl ---

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {
    InstallFontSubstitutions();
    ownFont_ = DefaultControlFont();
    widget_->setFont(ownFont_);
}

// Leaves the parent's list first, so that the parent keeps no dangling pointer. widget_ is a
// QPointer: if Qt has already deleted the widget along with its parent widget, it is null and the
// delete does nothing.
TControl::~TControl() {
    if (parent_) parent_->RemoveControl(this);
    delete widget_.data();
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent_) parent_->RemoveControl(this);
    parent_ = parent;
    if (!parent_) {
        widget_->setParent(nullptr);
        return;
    }
    parent_->InsertControl(this);
    // Qt's setParent hides the widget, so the stored visibility is applied again after it. The
    // place depends on the new parent's scroll offset, and an inherited font on its font.
    widget_->setParent(parent_->ClientWidget());
    PlaceWidget();
    widget_->setVisible(visible_);
    ApplyFont();
}

void TControl::SetParentComponent(TComponent* parent) {
    if (auto* w = dynamic_cast<TWinControl*>(parent)) SetParent(w);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    bounds_ = QRect(left, top, width, height);
    // A control moved on purpose keeps its new distances from now on.
    if (anchorsNoted_ && !anchoring_) UpdateAnchorRules();
    PlaceWidget();
}

void TControl::PlaceWidget() {
    if (!widget_) return;
    QPoint off = parent_ ? parent_->ScrollOffset() : QPoint(0, 0);
    // A size of zero or less shows nothing; the bounds keep the arithmetic's value.
    widget_->setGeometry(bounds_.x() - off.x(), bounds_.y() - off.y(), std::max(0, bounds_.width()),
                         std::max(0, bounds_.height()));
}

// Climbs to the first control with its own font, or to one without a parent, whose own font counts
// even while ParentFont is on.
QFont TControl::Font() const {
    if (parentFont_ && parent_) return parent_->Font();
    return ownFont_;
}

void TControl::SetFont(const QFont& f) {
    ownFont_ = f;
    parentFont_ = false;
    ApplyFont();
}

void TControl::SetParentFont(bool on) {
    parentFont_ = on;
    ApplyFont();
}

void TControl::ApplyFont() {
    if (!widget_) return;
    widget_->setFont(Font());
    FontChanged();
    if (auto* w = dynamic_cast<TWinControl*>(this))
        for (TControl* c : w->Controls())
            if (c->ParentFont()) c->ApplyFont();
}

void TControl::SetColor(const QColor& c) {
    color_ = c;
    ColorChanged();
}

void TControl::ColorChanged() {
    if (!widget_ || !color_.isValid()) return;
    QPalette p = widget_->palette();
    p.setColor(widget_->backgroundRole(), color_);
    widget_->setPalette(p);
}

void TControl::SetVisible(bool on) {
    visible_ = on;
    // Showing a widget that has no parent would open it as a window of its own; SetParent applies
    // the stored value later.
    if (widget_ && parent_) widget_->setVisible(on);
}

void TControl::SetTabStop(bool on) {
    tabStop_ = on;
    if (!widget_ || widget_->focusPolicy() == Qt::NoFocus) return;
    widget_->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

void TControl::SetFontProperty(const QString& sub, const TPropValue& value) {
    // The first Font.* value starts from the font in force, as the parent's font is copied
    // into a control's own font while ParentFont is on.
    QFont f = Font();
    if (Is(sub, "Height")) SetFontHeight(f, value.ToInt());
    else if (Is(sub, "Size")) SetFontSize(f, value.ToInt());
    else if (Is(sub, "Name")) f.setFamily(value.ToString());
    else if (Is(sub, "Style")) SetFontStyle(f, value.set);
    else if (Is(sub, "Color")) {
        fontColor_ = ColorFromProperty(value);
        QPalette p = widget_->palette();
        p.setColor(QPalette::WindowText, fontColor_);
        p.setColor(QPalette::Text, fontColor_);
        widget_->setPalette(p);
    } else if (!Is(sub, "Charset")) {
        throw EReadError(Format(QStringLiteral("Property %s does not exist"), {QStringLiteral("Font.") + sub}));
    }
    // Reached for Color and Charset too, so any accepted Font value turns ParentFont off.
    SetFont(f);
}

void TControl::SetProperty(const QString& name, const TPropValue& value) {
    if (Is(name, "Left")) SetBounds(value.ToInt(), Top(), Width(), Height());
    else if (Is(name, "Top")) SetBounds(Left(), value.ToInt(), Width(), Height());
    else if (Is(name, "Width")) SetBounds(Left(), Top(), value.ToInt(), Height());
    else if (Is(name, "Height")) SetBounds(Left(), Top(), Width(), value.ToInt());
    else if (Is(name, "Anchors")) SetAnchors(AnchorsFromSet(value.set));
    else if (Is(name, "TabOrder")) SetTabOrder(value.ToInt());
    else if (Is(name, "TabStop")) SetTabStop(value.ToBool());
    else if (name.startsWith(QLatin1String("Font."), Qt::CaseInsensitive)) SetFontProperty(name.mid(5), value);
    else if (Is(name, "ParentFont")) SetParentFont(value.ToBool());
    else if (Is(name, "Caption") || Is(name, "Text")) SetCaption(value.ToString());
    else if (Is(name, "Color")) SetColor(ColorFromProperty(value));
    else if (Is(name, "Visible")) SetVisible(value.ToBool());
    else TComponent::SetProperty(name, value);
}

void TControl::Loaded() {
    TComponent::Loaded();
    // Noted only now, as the bounds and the parent's size can still change while properties are
    // being read.
    UpdateAnchorRules();
}

void TControl::UpdateAnchorRules() {
    if (!parent_) return;
    anchorRect_ = bounds_;
    anchorClient_ = parent_->ClientSize();
    anchorsNoted_ = true;
}

void TControl::ApplyAnchors(QSize client) {
    if (!anchorsNoted_) {
        PlaceWidget();
        return;
    }
    const int dw = client.width() - anchorClient_.width();
    const int dh = client.height() - anchorClient_.height();
    // With a client noted at 400 wide and now 460, dw is 60: a control 380 wide and held on both
    // sides becomes 440 wide, one held only on the right moves by 60, one held on neither by 30.
    QRect r = anchorRect_;
    // Both sides: the size follows; the far side only: the place follows; neither: the
    // control keeps its middle where it was relative to the client area.
    if ((anchors_ & akLeft) && (anchors_ & akRight)) r.setWidth(r.width() + dw);
    else if (anchors_ & akRight) r.moveLeft(r.left() + dw);
    else if (!(anchors_ & akLeft)) r.moveLeft(r.left() + dw / 2);
    if ((anchors_ & akTop) && (anchors_ & akBottom)) r.setHeight(r.height() + dh);
    else if (anchors_ & akBottom) r.moveTop(r.top() + dh);
    else if (!(anchors_ & akTop)) r.moveTop(r.top() + dh / 2);
    // Keeps SetBounds from noting the new place as the rule. As each resize starts from the same
    // noted rectangle, halves lost in dw / 2 do not add up: ten one-pixel steps move a centred
    // control by 5, not 0.
    anchoring_ = true;
    SetBounds(r.x(), r.y(), r.width(), r.height());
    anchoring_ = false;
}

void TControl::ChangeScale(int m, int d, int dpi) {
    // Scaling edges keeps neighbours touching: at 3 / 2, a control at 3 with width 3 gets edges 5
    // and 9, and one starting at 6 starts at 9. Scaling the width alone would give 5 and an
    // overlap.
    const int l = ScaleValue(Left(), m, d), t = ScaleValue(Top(), m, d);
    const int r = ScaleValue(Left() + Width(), m, d), b = ScaleValue(Top() + Height(), m, d);
    if (!parentFont_) {
        QFont f = ownFont_;
        // The point size on this screen, scaled and rounded, back in pixels.
        const int points = int(std::lround(f.pixelSize() * 72.0 / dpi));
        // At 96 dpi, 13 pixels are 9.75, so 10 points; at 5 / 4 that is 12.5, so 13 points, and
        // back 17 pixels. The font must be sized in pixels: pixelSize() is -1 for one set in
        // points.
        const int scaled = std::max(1, int(std::lround(double(points) * m / d)));
        f.setPixelSize(std::max(1, int(std::lround(scaled * dpi / 72.0))));
        SetFont(f);
    }
    SetBounds(l, t, r - l, b - t);
}

// --- TWinControl ---

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {}

// Works on a copy of the list, because SetParent(nullptr) erases from controls_ through
// RemoveControl. It also takes the children's widgets off this one before the base destructor
// deletes it, and them with it.
TWinControl::~TWinControl() {
    // Children outliving their container (destroyed in another order) forget it.
    for (TControl* c : std::vector<TControl*>(controls_)) c->SetParent(nullptr);
}

void TWinControl::InsertControl(TControl* c) {
    if (std::find(controls_.begin(), controls_.end(), c) == controls_.end()) controls_.push_back(c);
}

void TWinControl::RemoveControl(TControl* c) {
    auto it = std::find(controls_.begin(), controls_.end(), c);
    if (it != controls_.end()) controls_.erase(it);
}

std::vector<TControl*> TWinControl::TabList() const {
    std::vector<TControl*> list;
    for (TControl* c : controls_)
        if (dynamic_cast<TWinControl*>(c)) list.push_back(c);
    // Controls without a stored order keep their creation order after the ordered ones.
    std::stable_sort(list.begin(), list.end(), [](TControl* a, TControl* b) {
        // Orders 2, -1, 0, -1 come out as 0, 2, -1, -1. TabStop plays no part here.
        auto key = [](TControl* c) { return c->TabOrder() < 0 ? INT_MAX : c->TabOrder(); };
        return key(a) < key(b);
    });
    return list;
}

void TWinControl::AlignControls() {
    const QSize client = ClientSize();
    for (TControl* c : controls_) c->ApplyAnchors(client);
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
    // Compared before the base call, which overwrites the old size. A mere move needs no new
    // layout, as the children's places are relative to this control.
    const bool resized = width != Width() || height != Height();
    TControl::SetBounds(left, top, width, height);
    if (resized && !Loading()) AlignControls();
}

void TWinControl::ChangeScale(int m, int d, int dpi) {
    TControl::ChangeScale(m, d, dpi);
    for (TControl* c : controls_) c->ChangeScale(m, d, dpi);
}

}  // namespace tv
