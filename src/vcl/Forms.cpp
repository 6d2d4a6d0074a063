#include "vcl/Forms.h"

#include "vcl/EventErrors.h"

#include "core/Exception.h"
#include "vcl/Fonts.h"
#include "vcl/SameName.h"

#include <QApplication>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <cmath>

namespace tv {

namespace {

// The window: tells its form when its inner area changes size, when it first shows, and
// when Tab or Shift+Tab has moved the focus. When a modal box that blocked it closes, it is
// activated again if it was the active window before, which gives the focus back to the
// control that had it.
class TFormWindow : public QWidget {
public:
    explicit TFormWindow(TForm* form) : form_(form) {}
    void Detach() { form_ = nullptr; }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WindowBlocked) activeWhenBlocked_ = activeWhenBlocked_ || isActiveWindow();
        else if (e->type() == QEvent::WindowUnblocked && activeWhenBlocked_) ReactivateLater();
        bool handled = true;
        Guarded([&] { handled = QWidget::event(e); });
        return handled;
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (form_) form_->Realign();
    }
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        if (form_) form_->WindowShown();
    }
    bool focusNextPrevChild(bool next) override {
        const bool moved = QWidget::focusNextPrevChild(next);
        if (moved && form_) form_->ScrollInView(focusWidget());
        return moved;
    }

private:
    // Runs once the box has gone, unless another window has become active meanwhile.
    void ReactivateLater() {
        activeWhenBlocked_ = false;
        QPointer<QWidget> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                QWidget* active = QApplication::activeWindow();
                if (self && self->isVisible() && !QApplication::activeModalWidget() && (!active || !active->isVisible()))
                    self->activateWindow();
            },
            Qt::QueuedConnection);
    }

    TForm* form_;
    bool activeWhenBlocked_ = false;
};

// The client area: a wheel turned over it, or passed on to it by a control that does not
// scroll, scrolls the window.
class TFormClient : public QWidget {
public:
    TFormClient(TForm* form, QWidget* parent) : QWidget(parent), form_(form) {}

protected:
    void wheelEvent(QWheelEvent* e) override {
        Guarded([&] {
            if (!form_->ScrollByWheel(e)) e->ignore();
        });
    }

private:
    TForm* form_;
};

// The outer frame the class library's window had around its client area: 4 pixels each
// side, and the 23-pixel caption bar above.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 27;

}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner, new TFormWindow(this)) {
    QWidget* w = Widget();
    w->setAutoFillBackground(true);
    client_ = new TFormClient(this, w);
    hbar_ = new QScrollBar(Qt::Horizontal, w);
    vbar_ = new QScrollBar(Qt::Vertical, w);
    for (QScrollBar* b : {hbar_, vbar_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setSingleStep(8);
        b->hide();
        QObject::connect(b, &QScrollBar::valueChanged, w, [this] { AlignControls(); });
    }
    SetColor(QApplication::palette().color(QPalette::Button));
}

TForm::~TForm() {
    static_cast<TFormWindow*>(Widget())->Detach();
    Widget()->hide();
    DestroyControls();
    DestroyComponents();
}

void TForm::DestroyControls() {
    std::vector<TComponent*> controls;
    for (TComponent* c : Components())
        if (dynamic_cast<TControl*>(c)) controls.push_back(c);
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) delete *it;
}

QWidget* TForm::ClientWidget() const { return client_; }

QSize TForm::ClientSize() const { return client_->size(); }

QPoint TForm::ScrollOffset() const {
    return QPoint(hbar_->isVisibleTo(Widget()) ? hbar_->value() : 0, vbar_->isVisibleTo(Widget()) ? vbar_->value() : 0);
}

void TForm::SetClientSize(int w, int h) {
    Widget()->resize(std::max(0, w), std::max(0, h));
    Realign();
}

void TForm::PlaceWidget() {
    // The stored Left and Top are the outer corner on the screen; the window manager's frame
    // surrounds the inner area, whose size is set separately.
    Widget()->move(Left(), Top());
}

void TForm::SetCaption(const QString& c) {
    TWinControl::SetCaption(c);
    Widget()->setWindowTitle(c);
}

