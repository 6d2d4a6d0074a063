// The main window with the keyboard alone and as a screen reader meets it: Ctrl+Tab and
// Ctrl+Shift+Tab out of the grids along the designed order, Ctrl+Enter listing the current
// model, the copy keys in the memo, the names and states readers get (grids, search box,
// memo), and the window's place on small screens, also at a larger font resolution.
#include "data/ADO.h"
#include "main/Main.h"
#include "support/CopyKeys.h"
#include "support/MainWindowFixture.h"
#include "vcl/DBCtrls.h"
#include "vcl/DBGrids.h"
#include "vcl/StdCtrls.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QtTest>

using namespace tv;
using namespace tv::test;

namespace {

const std::vector<RowSpec> kRows = {
    {"Ан-2", "СССР-07845", "1G185-14", "СССР-07845, RA-07845", "эксплуатируется", "Авиахимработы"},
    {"Ил-62", "СССР-86512", "4648414", "СССР-86512", "списан", "Аэрофлот"},
    {"Ту-134", "СССР-65000", "0350920", "СССР-65000, RA-65000", "музей", "Первый\nвторая строка"},
    {"Ил-62", "СССР-86555", "4242543", "СССР-86555", "списан", "Аэрофлот"},
};

void Key(Qt::Key k, Qt::KeyboardModifiers m = {}) {
    QTest::keyClick(QApplication::focusWidget(), k, m);
    QCoreApplication::processEvents();
}

QString FocusName(const TForm1* form) {
    for (TControl* c : form->FocusSequence())
        if (HasFocus(c)) return c->Name();
    return QStringLiteral("<none>");
}

}  // namespace

