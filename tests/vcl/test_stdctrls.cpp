// The search box and button, the group box and the label through their real widgets.
#include "core/Exception.h"
#include "support/ErrorOf.h"
#include "support/ReportProbe.h"
#include "vcl/FormReader.h"
#include "vcl/Forms.h"
#include "vcl/Registration.h"
#include "vcl/StdCtrls.h"

#include <QApplication>
#include <QtTest>
#include <climits>
#include <memory>

using namespace tv;
using tv::test::ErrorOf;
using tv::test::ReportProbe;

namespace {

// The search part of the main window, as its description stores it.
const char* kFormText = R"(object Form1: TTestForm
  Width = 400
  Height = 200
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  object Label1: TLabel
    Left = 0
    Top = 100
    Width = 160
    Height = 13
    Caption = 'Talvorent: '#1088#1077#1077#1089#1090#1088
  end
  object GroupBox1: TGroupBox
    Left = 0
    Top = 0
    Width = 260
    Height = 44
    Caption = #1088#1077#1075'. '#1085#1086#1084#1077#1088
    TabOrder = 0
    object Edit1: TEdit
      Left = 5
      Top = 15
      Width = 168
      Height = 21
      TabOrder = 0
    end
    object Button1: TButton
      Left = 178
      Top = 15
      Width = 75
      Height = 22
      Caption = #1087#1086#1080#1089#1082
      TabOrder = 1
      OnClick = Button1Click
    end
  end
end
)";

// A form built from kFormText by the real reader, with typed pointers to its components. Its one
// handler records the click count and the sender, and throws on request.
class TestForm : public TForm {
public:
    TestForm() : TForm(nullptr) {
        // The name has to be registered before ReadForm runs: the text assigns OnClick =
        // Button1Click, and reading fails on a method name it cannot find, as missingMethod()
        // shows.
        RegisterMethod(QStringLiteral("Button1Click"), [this](TObject* sender) {
            // Counted before the throw, so a click whose handler fails still shows up in the
            // count.
            ++clicks;
            lastSender = sender;
            if (fail) throw Exception(QStringLiteral("search failed"));
        });
        ReadForm(this, QString::fromUtf8(kFormText), *this);
        // Edit1 and Button1 lie inside GroupBox1 in the text but are looked up on the form itself.
        // The cast gives null for a component of another class.
        Edit1 = dynamic_cast<TEdit*>(FindComponent(QStringLiteral("Edit1")));
        Button1 = dynamic_cast<TButton*>(FindComponent(QStringLiteral("Button1")));
        GroupBox1 = dynamic_cast<TGroupBox*>(FindComponent(QStringLiteral("GroupBox1")));
        Label1 = dynamic_cast<TLabel*>(FindComponent(QStringLiteral("Label1")));
    }
    TEdit* Edit1;
    TButton* Button1;
    TGroupBox* GroupBox1;
    TLabel* Label1;
    int clicks = 0;
    TObject* lastSender = nullptr;
    bool fail = false;
};

// Delivers one mouse event straight to the widget, at a point in its own coordinates. The
// held-buttons argument is empty for a release, because Qt reports there the buttons still down
// after the event.
void SendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    // sendEvent runs the handlers before it returns, so whatever they let escape would surface in
    // the caller.
    QApplication::sendEvent(w, &e);
}

}  // namespace

// Drives the controls with real focus, key and mouse events. Each test row gets a newly read form,
// so click counts, texts and selections do not carry over from one row to the next.
class TestStdCtrls : public QObject {
    Q_OBJECT

    std::unique_ptr<TestForm> form_;

private slots:
    // Runs once, ahead of the first init(), which already reads a form.
    void initTestCase() { RegisterVclClasses(); }
    void init() {
        form_ = std::make_unique<TestForm>();
        form_->Widget()->show();
        // The focus tests need an active window: QApplication::focusWidget() reports a widget only
        // while its window has the keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(form_->Widget()));
    }
    void cleanup() { form_.reset(); }