void TForm::SetProperty(const QString& name, const TPropValue& value) {
    if (Is(name, "DesignSize")) {
        if (value.kind != TPropValue::Kind::Collection || value.items.size() != 2)
            throw EReadError(QStringLiteral("Invalid property value"));
        designSize_ = QSize(value.items[0].front().second.ToInt(), value.items[1].front().second.ToInt());
    } else if (Is(name, "ClientWidth")) {
        storedClientSize_.setWidth(value.ToInt());
    } else if (Is(name, "ClientHeight")) {
        storedClientSize_.setHeight(value.ToInt());
    } else if (Is(name, "PixelsPerInch")) {
        pixelsPerInch_ = value.ToInt();
    } else if (Is(name, "TextHeight")) {
        textHeight_ = value.ToInt();
    } else if (Is(name, "OldCreateOrder")) {
        value.ToBool();  // no form-level creation handlers exist, so the order is moot
    } else if (Is(name, "Caption") || Is(name, "Color") || Is(name, "Left") || Is(name, "Top") || Is(name, "Width") ||
               Is(name, "Height") || name.startsWith(QLatin1String("Font."), Qt::CaseInsensitive)) {
        TWinControl::SetProperty(name, value);
    } else {
        TComponent::SetProperty(name, value);
    }
}

QSize TForm::DesignClientSize() const {
    if (designSize_.isValid()) return designSize_;
    QSize s(Width() - kFrameWidth, Height() - kFrameHeight);
    if (storedClientSize_.width() > 0) s.setWidth(storedClientSize_.width());
    if (storedClientSize_.height() > 0) s.setHeight(storedClientSize_.height());
    return s;
}

void TForm::Loaded() {
    TWinControl::Loaded();
    PlaceWidget();
    const QSize client = DesignClientSize();
    SetClientSize(client.width(), client.height());
    ScaleForResolution(Widget()->logicalDpiY());
    SetUpTabOrder();
    Realign();
}

void TForm::ScaleForResolution(int dpi) {
    if (dpi != pixelsPerInch_) {
        // The screen's default font is 8 points; a window font other than that follows the
        // resolution.
        const int screenDefault = -int(std::lround(8.0 * dpi / 72.0));
        QFont f = Font();
        const int stored = FontHeight(f);
        if (stored != screenDefault) {
            SetFontHeight(f, int(std::lround(double(stored) * dpi / pixelsPerInch_)));
            SetFont(f);
        }
    }
    const int t = QFontMetrics(Font()).height();
    if (t == textHeight_) return;
    for (TControl* c : Controls()) c->ChangeScale(t, textHeight_, dpi);
    // The inner area grows with the controls. Its controls are not re-anchored to the new
    // size: their scaled places are the layout for it.
    const QSize inner = Widget()->size();
    realigning_ = true;
    Widget()->resize(ScaleValue(inner.width(), t, textHeight_), ScaleValue(inner.height(), t, textHeight_));
    realigning_ = false;
    // The scaled places are the distances kept from now on, measured to the client area the
    // window has with them (a scroll bar they bring up included).
    LayOutInnerArea();
    for (TControl* c : Controls()) c->UpdateAnchorRules();
    AlignControls();
}

void TForm::FitInto(const QRect& area) {
    const QSize frame(kFrameWidth, kFrameHeight);
    const QSize inner = Widget()->size().boundedTo(area.size() - frame).expandedTo(QSize(0, 0));
    if (inner != Widget()->size()) SetClientSize(inner.width(), inner.height());
    const QSize outer = inner + frame;
    const int x = std::max(area.left(), std::min(Left(), area.left() + area.width() - outer.width()));
    const int y = std::max(area.top(), std::min(Top(), area.top() + area.height() - outer.height()));
    SetBounds(x, y, Width(), Height());
}

void TForm::FitOnScreen() {
    QScreen* screen = QGuiApplication::screenAt(QPoint(Left(), Top()));
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) FitInto(screen->availableGeometry());
}

int TForm::FixedExtent(bool vertical) const {
    // Controls anchored to both sides of the axis follow the client area and do not count.
    const TAnchors nearSide = vertical ? akTop : akLeft, farSide = vertical ? akBottom : akRight;
    int extent = 0;
    for (TControl* c : Controls()) {
        if (!c->Visible() || !(c->Anchors() & nearSide) || (c->Anchors() & farSide)) continue;
        const QRect r = c->BoundsRect();
        extent = std::max(extent, vertical ? r.y() + r.height() : r.x() + r.width());
    }
    return extent;
}

void TForm::Realign() {
    if (realigning_) return;
    realigning_ = true;
    LayOutInnerArea();
    AlignControls();
    realigning_ = false;
}