class TestKeyboardAccess : public QObject {
    Q_OBJECT
private slots:
    void ctrlTabFollowsTheTabOrder_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QString>("to");
        QTest::newRow("model grid, forward") << "DBGrid1" << true << "DBGrid2";
        QTest::newRow("item grid, forward") << "DBGrid2" << true << "Edit1";
        QTest::newRow("item grid, back") << "DBGrid2" << false << "DBGrid1";
        QTest::newRow("model grid, back round") << "DBGrid1" << false << "DBMemo1";
    }
    void ctrlTabFollowsTheTabOrder() {
        QFETCH(QString, from);
        QFETCH(bool, forward);
        QFETCH(QString, to);
        MainWindow w(kRows);
        auto* grid = dynamic_cast<TDBGrid*>(w.form->FindComponent(from));
        grid->View()->setFocus(Qt::OtherFocusReason);
        // Tab alone stays in the grid.
        Key(Qt::Key_Tab);
        QCOMPARE(FocusName(w.form), from);
        if (forward) Key(Qt::Key_Tab, Qt::ControlModifier);
        else Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(FocusName(w.form), to);
        QVERIFY(w.boxes.texts.isEmpty());
    }

    void ctrlEnterListsTheCurrentModel() {
        MainWindow w(kRows);
        QVERIFY(HasFocus(w.form->DBGrid1));
        Key(Qt::Key_Down);
        // Moving lists nothing; Ctrl+Enter lists the model moved to, as a click would.
        QVERIFY(!w.ItemsOpen());
        Key(Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(w.CurrentModel(), QStringLiteral("Ил-62"));
        QCOMPARE(w.Items(), (QStringList{"2", "4"}));
        QVERIFY(HasFocus(w.form->DBGrid1));
        Key(Qt::Key_Down);
        Key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(w.Items(), QStringList{"3"});
        // In the item grid Ctrl+Enter is Enter: it opens the editor, lists nothing.
        w.form->DBGrid2->View()->setFocus(Qt::OtherFocusReason);
        Key(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(w.form->DBGrid2->EditorOpen());
        QCOMPARE(w.Items(), QStringList{"3"});
        QVERIFY(w.boxes.texts.isEmpty());
    }

    void namesAndStatesForReaders() {
        MainWindow w(kRows);
        QAccessibleInterface* memo = QAccessible::queryAccessibleInterface(w.form->DBMemo1->Widget());
        QAccessibleInterface* models = QAccessible::queryAccessibleInterface(w.form->DBGrid1->View());
        QAccessibleInterface* items = QAccessible::queryAccessibleInterface(w.form->DBGrid2->View());
        QAccessibleInterface* search = QAccessible::queryAccessibleInterface(w.form->Edit1->Widget());
        QCOMPARE(models->text(QAccessible::Name), QStringLiteral("Модель"));
        QCOMPARE(items->text(QAccessible::Name),
                 QStringLiteral("модель, рег.№, заводской №, история регистраций, состояние"));
        QCOMPARE(models->tableInterface()->rowCount(), 3);
        QCOMPARE(items->tableInterface()->rowCount(), 0);
        // The group box's caption names the search box.
        QCOMPARE(search->text(QAccessible::Name), QStringLiteral("рег. номер"));
        // With the item list closed the memo cannot change; open, it can, before any key.
        QVERIFY(memo->state().readOnly);
        Key(Qt::Key_Down);
        Key(Qt::Key_Down);
        Key(Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(items->tableInterface()->rowCount(), 1);
        QCOMPARE(items->tableInterface()->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("СССР-65000"));
        QVERIFY(!memo->state().readOnly);
        QVERIFY(memo->state().editable);
        QCOMPARE(memo->text(QAccessible::Value), QStringLiteral("Первый\nвторая строка"));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
    }

    void copyKeysInTheMemo_data() { AddCopyKeyRows(); }
    void copyKeysInTheMemo() {
        QFETCH(int, key);
        MainWindow w(kRows);
        Key(Qt::Key_Return, Qt::ControlModifier);
        w.form->DBMemo1->Widget()->setFocus(Qt::TabFocusReason);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        Key(Qt::Key_A, Qt::ControlModifier);
        Key(Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Авиахимработы"));
        // Copying, and keys the memo does not bind to editing, change nothing.
        Key(Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(w.form->DBMemo1->Text(), QStringLiteral("Авиахимработы"));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
    }

    // A reader's own text command writes into the editable memo by no path that starts
    // editing: the memo takes it back instead of showing a text the field does not hold.
    void textCommandOfAReaderIsTakenBack() {
        MainWindow w(kRows);
        Key(Qt::Key_Return, Qt::ControlModifier);
        QAccessibleInterface* memo = QAccessible::queryAccessibleInterface(w.form->DBMemo1->Widget());
        QVERIFY(memo->editableTextInterface());
        memo->editableTextInterface()->insertText(0, QStringLiteral("X"));
        QCoreApplication::processEvents();
        QCOMPARE(w.form->DBMemo1->Text(), QStringLiteral("Авиахимработы"));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
        // Typed, the same letter starts editing and stays.
        w.form->DBMemo1->Widget()->setFocus(Qt::TabFocusReason);
        Key(Qt::Key_Home, Qt::ControlModifier);
        TypeText(w.form->DBMemo1->Widget(), QStringLiteral("X"));
        QCOMPARE(w.form->DBMemo1->Text(), QStringLiteral("XАвиахимработы"));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsEdit);
    }

    void startsInsideTheScreen_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QRect>("window");  // outer place, designed frame included
        QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << 96 << QRect(157, 128, 1072, 640);
        QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << 96 << QRect(0, 128, 1024, 640);
        QTest::newRow("a panel at the top") << QRect(0, 32, 1366, 700) << 96 << QRect(157, 92, 1072, 640);
        QTest::newRow("1280x1024") << QRect(0, 0, 1280, 1024) << 96 << QRect(157, 169, 1072, 640);
        QTest::newRow("1366x768 at 144 dpi") << QRect(0, 0, 1366, 768) << 144 << QRect(0, 0, 1366, 768);
    }
    void startsInsideTheScreen() {
        QFETCH(QRect, screen);
        QFETCH(int, dpi);
        QFETCH(QRect, window);
        // No register here: the two error reports are answered.
        BoxRecorder boxes;
        TForm1 form(nullptr);
        form.Create();
        form.ScaleForResolution(dpi);
        form.FitInto(screen);
        QCOMPARE(QRect(form.Widget()->pos(), form.Widget()->size() + QSize(8, 27)), window);
        QVERIFY(screen.contains(QRect(form.Widget()->pos(), form.Widget()->size() + QSize(8, 27))));
        // Where the window had to shrink, its own scroll bars reach what it does not show.
        const bool narrow = form.ClientWidth() < form.DBGrid1->BoundsRect().right() + 1;
        const bool low = form.ClientHeight() < form.Label1->BoundsRect().bottom() + 1;
        QCOMPARE(form.HorzScrollBar()->isVisibleTo(form.Widget()), narrow);
        QCOMPARE(form.VertScrollBar()->isVisibleTo(form.Widget()), low);
        if (dpi == 96) QCOMPARE(form.DBGrid2->Width(), 800 - (1064 - form.ClientWidth()));
    }
};

int main(int argc, char** argv) {
    TestKeyboardAccess t;
    return RunUnderApplication(argc, argv, &t);
}

#include "test_keyboard_access.moc"
