#include "vcl/StdCtrls.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "vcl/EventErrors.h"
#include "vcl/SameName.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <climits>

namespace tv {

namespace {

// The button's widget. Qt's own click (mouse release over the button, Space released) is
// only noted while the event is processed and handed to OnClick once the base class has
// finished with the event; Enter and Return without modifiers click as well.
class TButtonWidget : public QPushButton {
public:
    explicit TButtonWidget(TButton* owner) : owner_(owner) {
        setAutoDefault(false);
        setDefault(false);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (inEvent_) pending_ = true;
            else
                QMetaObject::invokeMethod(
                    this, [this] { Guarded([this] { owner_->Click(); }); }, Qt::QueuedConnection);
        });
    }

protected:
    // Every event of the button passes here: what OnClick raises goes to the error report,
    // never through Qt's dispatch.
    bool event(QEvent* e) override {
        // An error report is opening: a press in progress ends without a click.
        if (e->type() == kCancelModeEvent) {
            setDown(false);
            return true;
        }
        bool handled = true;
        Guarded([&] { handled = QPushButton::event(e); });
        return handled;
    }
    void keyPressEvent(QKeyEvent* e) override {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            e->accept();
            owner_->Click();
            return;
        }
        Deliver([&] { QPushButton::keyPressEvent(e); });
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        Deliver([&] { QPushButton::keyReleaseEvent(e); });
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The press gives the button the focus first. When the control that had it keeps it
        // (its text could not go into the row), the press does nothing.
        QWidget* f = window()->focusWidget();
        if (FocusKept() || ((focusPolicy() & Qt::ClickFocus) && f && f != this)) {
            e->ignore();
            return;
        }
        QPushButton::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        Deliver([&] { QPushButton::mouseReleaseEvent(e); });
    }

private:
    template <class F>
    void Deliver(F base) {
        inEvent_ = true;
        base();
        inEvent_ = false;
        if (pending_) {
            pending_ = false;
            owner_->Click();
        }
    }

    TButton* owner_;
    bool inEvent_ = false;
    bool pending_ = false;
};

// Qt shows a line edit's caret whenever it has selected text; a box without the focus shows
// none, kept selection or not.
class FocusedCaretStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* ret) const override {
        if (hint == SH_BlinkCursorWhenTextSelected && widget && !widget->hasFocus()) return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// The edit's widget. Qt drops the selection when the focus moves to another control; the
// search box keeps it, so that a search leaves it as it was, but draws it only while it has
// the focus, so that only the control with the focus looks active. Coming in from the
// keyboard selects the whole text, whatever part of it was kept selected.
class TEditWidget : public QLineEdit {
public:
    TEditWidget() {
        auto* style = new FocusedCaretStyle;
        style->setParent(this);
        setStyle(style);
    }

protected:
    void focusInEvent(QFocusEvent* e) override {
        ShowSelection(true);
        const Qt::FocusReason r = e->reason();
        if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason) deselect();
        QLineEdit::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        const int start = selectionStart(), length = selectedText().size(), cursor = cursorPosition();
        QLineEdit::focusOutEvent(e);
        // A window losing activation (a message box) keeps the look of the control with the focus.
        if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) ShowSelection(false);
        if (start < 0 || hasSelectedText()) return;
        if (cursor == start) setSelection(start + length, -length);
        else setSelection(start, length);
    }

private:
    // Draws the selection in the highlight colours, or as the plain text around it.
    void ShowSelection(bool on) {
        if (on == shown_) return;
        shown_ = on;
        QPalette p = palette();
        if (!on) {
            highlight_ = p.brush(QPalette::Highlight);
            highlightedText_ = p.brush(QPalette::HighlightedText);
        }
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            p.setBrush(group, QPalette::Highlight, on ? highlight_ : p.brush(group, QPalette::Base));
            p.setBrush(group, QPalette::HighlightedText, on ? highlightedText_ : p.brush(group, QPalette::Text));
        }
        setPalette(p);
    }
    bool shown_ = true;
    QBrush highlight_, highlightedText_;
};

// The group box drawn as the classic platform draws it: an etched frame whose top line runs
// through the middle of the caption's text height, the caption on that line from 8 pixels in,
// on the box's own colour, so that controls placed from the top of the caption's line down
// stand inside the frame.
class TGroupBoxWidget : public QGroupBox {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics fm(font());
        const int top = fm.height() / 2;
        const QPalette& pal = palette();
        const QRect frame(0, top, width() - 1, height() - 1 - top);
        p.setPen(pal.color(QPalette::Mid));
        p.drawRect(frame.adjusted(0, 0, -1, -1));
        p.setPen(pal.color(QPalette::Light));
        p.drawRect(frame.adjusted(1, 1, 0, 0));
        if (title().isEmpty()) return;
        const QRect caption(8, 0, fm.horizontalAdvance(title()), fm.height());
        p.fillRect(caption, pal.color(QPalette::Window));
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
    }
};

// A caption with accelerator marks: the text shown, and the indexes in it of the characters
// to underline.
struct AccelText {
    QString text;
    QList<qsizetype> underlined;
};

AccelText StripAccelMarks(const QString& caption) {
    AccelText out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] != u'&') {
            out.text += caption[i];
            continue;
        }
        if (++i == caption.size()) break;  // a closing "&" marks nothing
        if (caption[i] != u'&') out.underlined << out.text.size();
        out.text += caption[i];
    }
    return out;
}