void TForm::LayOutInnerArea() {
    const QSize inner = Widget()->size();
    const int ext = Widget()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, vbar_);
    const int bottom = FixedExtent(true), right = FixedExtent(false);
    // Each bar takes room the other may then need: settle both.
    bool v = inner.height() < bottom, h = false;
    for (int i = 0; i < 2; ++i) {
        h = inner.width() - (v ? ext : 0) < right;
        v = inner.height() - (h ? ext : 0) < bottom;
    }
    const int cw = std::max(0, inner.width() - (v ? ext : 0));
    const int ch = std::max(0, inner.height() - (h ? ext : 0));
    client_->setGeometry(0, 0, cw, ch);
    vbar_->setGeometry(cw, 0, ext, ch);
    hbar_->setGeometry(0, ch, cw, ext);
    vbar_->setRange(0, std::max(0, bottom - ch));
    vbar_->setPageStep(std::max(1, ch));
    hbar_->setRange(0, std::max(0, right - cw));
    hbar_->setPageStep(std::max(1, cw));
    if (!v) vbar_->setValue(0);
    if (!h) hbar_->setValue(0);
    vbar_->setVisible(v);
    hbar_->setVisible(h);
}

namespace {

// Every windowed control in tab order, each container followed by its own children.
void TabWalk(const TWinControl* parent, std::vector<TControl*>& out) {
    for (TControl* c : parent->TabList()) {
        out.push_back(c);
        TabWalk(static_cast<TWinControl*>(c), out);
    }
}

}  // namespace

std::vector<TControl*> TForm::FocusSequence() const {
    std::vector<TControl*> all, seq;
    TabWalk(this, all);
    for (TControl* c : all)
        if (c->Widget()->focusPolicy() & Qt::TabFocus) seq.push_back(c);
    return seq;
}

void TForm::SetUpTabOrder() {
    // Controls that take no focus stay in the chain; Qt passes over them.
    std::vector<TControl*> seq;
    TabWalk(this, seq);
    for (size_t i = 1; i < seq.size(); ++i) QWidget::setTabOrder(seq[i - 1]->Widget(), seq[i]->Widget());
}

void TForm::FocusFirstControl() {
    for (TControl* c : FocusSequence()) {
        QWidget* w = c->Widget();
        if (w->isEnabled() && w->isVisibleTo(Widget())) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void TForm::WindowShown() {
    if (shown_) return;
    shown_ = true;
    if (!Widget()->focusWidget()) FocusFirstControl();
}

bool TForm::ScrollByWheel(QWheelEvent* e) {
    // A grid or a memo takes the wheel itself, also at the end of its own range.
    for (QWidget* w = client_->childAt(e->position().toPoint()); w && w != client_; w = w->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(w)) return false;
    const QPoint angle = e->angleDelta();
    QScrollBar* bar = std::abs(angle.x()) > std::abs(angle.y()) ? hbar_ : vbar_;
    if (!bar->isVisibleTo(Widget())) return false;
    // The bar scrolls as a wheel over it would, and accepts the turn when it moved.
    QCoreApplication::sendEvent(bar, e);
    return e->isAccepted();
}

void TForm::ScrollInView(QWidget* focused) {
    TControl* control = nullptr;
    for (TControl* c : FocusSequence())
        if (focused && (c->Widget() == focused || c->Widget()->isAncestorOf(focused))) control = c;
    if (!control) return;
    const QRect r(control->Widget()->mapTo(client_, QPoint(0, 0)), control->Widget()->size());
    ScrollAxisInView(hbar_, r.left(), r.width(), ClientWidth());
    ScrollAxisInView(vbar_, r.top(), r.height(), ClientHeight());
}

void TForm::ScrollAxisInView(QScrollBar* bar, int start, int size, int client) {
    if (!bar->isVisibleTo(Widget())) return;
    // Before the visible part: its near edge comes to the client edge. Beyond it: its far
    // edge does, but never so far that its near edge leaves the client area.
    if (start < 0) bar->setValue(bar->value() + start);
    else if (start + size > client) bar->setValue(bar->value() + std::min(size, client) + start - client);
}

void TForm::RegisterMethod(const QString& name, TMethod method) { methods_.insert(name.toLower(), std::move(method)); }

TComponent* TForm::FindComponent(const QString& name) const { return TComponent::FindComponent(name); }

TMethod TForm::FindMethod(const QString& name) const { return methods_.value(name.toLower()); }

}  // namespace tv
