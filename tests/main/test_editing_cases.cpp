// Edge cases of editing through the real window: the memo's Esc, a new row and the memo, Tab
// across a row, two presses of Esc, deleting, a closed and an empty item list, a refused
// write, and a new row left by a click on another row. Every write is read back from the
// register with the plain SQLite library.
#include "data/ADO.h"
#include "main/Main.h"
#include "support/EditingFixture.h"
#include "vcl/DBCtrls.h"
#include "vcl/DBGrids.h"
#include "vcl/StdCtrls.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>

using namespace tv;
using namespace tv::test;

namespace {

// Clicks into the memo and types `text` at the end of its text.
QPlainTextEdit* AppendToMemo(MainWindow& w, const QString& text) {
    QPlainTextEdit* memo = w.form->DBMemo1->Memo();
    QTest::mouseClick(memo->viewport(), Qt::LeftButton);
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    TypeText(memo, text);
    return memo;
}

QString CurrentId(const MainWindow& w) { return w.form->ADODataSet2->FieldByName("id")->AsString(); }

}  // namespace

class TestEditingCases : public QObject {
    Q_OBJECT
private slots:
    void memoEscapeThenMoveWritesNothing() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QPlainTextEdit* memo = AppendToMemo(w, " черновик");
        QCOMPARE(memo->toPlainText(), QString("первая черновик"));
        QTest::keyClick(memo, Qt::Key_Escape);
        QCOMPARE(memo->toPlainText(), QString("первая"));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsEdit);
        ClickItem(w, 2);
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(CurrentId(w), QString("3"));
        QCOMPARE(Stored(w, "comment", 1).toString(), QString("первая"));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
    }

    void insertThenMemoDropsTheNewRow() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QTest::keyClick(ItemGrid(w), Qt::Key_Down);
        QTest::keyClick(ItemGrid(w), Qt::Key_Insert);
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsInsert);
        QCOMPARE(w.form->DBMemo1->Memo()->toPlainText(), QString());
        QTest::mouseClick(w.form->DBMemo1->Memo()->viewport(), Qt::LeftButton);
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
        QCOMPARE(w.Items(), (QStringList{"1", "2", "3"}));
        QCOMPARE(CurrentId(w), QString("2"));
        QCOMPARE(w.form->DBMemo1->Memo()->toPlainText(), QString("вторая"));
        QCOMPARE(StoredCount(w), 4);
    }

    // A new row with a value in a cell stays when the focus goes to the memo; its comment is
    // typed there and both are written by a click on another row.
    void newRowWithAValueTakesAComment() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QTest::keyClick(ItemGrid(w), Qt::Key_Insert);
        TypeText(ItemGrid(w), "RA-2");
        QPlainTextEdit* memo = w.form->DBMemo1->Memo();
        QTest::mouseClick(memo->viewport(), Qt::LeftButton);
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsInsert);
        QCOMPARE(w.form->ADODataSet2->FieldByName("reg")->AsString(), QString("RA-2"));
        TypeText(memo, "новый");
        ClickItem(w, 2);
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(StoredCount(w), 5);
        QCOMPARE(Stored(w, "reg", 5).toString(), QString("RA-2"));
        QCOMPARE(Stored(w, "comment", 5).toString(), QString("новый"));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
    }

    // A new row placed before the current one and left without a value by a click on a row
    // below it: the row clicked becomes current, not the one under it once the new row is gone.
    void clickBelowANewRowMakesThatRowCurrent() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QTest::keyClick(ItemGrid(w), Qt::Key_Insert);  // rows: new, 1, 2, 3
        ClickItem(w, 2);                               // the row of id 2
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
        QCOMPARE(w.Items(), (QStringList{"1", "2", "3"}));
        QCOMPARE(CurrentId(w), QString("2"));
        QCOMPARE(w.form->DBMemo1->Memo()->toPlainText(), QString("вторая"));
    }

    void tabAcrossARowWritesItAndWraps() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QCOMPARE(w.form->DBGrid2->SelectedColumn()->FieldName(), QString("reg"));
        TypeText(ItemGrid(w), "RA-07845");
        QStringList visited;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(Focus(), Qt::Key_Tab);
            visited << w.form->DBGrid2->SelectedColumn()->FieldName();
        }
        QCOMPARE(visited, (QStringList{"serial", "reg_history", "state"}));
        QCOMPARE(Stored(w, "reg", 1).toString(), QString("СССР-07845"));
        QTest::keyClick(Focus(), Qt::Key_Tab);  // past the last column: the next row, written
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(CurrentId(w), QString("2"));
        QCOMPARE(w.form->DBGrid2->SelectedColumn()->FieldName(), QString("producer"));
        QCOMPARE(Stored(w, "reg", 1).toString(), QString("RA-07845"));
        // Shift+Tab from the first column: the last column of the previous row.
        QTest::keyClick(Focus(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(CurrentId(w), QString("1"));
        QCOMPARE(w.form->DBGrid2->SelectedColumn()->FieldName(), QString("state"));
    }

    void tabPastTheLastCellAppends() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QTest::keyClick(ItemGrid(w), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(ItemGrid(w), Qt::Key_End);
        QCOMPARE(CurrentId(w), QString("3"));
        QTest::keyClick(ItemGrid(w), Qt::Key_Tab);
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsInsert);
        QCOMPARE(w.form->ADODataSet2->RecordCount(), 4);
        QCOMPARE(w.form->DBGrid2->SelectedColumn()->FieldName(), QString("producer"));
        QTest::keyClick(ItemGrid(w), Qt::Key_Up);
        QCOMPARE(w.form->ADODataSet2->RecordCount(), 3);
        QCOMPARE(StoredCount(w), 4);
    }

    void twoEscapesRestoreTheCellThenTheRow() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        TypeText(ItemGrid(w), "A");
        QTest::keyClick(Focus(), Qt::Key_Return);
        QCOMPARE(w.form->DBGrid2->SelectedColumn()->Field()->DisplayTextAt(0), QString("A"));  // what the cell paints
        QTest::keyClick(Focus(), Qt::Key_Right);
        TypeText(Focus(), "B");
        QTest::keyClick(Focus(), Qt::Key_Escape);
        QVERIFY(!w.form->DBGrid2->EditorOpen());
        QCOMPARE(w.form->ADODataSet2->FieldByName("serial")->AsString(), QString("1G185-14"));
        QCOMPARE(w.form->ADODataSet2->FieldByName("reg")->AsString(), QString("A"));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsEdit);
        QTest::keyClick(Focus(), Qt::Key_Escape);
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
        QCOMPARE(w.form->ADODataSet2->FieldByName("reg")->AsString(), QString("СССР-07845"));
        QTest::keyClick(Focus(), Qt::Key_Down);
        QCOMPARE(Stored(w, "reg", 1).toString(), QString("СССР-07845"));
    }

    void deletingTheLastRowMakesThePreviousCurrent() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QTest::keyClick(ItemGrid(w), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(ItemGrid(w), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.boxes.texts, QStringList{"Delete record?"});
        QCOMPARE(w.Items(), (QStringList{"1", "2"}));
        QCOMPARE(CurrentId(w), QString("2"));
        QCOMPARE(w.form->DBMemo1->Memo()->toPlainText(), QString("вторая"));
        QCOMPARE(Stored(w, "reg", 3).toString(), QString("<no row>"));
    }

    // "Cancel" changes nothing: the text typed into the cell stays in the editor and is
    // written by the next move.
    void cancelledDeletionKeepsTheTypedText() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        TypeText(ItemGrid(w), "RA-5");
        w.boxes.answer = QMessageBox::Cancel;
        QTest::keyClick(Focus(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.boxes.texts, QStringList{"Delete record?"});
        QVERIFY(w.form->DBGrid2->EditorOpen());
        QCOMPARE(w.form->DBGrid2->Editor()->text(), QString("RA-5"));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsEdit);
        QTest::keyClick(w.form->DBGrid2->Editor(), Qt::Key_Down);
        QCOMPARE(Stored(w, "reg", 1).toString(), QString("RA-5"));
        QCOMPARE(w.Items(), (QStringList{"1", "2", "3"}));
    }

    void deletingANewRowWritesNothing() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QTest::keyClick(ItemGrid(w), Qt::Key_Insert);
        TypeText(ItemGrid(w), "RA-1");
        QTest::keyClick(Focus(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.boxes.texts, QStringList{"Delete record?"});
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
        QCOMPARE(w.Items(), (QStringList{"1", "2", "3"}));
        QCOMPARE(StoredCount(w), 4);
    }

    void closedListTakesNoKeys() {
        MainWindow w(kEditingRows);
        QVERIFY(!w.ItemsOpen());
        ClickItem(w, -1);
        QVERIFY(w.form->DBGrid2->Focused());
        QTest::keyClick(Focus(), Qt::Key_Insert);
        QTest::keyClick(Focus(), Qt::Key_Delete, Qt::ControlModifier);
        QTest::keyClick(Focus(), Qt::Key_Down);
        QCOMPARE(w.boxes.texts, QStringList());
        TypeText(Focus(), "ab");
        QVERIFY(w.form->DBGrid2->EditorOpen());
        QCOMPARE(w.form->DBGrid2->Editor()->text(), QString());
        QVERIFY(!w.ItemsOpen());
        QPlainTextEdit* memo = AppendToMemo(w, "текст");
        QTest::keyClick(memo, Qt::Key_Return);
        QCOMPARE(memo->toPlainText(), QString());
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(StoredCount(w), 4);
    }

    void typingAfterAFruitlessSearchStartsARow() {
        MainWindow w(kEditingRows);
        w.Search("99999");
        QVERIFY(w.ItemsOpen());
        QCOMPARE(w.Items(), QStringList());
        ClickItem(w, -1, 1);
        TypeText(Focus(), "RA-99999");
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsInsert);
        QTest::keyClick(Focus(), Qt::Key_Up);
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(StoredCount(w), 5);
        QCOMPARE(Stored(w, "reg", 5).toString(), QString("RA-99999"));
    }

    // Another process deleted the row meanwhile: the engine's message is shown, the row stays
    // current and in editing with its change.
    void refusedWriteKeepsTheRow() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        TypeText(ItemGrid(w), "X");
        QVERIFY(ExecSql(w.RegisterPath(), "DELETE FROM items WHERE id = 1"));
        QTest::keyClick(Focus(), Qt::Key_Down);
        QCOMPARE(w.boxes.texts.size(), qsizetype(1));
        QCOMPARE(w.boxes.texts[0], QString("Row cannot be located for updating. Some values may have been changed "
                                           "since it was last read."));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsEdit);
        QCOMPARE(CurrentId(w), QString("1"));
        QCOMPARE(w.form->ADODataSet2->FieldByName("reg")->AsString(), QString("X"));
    }

    // Another process deleted the row meanwhile: the deletion is refused with the engine's
    // message and the row stays listed.
    void refusedDeletionKeepsTheRow() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QVERIFY(ExecSql(w.RegisterPath(), "UPDATE items SET reg = 'другой' WHERE id = 1"));
        QTest::keyClick(ItemGrid(w), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.boxes.texts.size(), qsizetype(2));
        QCOMPARE(w.boxes.texts[0], QString("Delete record?"));
        QCOMPARE(w.boxes.texts[1], QString("Row cannot be located for deleting. Some values may have been changed "
                                           "since it was last read."));
        QCOMPARE(w.Items(), (QStringList{"1", "2", "3"}));
        QCOMPARE(CurrentId(w), QString("1"));
        QCOMPARE(Stored(w, "reg", 1).toString(), QString("другой"));
    }

    // A deletion refused while the cell's editor holds typed text: after the engine's message
    // the editor still holds the text, and the row stays in editing with it.
    void refusedDeletionKeepsTheTypedText() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        TypeText(ItemGrid(w), "RA-5");
        QVERIFY(ExecSql(w.RegisterPath(), "UPDATE items SET reg = 'другой' WHERE id = 1"));
        QTest::keyClick(Focus(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.boxes.texts.size(), qsizetype(2));
        QVERIFY(w.boxes.texts[1].startsWith("Row cannot be located for deleting"));
        QVERIFY(w.form->DBGrid2->EditorOpen());
        QCOMPARE(w.form->DBGrid2->Editor()->text(), QString("RA-5"));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsEdit);
        QCOMPARE(w.Items(), (QStringList{"1", "2", "3"}));
    }

    // A click on the model grid first puts the typed text into the row; a text the field
    // refuses shows its message, the focus stays in the view that holds the text, and
    // nothing is reloaded.
    void refusedTextOnAClickKeepsTheFocus_data() {
        QTest::addColumn<bool>("memo");
        QTest::newRow("item grid") << false;
        QTest::newRow("memo") << true;
    }
    void refusedTextOnAClickKeepsTheFocus() {
        QFETCH(bool, memo);
        MainWindow w(kEditingRows);
        QVERIFY(ExecSql(w.RegisterPath(),
                        "DROP TABLE items; " + ItemsTableSql({{"state", "INTEGER"}, {"comment", "INTEGER"}}) +
                            "; INSERT INTO items(producer, reg, state, comment) VALUES ('Ан-2', 'СССР-1', 1, 10),"
                            " ('Ан-2', 'СССР-2', 2, 20), ('Ан-2', 'СССР-3', 3, 30), ('Ту-134', 'СССР-4', 4, 40);"));
        ListAn2(w);
        QWidget* holder = nullptr;
        if (memo) {
            holder = AppendToMemo(w, "-");
        } else {
            ClickItem(w, 0, 4);
            TypeText(Focus(), "-");
            holder = w.form->DBGrid2->Editor();
        }
        QCOMPARE(Focus(), holder);
        w.ClickModel(1);
        const QString field = memo ? "comment" : "state";
        QCOMPARE(w.boxes.texts, QStringList{"'" + QString(memo ? "10-" : "-") +
                                            "' is not a valid integer value for field '" + field + "'"});
        QTRY_COMPARE(Focus(), holder);
        QCOMPARE(w.CurrentModel(), QString("Ан-2"));
        QCOMPARE(w.Items(), (QStringList{"1", "2", "3"}));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsEdit);
        QCOMPARE(w.form->DBGrid2->EditorOpen(), !memo);
    }

    // The model grid has one column: Tab and Shift+Tab, Home and End move between models.
    void tabInTheModelGridMovesBetweenModels() {
        MainWindow w(kEditingRows);
        w.ClickModel(0);
        QCOMPARE(w.CurrentModel(), QString("Ан-2"));
        QTest::keyClick(Focus(), Qt::Key_Tab);
        QCOMPARE(w.CurrentModel(), QString("Ту-134"));
        QVERIFY(w.form->DBGrid1->Focused());
        QTest::keyClick(Focus(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(w.CurrentModel(), QString("Ан-2"));
        // Home and End: the first and the last model.
        QTest::keyClick(Focus(), Qt::Key_End);
        QCOMPARE(w.CurrentModel(), QString("Ту-134"));
        QTest::keyClick(Focus(), Qt::Key_Home);
        QCOMPARE(w.CurrentModel(), QString("Ан-2"));
    }

    void rowKeysPostWhereThereIsNoRowToMoveTo_data() {
        QTest::addColumn<bool>("lastRow");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const int ctrl = int(Qt::ControlModifier);
        QTest::newRow("Up") << false << int(Qt::Key_Up) << 0;
        QTest::newRow("Page Up") << false << int(Qt::Key_PageUp) << 0;
        QTest::newRow("Ctrl+Home") << false << int(Qt::Key_Home) << ctrl;
        QTest::newRow("Ctrl+Up") << false << int(Qt::Key_Up) << ctrl;
        QTest::newRow("Ctrl+Page Up") << false << int(Qt::Key_PageUp) << ctrl;
        QTest::newRow("Page Down") << true << int(Qt::Key_PageDown) << 0;
        QTest::newRow("Ctrl+End") << true << int(Qt::Key_End) << ctrl;
        QTest::newRow("Ctrl+Down") << true << int(Qt::Key_Down) << ctrl;
        QTest::newRow("Ctrl+Page Down") << true << int(Qt::Key_PageDown) << ctrl;
    }

    void rowKeysPostWhereThereIsNoRowToMoveTo() {
        QFETCH(bool, lastRow);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        MainWindow w(kEditingRows);
        ListAn2(w);
        if (lastRow) QTest::keyClick(ItemGrid(w), Qt::Key_End, Qt::ControlModifier);
        const int id = lastRow ? 3 : 1;
        TypeText(ItemGrid(w), "RA-1");
        QTest::keyClick(Focus(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
        QCOMPARE(CurrentId(w), QString::number(id));
        QCOMPARE(Stored(w, "reg", id).toString(), QString("RA-1"));
    }

    // The model list cannot be changed: no row is appended, inserted or deleted.
    void modelGridAddsAndDeletesNothing() {
        MainWindow w(kEditingRows);
        w.ClickModel(1);
        QCOMPARE(w.CurrentModel(), QString("Ту-134"));
        QTest::keyClick(Focus(), Qt::Key_Down);
        QTest::keyClick(Focus(), Qt::Key_Insert);
        QTest::keyClick(Focus(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(w.form->ADODataSet1->State(), TDataSetState::dsBrowse);
        QCOMPARE(w.form->ADODataSet1->RecordCount(), 2);
        QCOMPARE(w.CurrentModel(), QString("Ту-134"));
    }

    // A register without the column the memo shows: each opening reports it, the list is open
    // and both views stay empty.
    void listWithoutCommentLeavesTheViewsEmpty() {
        MainWindow w(kEditingRows);
        QVERIFY(ExecSql(w.RegisterPath(), "ALTER TABLE items DROP COLUMN comment"));
        w.ClickModel(1);
        QCOMPARE(w.boxes.texts, QStringList{"DBMemo1: Field 'comment' not found."});
        QVERIFY(w.ItemsOpen());
        QCOMPARE(w.form->ADODataSet2->RecordCount(), 1);
        QCOMPARE(w.form->DBMemo1->Memo()->toPlainText(), QString());
        QVERIFY(!w.form->DBGrid2->DataActive());
        w.Search("07845");
        QCOMPARE(w.boxes.texts.size(), qsizetype(2));
    }

    void memoTextIsWrittenBySearch() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QPlainTextEdit* memo = AppendToMemo(w, " новая");
        w.Search("07845");
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(w.Items(), QStringList{"1"});
        QCOMPARE(memo->toPlainText(), QString("первая новая"));
        QCOMPARE(Stored(w, "comment", 1).toString(), QString("первая новая"));
    }

    // The memo's text went into the row when the grid took the focus; Esc in the grid drops
    // it with the row's other changes.
    void gridEscapeDropsTheMemoText() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QPlainTextEdit* memo = AppendToMemo(w, " лишнее");
        QTest::mouseClick(ItemGrid(w), Qt::LeftButton, Qt::NoModifier,
                          w.form->DBGrid2->CellRect(0, 0).center() - QPoint(w.form->DBGrid2->CellRect(0, 0).width(), 0));
        QVERIFY(w.form->DBGrid2->Focused());
        QCOMPARE(w.form->ADODataSet2->FieldByName("comment")->AsString(), QString("первая лишнее"));
        QTest::keyClick(Focus(), Qt::Key_Escape);
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
        QCOMPARE(memo->toPlainText(), QString("первая"));
        QTest::keyClick(Focus(), Qt::Key_Down);
        QCOMPARE(Stored(w, "comment", 1).toString(), QString("первая"));
    }

    // The item grid's scroll bar moves the current row without taking the focus from the
    // memo; the memo's text is put into the row and written first.
    void scrollBarWritesTheMemoText() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QPlainTextEdit* memo = AppendToMemo(w, " и ещё");
        QScrollBar* bar = w.form->DBGrid2->View()->verticalScrollBar();
        QVERIFY(bar->isVisible());
        const QPoint downArrow(bar->width() / 2, bar->height() - 3);
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, downArrow);
        QCoreApplication::processEvents();
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(CurrentId(w), QString("2"));
        QCOMPARE(Stored(w, "comment", 1).toString(), QString("первая и ещё"));
        QCOMPARE(memo->toPlainText(), QString("вторая"));
    }

    void closingWithTypedMemoTextWritesIt() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        AppendToMemo(w, " сохранённое");
        QVERIFY(w.form->Widget()->close());
        delete w.form;
        w.form = nullptr;
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(Stored(w, "comment", 1).toString(), QString("первая сохранённое"));
    }

    void memoTabMovesTheFocusAndChangesNothing() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QPlainTextEdit* memo = w.form->DBMemo1->Memo();
        QTest::mouseClick(memo->viewport(), Qt::LeftButton);
        QVERIFY(memo->hasFocus());
        QTest::keyClick(memo, Qt::Key_Tab);
        QVERIFY(!memo->hasFocus());
        QCOMPARE(memo->toPlainText(), QString("первая"));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
    }

    // In an empty list the memo starts a new row; going back to the grid keeps it, since it
    // has a change, and moving off it writes it with its comment.
    void memoStartsARowInAnEmptyList() {
        MainWindow w(kEditingRows);
        w.Search("99999");
        QPlainTextEdit* memo = AppendToMemo(w, "строка");
        QTest::keyClick(memo, Qt::Key_Return);
        TypeText(memo, "вторая");
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsInsert);
        ClickItem(w, 0, 1);
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsInsert);
        QTest::keyClick(Focus(), Qt::Key_Up);
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(StoredCount(w), 5);
        QCOMPARE(Stored(w, "comment", 5).toString(), QString("строка\r\nвторая"));
    }
};

int main(int argc, char** argv) {
    TestEditingCases t;
    return RunUnderApplication(argc, argv, &t);
}
#include "test_editing_cases.moc"
