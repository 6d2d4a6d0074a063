// A label's FocusControl: the label becomes the control's buddy, and its shown text (not its
// formatted form) the control's name for assistive technology; an unknown name is refused.
#include "support/ErrorOf.h"
#include "vcl/FormReader.h"
#include "vcl/Forms.h"
#include "vcl/Registration.h"
#include "vcl/StdCtrls.h"

#include <QAccessible>
#include <QtTest>

using namespace tv;
using tv::test::ErrorOf;

namespace {

struct Bare : TForm {
    Bare() : TForm(nullptr) {}
};

QString Form(const QString& focusControl) {
    return QStringLiteral(
               "object F: TF\n"
               "  object L: TLabel\n    Caption = '&%1'\n    FocusControl = %2\n  end\n"
               "  object E: TEdit\n    Left = 0\n    Top = 20\n  end\n"
               "end\n")
        .arg(QStringLiteral("Рег. номер"), focusControl);
}

}  // namespace

class TestLabelBuddy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { RegisterVclClasses(); }

    void labelNamesItsControl() {
        Bare form;
        ReadForm(&form, Form(QStringLiteral("E")), form);
        auto* label = dynamic_cast<TLabel*>(form.FindComponent(QStringLiteral("L")));
        auto* edit = dynamic_cast<TEdit*>(form.FindComponent(QStringLiteral("E")));
        QCOMPARE(label->FocusControl(), edit);
        QCOMPARE(label->Label()->buddy(), edit->Widget());
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(edit->Widget());
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Рег. номер"));
        // A new caption renames it; another control takes the name over.
        label->SetCaption(QStringLiteral("Номер"));
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Номер"));
        label->SetFocusControl(nullptr);
        QVERIFY(box->text(QAccessible::Name) != QStringLiteral("Номер"));
        QVERIFY(!label->Label()->buddy());
    }

    void unknownControlIsRefused() {
        Bare form;
        QCOMPARE(ErrorOf<EReadError>([&] { ReadForm(&form, Form(QStringLiteral("Nothing")), form); }),
                 QStringLiteral("Line 2: Invalid property value: Nothing"));
    }
};

QTEST_MAIN(TestLabelBuddy)
#include "test_label_buddy.moc"