    void captionsAndKinds() {
        // The text stores these captions as character codes mixed with quoted parts, so this also
        // checks that the reader joins the two: #1088#1077#1075'. ' becomes "рег. ".
        QCOMPARE(form_->GroupBox1->GroupBox()->title(), QStringLiteral("рег. номер"));
        QCOMPARE(form_->GroupBox1->Widget()->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form_->Button1->Button()->text(), QStringLiteral("поиск"));
        // A default or auto-default push button can be clicked by Enter pressed elsewhere in a
        // dialog; both are off, so Enter works only on the focused button.
        QVERIFY(!form_->Button1->Button()->isDefault());
        QVERIFY(!form_->Button1->Button()->autoDefault());
        QCOMPARE(form_->Button1->Widget()->geometry(), QRect(178, 15, 75, 22));
        QCOMPARE(form_->Edit1->Widget()->geometry(), QRect(5, 15, 168, 21));
        // The widgets are nested as the objects are in the text, so the positions above are
        // relative to the group box, not to the form.
        QCOMPARE(form_->Edit1->Widget()->parentWidget(), form_->GroupBox1->Widget());
    }

    // The classic group box: the frame's top line runs through the middle of the caption's
    // text height, above Edit1 and Button1, and the caption stands on it from 8 pixels in,
    // breaking the line.
    void groupBoxFrame() {
        const QImage box = form_->GroupBox1->Widget()->grab().toImage();
        const QColor face = form_->GroupBox1->Widget()->palette().color(QPalette::Window);
        // Scans column x from the top and returns the first row that is not of the background
        // colour, or -1 if the whole column is background.
        auto lineAt = [&](int x) {
            for (int y = 0; y < box.height(); ++y)
                if (box.pixelColor(x, y) != face) return y;
            return -1;
        };
        // Edit1 ends at 5 + 168 = 173 and Button1 starts at 178, so column 175 crosses nothing but
        // the frame.
        const int top = lineAt(175);  // between the box and the button
        // Integer division: a text height of 13 puts the line at row 6.
        QCOMPARE(top, QFontMetrics(form_->GroupBox1->Font()).height() / 2);
        QVERIFY(top < form_->Edit1->Top());
        QCOMPARE(lineAt(3), top);                                         // left of the caption
        QCOMPARE(box.pixelColor(0, top + 10), box.pixelColor(175, top));  // the left side
        const int textWidth = QFontMetrics(form_->GroupBox1->Font()).horizontalAdvance(QStringLiteral("рег. номер"));
        QCOMPARE(lineAt(8 + textWidth + 3), top);  // right of the caption
        // Under the caption the line is broken: the first pixels found there are the text's.
        int textPixels = 0;
        // Only rows above the line are counted, where the frame draws nothing, so a hit there can
        // come only from the caption.
        for (int x = 8; x < 8 + textWidth; ++x)
            for (int y = 0; y < top; ++y) textPixels += box.pixelColor(x, y) != face ? 1 : 0;
        QVERIFY(textPixels > 0);
        int lineUnderCaption = 0;
        for (int x = 8; x < 8 + textWidth; ++x)
            lineUnderCaption += box.pixelColor(x, top) == box.pixelColor(175, top) ? 1 : 0;
        // An unbroken line would match in all textWidth columns. Up to half is allowed because
        // pixels of the letters may happen to have the line's colour.
        QVERIFY2(lineUnderCaption < textWidth / 2, qPrintable(QString::number(lineUnderCaption)));
    }

