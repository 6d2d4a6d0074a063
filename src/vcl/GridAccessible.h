// What assistive technology (a screen reader over AT-SPI) sees of a TDBGrid: a table.
//
// The grid paints its cells itself, so Qt knows nothing of them; these interfaces give the
// tree a stock QTableView gives:
//
//   table (the GridView)            role Table, name: the grid's accessible name, else the
//   |                               text of a label whose buddy it is, else its titles
//   +- column header cells          one per visible column, text: the title
//   +- cells                        row by row, rows of the data set (not of the view),
//                                   text: the cell's display text as painted
//
// Child index of a cell: (row + 1) * columns + column; the header cells come first. Row count
// is the data set's record count (0 while it is closed), so a grid over a million rows costs
// nothing until a cell is asked for: cell interfaces are made on demand and kept until the
// rows or the columns change (a reload, an insertion, a deletion, a column move).
//
// The current cell (the data set's current row, the grid's current column) is the selected
// cell, and the focused one while the grid holds the focus with its editor closed. The grid
// reports its changes through the functions below, which send what a stock table view sends:
//   the current cell moved         SelectionRemove (old), SelectionAdd (new), Focus (new)
//   rows or columns changed        TableModelChanged ModelReset, then as a move
//   a value of the current row     TableModelChanged DataChanged (that row), NameChanged
// They are sent once the event being handled is done (queued), so that a reload (close, open,
// layout) is one reset, then one move. Each does nothing while no assistive technology is
// listening and no observer is set.
#pragma once

class QAccessibleEvent;

namespace tv {

class TDBGrid;

// Every event the grids send also goes to `observer` while one is set (nullptr: none), and
// the grids send them then even with no reader listening: for checking them where there is
// no desktop accessibility bus (the offscreen platform).
using GridAccessObserver = void (*)(QAccessibleEvent* event);
void SetGridAccessObserver(GridAccessObserver observer);

// Makes Qt ask these interfaces for every grid view. Safe to call repeatedly.
void InstallGridAccessibility();

// The grid's current cell may have moved (row, column, focus): sends the selection and focus
// events for where it is now, if it is not where they were last sent for.
void GridAccessCurrentChanged(TDBGrid* grid);
// The grid's rows or columns changed as a whole.
void GridAccessReset(TDBGrid* grid);
// A value of the current row changed (typed, posted, cancelled).
void GridAccessValueChanged(TDBGrid* grid);
// The in-place editor is about to take the focus over the current cell: it is named after the
// cell (the column's title), and described by the table and the row, so a reader announces it
// as that cell's editor.
void GridAccessEditorOpening(TDBGrid* grid);

}  // namespace tv
