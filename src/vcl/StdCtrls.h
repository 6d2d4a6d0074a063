// The standard controls: TLabel, TGroupBox, TEdit, TButton.
#pragma once

#include "vcl/Controls.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tv {

// A one-line text painted on its parent, beneath every other control, never taking the
// mouse or the focus. With AutoSize (on by default) its width and height follow the text
// from its stored top-left corner. With ShowAccelChar (on by default) a "&" in the caption is
// not shown and underlines the character after it; "&&" shows one "&". FocusControl names the
// control the label labels: the label is its buddy, and its shown text is the control's name
// to assistive technology.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    QLabel* Label() const { return static_cast<QLabel*>(Widget()); }

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    bool ShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool on);
    // The text as shown: the caption without its accelerator marks.
    QString DisplayText() const;
    void SetCaption(const QString& c) override;
    void FontChanged() override;
    // The control this label names, or nullptr (also once that control is gone).
    TControl* FocusControl() const { return Label()->buddy() ? focusControl_ : nullptr; }
    void SetFocusControl(TControl* c);
    // AutoSize, ShowAccelChar, FocusControl (a control's name, resolved later) and the
    // control's own.
    void SetProperty(const QString& name, const TPropValue& value) override;
    // Finds the FocusControl; raises EReadError "Invalid property value: %s" when the form
    // has no control of that name.
    void ResolveReferences(const TResolver& resolver) override;
    void SetParentComponent(TComponent* parent) override;
    void Loaded() override;
    // Scales the top-left corner; with AutoSize the size then follows the text in the font
    // now in force, not the scaled old size.
    void ChangeScale(int m, int d, int dpi = 96) override;

private:
    void AdjustSize();
    void ShowText();
    void NameFocusControl();
    TControl* focusControl_ = nullptr;
    QString focusControlName_;
    bool autoSize_ = true;
    bool showAccelChar_ = true;
};

// A captioned frame around other controls; it takes no focus itself.
class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);
    QGroupBox* GroupBox() const { return static_cast<QGroupBox*>(Widget()); }
    void SetCaption(const QString& c) override;
};

// A single-line text box. MaxLength 0 (the default) sets no limit. All of its text is
// selected when it gets the focus from the keyboard, not when it is clicked.
class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner);
    QLineEdit* LineEdit() const { return static_cast<QLineEdit*>(Widget()); }

    QString Text() const { return LineEdit()->text(); }
    void SetText(const QString& t) { LineEdit()->setText(t); }
    QString Caption() const override { return Text(); }
    void SetCaption(const QString& c) override { SetText(c); }
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int n);
    // With AutoSize (on by default) the height follows the font: its text height and the
    // 8 pixels of border and margin (21 for a 13-pixel text). The stored height is read as
    // it stands; scaling for another resolution sets the height from the font in force.
    bool AutoSize() const { return autoSize_; }
    // Text, MaxLength, ReadOnly, AutoSize and the control's own.
    void SetProperty(const QString& name, const TPropValue& value) override;
    void ChangeScale(int m, int d, int dpi = 96) override;

private:
    int maxLength_ = 0;
    bool autoSize_ = true;
};

// A push button that is neither a default nor a cancel button. A left click, Space, or
// Enter without Shift, Ctrl or Alt while it has the focus fire OnClick. OnClick runs after
// the button's own event processing is complete, so an exception leaving it finds the
// button released and goes on to the application.
class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);
    QPushButton* Button() const { return static_cast<QPushButton*>(Widget()); }

    const TMethod& OnClick() const { return onClick_; }
    void SetOnClick(TMethod m) { onClick_ = std::move(m); }
    // Fires OnClick, as a click does.
    void Click();

    void SetCaption(const QString& c) override;
    // OnClick (a method name resolved later) and the control's own.
    void SetProperty(const QString& name, const TPropValue& value) override;
    // Finds the OnClick method; raises EReadError "Method %s not found" when the form has none.
    void ResolveReferences(const TResolver& resolver) override;

private:
    TMethod onClick_;
    QString onClickName_;
};

}  // namespace tv
