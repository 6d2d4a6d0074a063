// A small register of three Ан-2 airframes and one Ту-134 for tests of editing through the
// real window, and helpers to reach the item grid and to read the register back.
#pragma once

#include "support/MainWindowFixture.h"

#include <QVariant>
#include <QWidget>

namespace tv::test {

// Model list: Ан-2, Ту-134. Ids 1, 2, 3 are Ан-2 (comments "первая", "вторая", "третья").
extern const std::vector<RowSpec> kEditingRows;

// The stored value of `column` for the row with key `id`, read with the plain SQLite library;
// "<no row>" when there is no such row.
QVariant Stored(const MainWindow& w, const char* column, int id);
int StoredCount(const MainWindow& w);

// The item grid's viewport, where its mouse and key events go.
QWidget* ItemGrid(const MainWindow& w);
// Where the keyboard focus is now: the item grid's editor once it has opened.
QWidget* Focus();
// A left click on a cell of the item grid.
void ClickItem(MainWindow& w, int row, int col = 1);
// Lists the Ан-2 airframes (ids 1, 2, 3) with the first one current, and focuses the item grid
// by a click on its `reg` cell.
void ListAn2(MainWindow& w);

}  // namespace tv::test