    void labelFollowsItsText() {
        TLabel* l = form_->Label1;
        const QFontMetrics fm(l->Font());
        // The Width of 160 in the form text does not last: the label takes the width of its
        // caption as soon as it is read.
        QCOMPARE(l->Width(), fm.horizontalAdvance(QStringLiteral("Talvorent: реестр")));
        QCOMPARE(l->Height(), 13);
        l->SetCaption(QStringLiteral("a longer credit line"));
        // A new caption changes the width only to the right; the top left corner stays where the
        // form text put it.
        QCOMPARE(l->Left(), 0);
        QCOMPARE(l->Top(), 100);
        QCOMPARE(l->Width(), fm.horizontalAdvance(QStringLiteral("a longer credit line")));
        QCOMPARE(l->Label()->focusPolicy(), Qt::NoFocus);
        // With this attribute Qt hands mouse events to whatever lies beneath the label.
        QVERIFY(l->Label()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // "&" marks the next character as the accelerator and is not shown; "&&" shows one "&".
    void labelAccelMarks_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("showAccelChar");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("underlined");  // empty: plain text
        // Looks like markup but has to appear letter for letter.
        QTest::newRow("none") << "Talvorent <b>" << true << "Talvorent <b>"
                              << "";
        QTest::newRow("mark") << "&Registry" << true << "Registry"
                              << "R";
        QTest::newRow("cyrillic mark") << "ре&естр" << true << "реестр"
                                       << "е";
        QTest::newRow("double") << "A && B" << true << "A & B"
                                << "";
        // A mark with no character after it is dropped and underlines nothing.
        QTest::newRow("closing mark") << "AB&" << true << "AB"
                                      << "";
        // With marks switched off both kinds of "&" stay in the text as they are.
        QTest::newRow("marks off") << "&A && B" << false << "&A && B"
                                   << "";
    }
    void labelAccelMarks() {
        QFETCH(QString, caption);
        QFETCH(bool, showAccelChar);
        QFETCH(QString, shown);
        QFETCH(QString, underlined);
        TLabel* l = form_->Label1;
        l->SetShowAccelChar(showAccelChar);
        l->SetCaption(caption);
        QCOMPARE(l->DisplayText(), shown);
        // The width is measured on the shown text, so the marks take no room.
        QCOMPARE(l->Width(), QFontMetrics(l->Font()).horizontalAdvance(shown));
        if (underlined.isEmpty()) {
            // The format is set explicitly because QLabel would otherwise guess it from the text
            // and could render "<b>" as markup.
            QCOMPARE(l->Label()->textFormat(), Qt::PlainText);
            QCOMPARE(l->Label()->text(), shown);
        } else {
            QCOMPARE(l->Label()->textFormat(), Qt::RichText);
            // Only the underlined part is pinned down; the markup around it is free to change.
            QVERIFY2(l->Label()->text().contains(QStringLiteral("<u>%1</u>").arg(underlined)),
                     qPrintable(l->Label()->text()));
        }
    }

    void editStartsEmptyWithoutLimit() {
        QLineEdit* e = form_->Edit1->LineEdit();
        QVERIFY(e->text().isEmpty());
        // QLineEdit stops at 32767 characters by default, and insert() cuts at the limit; the
        // 100000 characters below would not survive it.
        QCOMPARE(e->maxLength(), INT_MAX);
        const QString longText(100000, QLatin1Char('7'));
        e->insert(longText);
        QCOMPARE(e->text(), longText);
    }

    // Edit1 and Button1 are the only two stops in the tab order, so Tab and Shift+Tab from the
    // button both end in the edit.
    void editSelectsAllOnKeyboardFocus_data() {
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<bool>("partKeptSelected");
        QTest::newRow("Shift+Tab from the button") << true << false;
        QTest::newRow("Tab wrapping round") << false << false;
        QTest::newRow("Shift+Tab, part kept selected") << true << true;
        QTest::newRow("Tab, part kept selected") << false << true;
    }
    void editSelectsAllOnKeyboardFocus() {
        QFETCH(bool, backwards);
        QFETCH(bool, partKeptSelected);
        form_->Edit1->SetText(QStringLiteral("СССР-0 1"));
        if (partKeptSelected) {
            // The focus is given with the mouse reason so that the partial selection set next is
            // not preceded by a select-all.
            form_->Edit1->Widget()->setFocus(Qt::MouseFocusReason);
            form_->Edit1->LineEdit()->setSelection(2, 3);
        }
        form_->Button1->Widget()->setFocus(Qt::MouseFocusReason);
        // Units 2 to 4 of the text are still selected after the focus has left; the key press
        // below must replace this selection with the whole text.
        if (partKeptSelected) QCOMPARE(form_->Edit1->LineEdit()->selectedText(), QStringLiteral("СР-"));
        QTest::keyClick(form_->Button1->Widget(), Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget(), form_->Edit1->Widget());
        QCOMPARE(form_->Edit1->LineEdit()->selectedText(), QStringLiteral("СССР-0 1"));
    }

    // The counterpart of the keyboard case: focus gained by a click puts the cursor at the click
    // and must not select all.
    void editClickedSelectsNothing() {
        form_->Edit1->SetText(QStringLiteral("СССР-0 1"));
        form_->Button1->Widget()->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(form_->Edit1->Widget(), Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(QApplication::focusWidget(), form_->Edit1->Widget());
        QVERIFY(form_->Edit1->LineEdit()->selectedText().isEmpty());
    }

    // Both rows select "A-" in "RA-0", from opposite ends: 1 + 2 leaves the cursor at 3, 3 - 2
    // leaves it at 1. Losing the focus must keep the direction too, not just the selected text.
    void editKeepsItsSelectionWhenLeft_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::newRow("forwards") << 1 << 2;
        QTest::newRow("backwards") << 3 << -2;
    }
    void editKeepsItsSelectionWhenLeft() {
        QFETCH(int, start);
        QFETCH(int, length);
        QLineEdit* e = form_->Edit1->LineEdit();
        QTest::mouseClick(e, Qt::LeftButton);
        QTest::keyClicks(e, QStringLiteral("RA-0"));
        e->setSelection(start, length);
        QTest::mouseClick(form_->Button1->Widget(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), form_->Button1->Widget());
        QCOMPARE(e->selectedText(), QStringLiteral("A-"));
        QCOMPARE(e->cursorPosition(), start + length);
        QCOMPARE(form_->clicks, 1);
        // The kept selection is not drawn while the button has the focus.
        const QImage kept = e->grab().toImage();
        e->deselect();
        // Equal images with and without a selection prove that the unfocused box paints none,
        // though selectedText() still returns it.
        QCOMPARE(kept, e->grab().toImage());
        e->setSelection(start, length);
        // It is drawn again once the box has the focus back.
        e->setFocus(Qt::MouseFocusReason);
        e->setSelection(start, length);
        QVERIFY(kept != e->grab().toImage());
    }

    void enterInTheEditDoesNotSearch() {
        form_->Edit1->Widget()->setFocus();
        QTest::keyClicks(form_->Edit1->Widget(), QStringLiteral("ab"));
        QTest::keyClick(form_->Edit1->Widget(), Qt::Key_Return);
        // The keypad key has its own code, Key_Enter, and carries the keypad modifier, so it is
        // tried apart from Return.
        QTest::keyClick(form_->Edit1->Widget(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(form_->clicks, 0);
        QCOMPARE(form_->Edit1->Text(), QStringLiteral("ab"));
    }

    // Return and Enter click only without Ctrl, Shift or Alt; the keypad modifier does not count
    // as one of these.
    void buttonKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("clicks");
        QTest::newRow("Space") << int(Qt::Key_Space) << 0 << 1;
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << 1;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << 0;
        QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier) << 0;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0 << 0;
        QTest::newRow("a letter") << int(Qt::Key_A) << 0 << 0;
    }
    void buttonKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, clicks);
        QWidget* b = form_->Button1->Widget();
        b->setFocus(Qt::TabFocusReason);
        QTest::keyClick(b, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(form_->clicks, clicks);
        if (clicks) QCOMPARE(form_->lastSender, static_cast<TObject*>(form_->Button1));
        // No key in the table may move the focus away, whether it clicks or not.
        QCOMPARE(QApplication::focusWidget(), b);
    }

