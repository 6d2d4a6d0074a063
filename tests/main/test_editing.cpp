// Editing through the real window, checked by reading the register back with the plain SQLite
// library: what is written when the current row moves, by a reload and by closing the window.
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
#include <QtTest>

using namespace tv;
using namespace tv::test;

// Each private slot is run by QtTest as a test of its own and builds a fresh MainWindow from
// kEditingRows, so the ids and texts expected in one do not depend on what another wrote. A test
// sends real key and mouse events, then compares two layers: the data set's state, which shows a
// change still pending in the row, and Stored, which reads what has reached the register. Checking
// that boxes.texts is empty shows that no message box came up on the way.
class TestEditing : public QObject {
    Q_OBJECT
private slots:
    // Return only moves the editor's text into the row: the data set is in dsEdit while the
    // register still holds the old value. Moving down is what writes it. Keys after the first go
    // to the focus widget, because typing opens an editor that takes the focus from the grid.
    void typedCellIsWrittenWhenTheRowMoves() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QWidget* grid = ItemGrid(w);
        QTest::keyClicks(grid, "X");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsEdit);
        QCOMPARE(Stored(w, "reg", 1).toString(), QString("СССР-07845"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(Stored(w, "reg", 1).toString(), QString("X"));
        // A neighbouring column keeps its value when only reg was changed.
        QCOMPARE(Stored(w, "serial", 1).toString(), QString("1G185-14"));
        QCOMPARE(w.form->ADODataSet2->RecNo(), 2);
    }

    void memoIsWrittenWhenAnotherRowIsClicked() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QPlainTextEdit* memo = w.form->DBMemo1->Memo();
        QCOMPARE(memo->toPlainText(), QString("первая"));
        QTest::mouseClick(memo->viewport(), Qt::LeftButton);
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        TypeText(memo, " заметка");
        // CellRect takes row and column from zero, so (2, 1) is the third row, whose comment the
        // memo must show afterwards.
        QTest::mouseClick(ItemGrid(w), Qt::LeftButton, Qt::NoModifier, w.form->DBGrid2->CellRect(2, 1).center());
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(Stored(w, "comment", 1).toString(), QString("первая заметка"));
        QCOMPARE(memo->toPlainText(), QString("третья"));
    }

    // A search and the closing of the window write the pending row first. Destroying the form
    // without a close (the program's teardown) still writes nothing.
    void unpostedChangeIsWrittenBySearchAndByClosing() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QTest::keyClicks(ItemGrid(w), "Y");
        // The search starts with "Y" still in the open cell editor, without Return, so that text
        // has to be taken into the row before the list is replaced.
        w.Search("40512");
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(w.Items(), QStringList{"2"});
        QCOMPARE(Stored(w, "reg", 1).toString(), QString("Y"));

        // Column 1 is reg; the click puts the focus back in the grid, on the only row found.
        QTest::mouseClick(ItemGrid(w), Qt::LeftButton, Qt::NoModifier, w.form->DBGrid2->CellRect(0, 1).center());
        QTest::keyClicks(ItemGrid(w), "Z");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsEdit);
        QVERIFY(w.form->Widget()->close());
        QCOMPARE(Stored(w, "reg", 2).toString(), QString("Z"));

        w.Search("07845");
        QTest::mouseClick(ItemGrid(w), Qt::LeftButton, Qt::NoModifier, w.form->DBGrid2->CellRect(0, 1).center());
        QTest::keyClicks(ItemGrid(w), "W");
        delete w.form;
        // Cleared so that w keeps no dangling pointer; w itself is still used below.
        w.form = nullptr;
        QCOMPARE(w.boxes.texts, QStringList());
        // "Y" is from the first search; the "W" typed before the delete was never written.
        QCOMPARE(Stored(w, "reg", 1).toString(), QString("Y"));
    }

    void deleteAsksFirst() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        // Cancel first: nothing changes.
        w.boxes.answer = QMessageBox::Cancel;
        QTest::keyClick(ItemGrid(w), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.boxes.captions, QStringList{"Confirm"});
        QCOMPARE(w.boxes.texts, QStringList{"Delete record?"});
        QCOMPARE(w.Items(), (QStringList{"1", "2", "3"}));
        // Then OK: the row goes from the list and the register.
        w.boxes.answer = QMessageBox::Ok;
        QTest::keyClick(ItemGrid(w), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.Items(), (QStringList{"2", "3"}));
        QCOMPARE(Stored(w, "reg", 1).toString(), QString("<no row>"));
        // RecNo is a position, not an id: row 2 has moved up into first place and is current.
        QCOMPARE(w.form->ADODataSet2->RecNo(), 1);
    }

    void appendedRowIsWrittenOnlyWithAValue() {
        MainWindow w(kEditingRows);
        ListAn2(w);
        QWidget* grid = ItemGrid(w);
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Down);  // appends a blank row
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsInsert);
        QTest::keyClick(grid, Qt::Key_Up);  // it vanishes
        QCOMPARE(w.form->ADODataSet2->RecordCount(), 3);
        // Row 3 is current again, so one Down is enough to append another blank row.
        QTest::keyClick(grid, Qt::Key_Down);
        TypeText(grid, "Ан-2");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(w.boxes.texts, QStringList());
        const auto rows = QueryRows(w.RegisterPath(), "SELECT id, reg FROM items ORDER BY id DESC LIMIT 1");
        QCOMPARE(rows.size(), size_t(1));
        // The register starts with four rows, three of them listed here, so the new one gets id 5.
        QCOMPARE(rows[0][0].toInt(), 5);
        QCOMPARE(rows[0][1].toString(), QString("Ан-2"));
    }

    void modelGridTakesNoText() {
        MainWindow w(kEditingRows);
        QWidget* grid = w.form->DBGrid1->View()->viewport();
        w.ClickModel(1);
        w.ClickModel(1);  // the current model: the editor opens
        QTest::keyClicks(QApplication::focusWidget(), "x");
        QCOMPARE(w.form->ADODataSet1->State(), TDataSetState::dsBrowse);
        QCOMPARE(w.boxes.texts, QStringList());
        Q_UNUSED(grid);
    }
};

int main(int argc, char** argv) {
    TestEditing t;
    return RunUnderApplication(argc, argv, &t);
}
#include "test_editing.moc"
