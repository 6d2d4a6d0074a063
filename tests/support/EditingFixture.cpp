/*
 * Drives the main window with real mouse clicks and reads results back from the register file
 * itself, so a test sees what was stored and not what the controls show.
 */
#include "support/EditingFixture.h"

#include "main/Main.h"
#include "vcl/DBGrids.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QtTest>

namespace tv::test {

const std::vector<RowSpec> kEditingRows = {
    {"Ан-2", "СССР-07845", "1G185-14", "СССР-07845, RA-07845", "эксплуатируется", "первая"},
    {"Ан-2", "СССР-40512", "1G143-27", "СССР-40512", "списан", "вторая"},
    {"Ан-2", "СССР-17955", "1G164-38", "СССР-17955", "музей", "третья"},
    {"Ту-134", "СССР-65000", "0350920", "СССР-65000", "музей", "Первый"},
};

QVariant Stored(const MainWindow& w, const char* column, int id) {
    return QueryValue(w.RegisterPath(), QString("SELECT %1 FROM items WHERE id = %2").arg(column).arg(id));
}

int StoredCount(const MainWindow& w) { return QueryRows(w.RegisterPath(), "SELECT count(*) FROM items")[0][0].toInt(); }

QWidget* ItemGrid(const MainWindow& w) { return w.form->DBGrid2->View()->viewport(); }

QWidget* Focus() { return QApplication::focusWidget(); }

void ClickItem(MainWindow& w, int row, int col) {
    QTest::mouseClick(ItemGrid(w), Qt::LeftButton, Qt::NoModifier, w.form->DBGrid2->CellRect(row, col).center());
}

// Row 1 is clicked first so that the click on row 0 changes the model even if row 0 was current. A
// failed QCOMPARE returns from here only: the item click is skipped and the caller goes on.
void ListAn2(MainWindow& w) {
    w.ClickModel(1);
    w.ClickModel(0);
    QCOMPARE(w.Items(), (QStringList{"1", "2", "3"}));
    ClickItem(w, 0);
}

}  // namespace tv::test