    void buttonMouse_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<int>("clicks");
        QTest::newRow("left click") << int(Qt::LeftButton) << QPoint(10, 10) << 1;
        QTest::newRow("right click") << int(Qt::RightButton) << QPoint(10, 10) << 0;
        // The button is 75 pixels wide, so x = 200 lies outside it while y = 10 is still level
        // with it.
        QTest::newRow("released outside") << int(Qt::LeftButton) << QPoint(200, 10) << 0;
    }
    void buttonMouse() {
        QFETCH(int, button);
        QFETCH(QPoint, release);
        QFETCH(int, clicks);
        QWidget* b = form_->Button1->Widget();
        QTest::mousePress(b, Qt::MouseButton(button), {}, QPoint(10, 10));
        QTest::mouseRelease(b, Qt::MouseButton(button), {}, release);
        QCOMPARE(form_->clicks, clicks);
        QVERIFY(!form_->Button1->Button()->isDown());
    }

    // The press asks for the focus, the other box takes it straight back, and the button has to
    // give up the press: no click, and it does not stay down.
    void noClickWhenTheFocusCannotMove() {
        // A box that takes the focus back when it loses it, as a view whose text cannot go
        // into the row does.
        struct Stubborn : QLineEdit {
            using QLineEdit::QLineEdit;
            void focusOutEvent(QFocusEvent* e) override {
                QLineEdit::focusOutEvent(e);
                // Limited to the mouse reason, so the box resists the click but lets go when, say,
                // the window is deactivated. Taking the focus back under another reason keeps the
                // two cases apart.
                if (e->reason() == Qt::MouseFocusReason) setFocus(Qt::OtherFocusReason);
            }
        };
        // The parent widget owns the box, so it goes away with the form in cleanup().
        auto* stubborn = new Stubborn(form_->ClientWidget());
        stubborn->setGeometry(0, 150, 100, 21);
        stubborn->show();
        stubborn->setFocus();
        QTest::mouseClick(form_->Button1->Widget(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(QApplication::focusWidget(), stubborn);
        QCOMPARE(form_->clicks, 0);
        QVERIFY(!form_->Button1->Button()->isDown());
    }

    // The cancel event releases the button without a click, and the mouse release that still
    // follows must not count as one either.
    void cancelModeEndsAPress() {
        QWidget* b = form_->Button1->Widget();
        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(form_->Button1->Button()->isDown());
        QEvent cancel(kCancelModeEvent);
        QApplication::sendEvent(b, &cancel);
        QVERIFY(!form_->Button1->Button()->isDown());
        QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(form_->clicks, 0);
    }

    void failingClickLeavesTheButtonReleased_data() {
        QTest::addColumn<bool>("mouse");
        QTest::newRow("mouse") << true;
        QTest::newRow("space") << false;
    }
    // The handler throws during a click. The press must still be finished, the error must reach
    // the report exactly once, and the button must be usable afterwards, by mouse as well as by
    // keyboard.
    void failingClickLeavesTheButtonReleased() {
        QFETCH(bool, mouse);
        form_->fail = true;
        QWidget* b = form_->Button1->Widget();
        b->setFocus(Qt::TabFocusReason);
        // The error goes to the report; nothing unwinds through Qt's dispatch to this code.
        ReportProbe probe;
        const QString raised = ErrorOf([&] {
            if (mouse) {
                SendMouse(b, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10));
                SendMouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(10, 10));
            } else {
                // Space presses the button down on key press and clicks on key release, so both
                // events are needed to reach the handler.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                QApplication::sendEvent(b, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                QApplication::sendEvent(b, &release);
            }
        });
        // ErrorOf gives this text when the call ends normally, so nothing was thrown out of
        // sendEvent.
        QCOMPARE(raised, QStringLiteral("no exception"));
        QCOMPARE(probe.reports, QStringList{QStringLiteral("search failed")});
        QCOMPARE(form_->clicks, 1);
        QVERIFY(!form_->Button1->Button()->isDown());
        // The button works again at once.
        form_->fail = false;
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::keyClick(b, Qt::Key_Space);
        // One failed click, one by mouse and one by Space.
        QCOMPARE(form_->clicks, 3);
    }

    // An unknown handler name fails while the form is being read, not at the first click. Bare
    // registers no methods, so any name is unknown to it.
    void missingMethod() {
        struct Bare : TForm {
            Bare() : TForm(nullptr) {}
        } bare;
        const QString text = QStringLiteral("object F: TF\n  object B: TButton\n    OnClick = NoSuchHandler\n  end\nend\n");
        QCOMPARE(ErrorOf<EReadError>([&] { ReadForm(&bare, text, bare); }),
                 QStringLiteral("Line 2: Method NoSuchHandler not found"));
    }
};

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestStdCtrls)
#include "test_stdctrls.moc"