// The shown text as rich text, each marked character underlined.
QString UnderlinedHtml(const AccelText& t) {
    QString html;
    for (qsizetype i = 0; i < t.text.size(); ++i) {
        const QString c = QString(t.text[i]).toHtmlEscaped();
        html += t.underlined.contains(i) ? QStringLiteral("<u>%1</u>").arg(c) : c;
    }
    return QStringLiteral("<span style=\"white-space:pre\">%1</span>").arg(html);
}

}  // namespace

// --- TLabel ---

TLabel::TLabel(TComponent* owner) : TControl(owner, new QLabel) {
    Label()->setTextFormat(Qt::PlainText);
    Label()->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label()->setFocusPolicy(Qt::NoFocus);
    SetBounds(0, 0, 65, 17);
}

void TLabel::SetAutoSize(bool on) {
    autoSize_ = on;
    AdjustSize();
}

void TLabel::SetCaption(const QString& c) {
    TControl::SetCaption(c);
    ShowText();
}

void TLabel::SetShowAccelChar(bool on) {
    showAccelChar_ = on;
    ShowText();
}

QString TLabel::DisplayText() const { return showAccelChar_ ? StripAccelMarks(Caption()).text : Caption(); }

void TLabel::ShowText() {
    const AccelText t = StripAccelMarks(Caption());
    if (showAccelChar_ && !t.underlined.isEmpty()) {
        Label()->setTextFormat(Qt::RichText);
        Label()->setText(UnderlinedHtml(t));
    } else {
        Label()->setTextFormat(Qt::PlainText);
        Label()->setText(DisplayText());
    }
    Label()->setAccessibleName(DisplayText());
    NameFocusControl();
    AdjustSize();
}

void TLabel::SetFocusControl(TControl* c) {
    if (QWidget* old = Label()->buddy()) old->setAccessibleName(QString());
    focusControl_ = c;
    Label()->setBuddy(c ? c->Widget() : nullptr);
    NameFocusControl();
}

// The label's text, not its formatted form, is what a reader hears as the control's name.
void TLabel::NameFocusControl() {
    if (QWidget* buddy = Label()->buddy()) buddy->setAccessibleName(DisplayText());
}

void TLabel::ResolveReferences(const TResolver& resolver) {
    if (focusControlName_.isEmpty()) return;
    auto* c = dynamic_cast<TControl*>(resolver.FindComponent(focusControlName_));
    if (!c) throw EReadError(Format(QStringLiteral("Invalid property value: %s"), {focusControlName_}));
    SetFocusControl(c);
}

void TLabel::FontChanged() { AdjustSize(); }

void TLabel::AdjustSize() {
    if (!autoSize_) return;
    const QFontMetrics fm(Font());
    SetBounds(Left(), Top(), fm.horizontalAdvance(DisplayText()), fm.height());
}

void TLabel::SetProperty(const QString& name, const TPropValue& value) {
    if (Is(name, "AutoSize")) SetAutoSize(value.ToBool());
    else if (Is(name, "ShowAccelChar")) SetShowAccelChar(value.ToBool());
    else if (Is(name, "FocusControl")) focusControlName_ = value.ToString();
    else TControl::SetProperty(name, value);
}

void TLabel::SetParentComponent(TComponent* parent) {
    TControl::SetParentComponent(parent);
    Label()->lower();
}

void TLabel::Loaded() {
    TControl::Loaded();
    Label()->lower();
}

void TLabel::ChangeScale(int m, int d, int dpi) {
    TControl::ChangeScale(m, d, dpi);
    AdjustSize();
}

// --- TGroupBox ---

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner, new TGroupBoxWidget) {
    GroupBox()->setFocusPolicy(Qt::NoFocus);
    SetBounds(0, 0, 185, 105);
}

void TGroupBox::SetCaption(const QString& c) {
    TWinControl::SetCaption(c);
    GroupBox()->setTitle(c);
}

// --- TEdit ---

TEdit::TEdit(TComponent* owner) : TWinControl(owner, new TEditWidget) {
    LineEdit()->setFocusPolicy(Qt::StrongFocus);
    SetMaxLength(0);
    SetBounds(0, 0, 121, 21);
}

void TEdit::SetMaxLength(int n) {
    maxLength_ = n;
    LineEdit()->setMaxLength(n > 0 ? n : INT_MAX);
}

void TEdit::SetProperty(const QString& name, const TPropValue& value) {
    if (Is(name, "MaxLength")) SetMaxLength(value.ToInt());
    else if (Is(name, "ReadOnly")) LineEdit()->setReadOnly(value.ToBool());
    else if (Is(name, "AutoSize")) autoSize_ = value.ToBool();
    else TWinControl::SetProperty(name, value);
}

void TEdit::ChangeScale(int m, int d, int dpi) {
    TWinControl::ChangeScale(m, d, dpi);
    if (autoSize_) SetBounds(Left(), Top(), Width(), QFontMetrics(Font()).height() + 8);
}

// --- TButton ---

TButton::TButton(TComponent* owner) : TWinControl(owner, new TButtonWidget(this)) {
    Button()->setFocusPolicy(Qt::StrongFocus);
    SetBounds(0, 0, 75, 25);
}

void TButton::Click() {
    if (onClick_) onClick_(this);
}

void TButton::SetCaption(const QString& c) {
    TWinControl::SetCaption(c);
    Button()->setText(c);
}

void TButton::SetProperty(const QString& name, const TPropValue& value) {
    if (Is(name, "OnClick")) onClickName_ = value.ToString();
    else TWinControl::SetProperty(name, value);
}

void TButton::ResolveReferences(const TResolver& resolver) {
    if (onClickName_.isEmpty()) return;
    onClick_ = resolver.FindMethod(onClickName_);
    if (!onClick_) throw EReadError(Format(QStringLiteral("Method %s not found"), {onClickName_}));
}

}  // namespace tv
