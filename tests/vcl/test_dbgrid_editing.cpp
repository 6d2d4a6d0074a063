// Editing through a grid: the in-place editor, putting its text into the row, posting by
// moving, cancelling with Esc, inserting and appending rows, deleting with the confirmation
// box, and what a grid over a closed or read-only data set refuses. Every write is read back
// from the register file with the plain SQLite library.
#include "support/GridWindowFixture.h"
#include "support/ReportProbe.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

using namespace tv;
using namespace tv::test;

namespace {

// Tests pass positions in this list to SetSelectedIndex and CellRect: 0 is id, 1 producer, 2 reg,
// 3 seats, 4 comment. Reordering it breaks those tests without a compile error.
const std::vector<ColumnSpec> kColumns = {
    {"id", "id", 40}, {"producer", "модель", 100}, {"reg", "рег.№", 80}, {"seats", "мест", 40}, {"comment", "прим.", 60}};

// Row index n is read back from the file as id n + 1: the tests pair CurrentRow() 0 with
// Stored(..., 1). The reg values are six characters long, which the caret check in
// f2KeepsTextCaretAtEnd depends on.
std::vector<RowSpec> ThreeRows() {
    return {{"Ан-2", "СССР-1", "1", "СССР-1", "a", "первый"},
            {"Ил-14", "СССР-2", "2", "СССР-2", "b", "второй"},
            {"Ту-134", "СССР-3", "3", "СССР-3", "c", "третий"}};
}

// The constructor already opens the whole table, before the window is shown. A test that needs
// another query, or a closed data set, changes that between construction and Show().
struct EditWindow : GridWindow {
    EditWindow() : GridWindow(ThreeRows(), kColumns, {500, 200}) { Open(QStringLiteral("select * from items")); }
    QWidget* View() const { return grid->View(); }
    // Keys go where the focus is: the editor while it is open.
    QWidget* Target() const { return grid->EditorOpen() ? static_cast<QWidget*>(grid->Editor()) : View(); }
    // Target() is worked out once per click, so press and release go to the same widget even when
    // the press closes the editor. The next Key() looks again, which is why a second Return or Esc
    // can reach the view.
    void Key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(Target(), k, m); }
    // Each character goes where the focus is then, as typed on a keyboard (any alphabet).
    void Type(const QString& text) {
        // The first character usually goes to the view and opens the editor, and the rest go to
        // the editor: for "RA-1" the view gets 'R' and the editor 'A', '-' and '1'. Choosing the
        // target once before the loop would send them all to the view.
        for (QChar ch : text) {
            // A digit carries its real key code, so '7' is sent as Key_7. Other characters go as
            // Key_unknown and can be recognised only by the event's text, which is what lets
            // Cyrillic through.
            QKeyEvent press(QEvent::KeyPress, ch.isDigit() ? Qt::Key_0 + ch.digitValue() : Qt::Key_unknown, Qt::NoModifier,
                            QString(ch));
            // sendEvent delivers before it returns, so the next pass sees whether the editor has
            // opened. It also leaves the event with the caller, as an object on the stack
            // requires.
            QApplication::sendEvent(Target(), &press);
        }
    }
    // Reads the file and not the data set, so a value typed but not yet posted does not show here.
    // A missing row gives an invalid QVariant, which turns into an empty string or 0. The column
    // name goes into the SQL as it is and must be a plain identifier.
    QVariant Stored(const QString& column, int id) const {
        const auto rows = QueryRows(path, QStringLiteral("select %1 from items where id = %2").arg(column).arg(id));
        return rows.empty() ? QVariant() : rows[0][0];
    }
    // A second control of the window that can take the focus.
    QLineEdit* AddOtherControl() {
        // The parent widget owns the control, so the returned pointer is only borrowed and must
        // not be deleted by the test.
        auto* other = new QLineEdit(form.ClientWidget());
        other->setGeometry(0, 250, 100, 20);
        other->show();
        return other;
    }
    // count(*) without grouping returns one row even for an empty table, so [0][0] needs no check
    // for an empty result.
    int StoredCount() const { return QueryRows(path, QStringLiteral("select count(*) from items"))[0][0].toInt(); }
};

// Answers the next modal box with the given button, after checking what it shows.
void AnswerConfirmation(QMessageBox::StandardButton answer, bool* seen) {
    // The box blocks its caller in its own event loop, and the zero timer fires inside that loop.
    // Call this before sending the key that opens the box. The lambda copies the pointer, so the
    // flag behind `seen` must still exist when the timer fires.
    QTimer::singleShot(0, [=] {
        // With no message box up, the lambda returns and `*seen` keeps its value, so a caller that
        // starts it at false notices that the question was never asked.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        *seen = box->windowTitle() == QLatin1String("Confirm") && box->text() == QLatin1String("Delete record?") &&
                box->icon() == QMessageBox::Question && box->button(QMessageBox::Ok)->text() == QLatin1String("OK") &&
                box->button(QMessageBox::Cancel)->text() == QLatin1String("Cancel") &&
                static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::Ok) &&
                box->escapeButton() == box->button(QMessageBox::Cancel);
        // Clicked even when the checks above failed: the box has to close or the test would hang.
        // The failure reaches the test through `*seen`.
        box->button(answer)->click();
    });
}

}  // namespace

// Each test builds its own window and counts on three rows at the start, whatever earlier tests
// wrote or deleted. Slots ending in _data supply the rows for the test of the same name, which
// runs once per row.
class TestDbGridEditing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QuietGrabWarnings(); }
    void typingThenDownWritesTheRow();
    void enterPutsTextIntoTheRowWithoutPosting();
    void f2KeepsTextCaretAtEnd();
    void textTypedBackIsNotWritten();
    void pressOnCurrentCellSelectsText();
    void escapeTwice();
    void insertThenUpVanishes();
    void downOnLastRowAppends();
    void newRowVanishesWhenFocusLeaves();
    void leavingPutsTextIntoTheRow();
    void tabVisitsInputColumnsAndWraps();
    void tabPastLastCellAppends();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void closedDataSetTakesNoKeys();
    void emptyResultTypingStartsNewRow();
    void cellsThatTakeNoText_data();
    void cellsThatTakeNoText();
    void refusedTextKeepsEditorAndRow();
    void refusedTextOnLeavingKeepsFocus();
    void refusedTextMessage_data();
    void refusedTextMessage();
    void editorTakesDeclaredLength();
    void longerStoredTextIsNeverCut_data();
    void longerStoredTextIsNeverCut();
    void failedPostByScrollBarLeavesRowInEditing();
};

void TestDbGridEditing::typingThenDownWritesTheRow() {
    EditWindow w;
    QVERIFY(w.Show());
    // The selection starts on column 0, so two steps to the right reach reg.
    w.Key(Qt::Key_Right);
    w.Key(Qt::Key_Right);
    QCOMPARE(w.grid->SelectedColumn()->FieldName(), QStringLiteral("reg"));
    w.Type(QStringLiteral("RA-1"));
    QVERIFY(w.grid->EditorOpen());
    QCOMPARE(w.grid->Editor()->text(), QStringLiteral("RA-1"));
    QCOMPARE(w.dataSet->State(), TDataSetState::dsEdit);
    // The file still holds the old value while the editor is open and the row is in dsEdit; only
    // the Down below posts.
    QCOMPARE(w.Stored("reg", 1).toString(), QStringLiteral("СССР-1"));
    w.Key(Qt::Key_Down);
    QCOMPARE(w.dataSet->State(), TDataSetState::dsBrowse);
    QCOMPARE(w.dataSet->CurrentRow(), 1);
    QVERIFY(!w.grid->EditorOpen());
    QCOMPARE(w.Stored("reg", 1).toString(), QStringLiteral("RA-1"));
}

void TestDbGridEditing::enterPutsTextIntoTheRowWithoutPosting() {
    EditWindow w;
    QVERIFY(w.Show());
    w.grid->SetSelectedIndex(2);
    // Typing on a closed cell replaces its text: the result is "Z", not "СССР-1Z".
    w.Type(QStringLiteral("Z"));
    w.Key(Qt::Key_Return);
    QVERIFY(!w.grid->EditorOpen());
    QVERIFY(w.grid->Focused());
    QCOMPARE(w.CurrentText("reg"), QStringLiteral("Z"));
    QCOMPARE(w.dataSet->State(), TDataSetState::dsEdit);
    QCOMPARE(w.Stored("reg", 1).toString(), QStringLiteral("СССР-1"));
    // The editor is closed by now, so this Return goes to the view and opens it again with the
    // whole text selected.
    w.Key(Qt::Key_Return);
    QVERIFY(w.grid->EditorOpen());
    QCOMPARE(w.grid->Editor()->selectedText(), QStringLiteral("Z"));
}

void TestDbGridEditing::f2KeepsTextCaretAtEnd() {
    EditWindow w;
    QVERIFY(w.Show());
    w.grid->SetSelectedIndex(2);
    w.Key(Qt::Key_F2);
    QVERIFY(w.grid->EditorOpen());
    QCOMPARE(w.grid->Editor()->text(), QStringLiteral("СССР-1"));
    // A selection would make the next character replace the text. With none, and the caret at 6,
    // the length of "СССР-1", the "0" typed below is appended.
    QVERIFY(!w.grid->Editor()->hasSelectedText());
    QCOMPARE(w.grid->Editor()->cursorPosition(), 6);
    w.Type(QStringLiteral("0"));
    QCOMPARE(w.grid->Editor()->text(), QStringLiteral("СССР-10"));
}

// A text typed and then taken back to the cell's own is not put into the row: moving on writes
// nothing, so a change another program made to the row meanwhile is neither refused as a
// conflict nor overwritten.
void TestDbGridEditing::textTypedBackIsNotWritten() {
    ReportProbe probe;
    EditWindow w;
    QVERIFY(w.Show());
    w.grid->SetSelectedIndex(2);
    w.Key(Qt::Key_F2);
    w.Type(QStringLiteral("0"));
    // Made while the editor holds "СССР-10", so the row the grid has loaded is out of date from
    // here on. A needless write on leaving would then show up as a report or as a lost comment.
    QVERIFY(ExecSql(w.path, QStringLiteral("update items set comment = 'другой' where id = 1")));
    w.Key(Qt::Key_Backspace);
    QCOMPARE(w.grid->Editor()->text(), QStringLiteral("СССР-1"));
    w.Key(Qt::Key_Down);
    QCOMPARE(probe.reports, QStringList());
    QCOMPARE(w.dataSet->State(), TDataSetState::dsBrowse);
    QCOMPARE(w.dataSet->CurrentRow(), 1);
    QCOMPARE(w.Stored("comment", 1).toString(), QStringLiteral("другой"));
    QCOMPARE(w.Stored("reg", 1).toString(), QStringLiteral("СССР-1"));
}

void TestDbGridEditing::pressOnCurrentCellSelectsText() {
    EditWindow w;
    QVERIFY(w.Show());
    // The current cell is still in column 0, so this click only moves the selection. The second
    // click lands on what is now the current cell and opens the editor.
    QTest::mouseClick(w.Viewport(), Qt::LeftButton, {}, w.grid->CellRect(0, 2).center());
    QVERIFY(!w.grid->EditorOpen());
    QTest::mouseClick(w.Viewport(), Qt::LeftButton, {}, w.grid->CellRect(0, 2).center());
    QVERIFY(w.grid->EditorOpen());
    QCOMPARE(w.grid->Editor()->selectedText(), QStringLiteral("СССР-1"));
    // CellRect is in viewport coordinates, as the clicks above use it, and the editor has to cover
    // the cell exactly.
    QCOMPARE(w.grid->Editor()->geometry(), w.grid->CellRect(0, 2));
}

// The first Esc restores the cell, the row staying in editing; the second drops the change.
void TestDbGridEditing::escapeTwice() {
    EditWindow w;
    QVERIFY(w.Show());
    w.grid->SetSelectedIndex(2);
    w.Type(QStringLiteral("Q"));
    // Goes to the open editor and undoes only its text; the row stays in dsEdit because typing had
    // already started the editing.
    w.Key(Qt::Key_Escape);
    QVERIFY(!w.grid->EditorOpen());
    QCOMPARE(w.dataSet->State(), TDataSetState::dsEdit);
    QCOMPARE(w.CurrentText("reg"), QStringLiteral("СССР-1"));
    w.Type(QStringLiteral("Q"));
    w.Key(Qt::Key_Return);
    QCOMPARE(w.CurrentText("reg"), QStringLiteral("Q"));
    // Return has closed the editor and put "Q" into the row, so this Esc reaches the view and
    // cancels the whole row. The Down after it then has nothing to post.
    w.Key(Qt::Key_Escape);
    QCOMPARE(w.dataSet->State(), TDataSetState::dsBrowse);
    QCOMPARE(w.CurrentText("reg"), QStringLiteral("СССР-1"));
    w.Key(Qt::Key_Down);
    QCOMPARE(w.Stored("reg", 1).toString(), QStringLiteral("СССР-1"));
}

void TestDbGridEditing::insertThenUpVanishes() {
    EditWindow w;
    QVERIFY(w.Show());
    w.Key(Qt::Key_Down);
    // The new row takes the current position, index 1, and pushes the old second row down, so
    // CurrentRow() does not change while RecordCount() goes from 3 to 4.
    w.Key(Qt::Key_Insert);
    QCOMPARE(w.dataSet->State(), TDataSetState::dsInsert);
    QCOMPARE(w.dataSet->RecordCount(), 4);
    QCOMPARE(w.dataSet->CurrentRow(), 1);
    // Nothing was entered, so leaving the new row drops it instead of posting an empty one.
    w.Key(Qt::Key_Up);
    QCOMPARE(w.dataSet->RecordCount(), 3);
    QCOMPARE(w.dataSet->State(), TDataSetState::dsBrowse);
    QCOMPARE(w.StoredCount(), 3);
}

// Down on the last row appends; Down again on the new row does nothing; a value and Up write
// the new row.
void TestDbGridEditing::downOnLastRowAppends() {
    EditWindow w;
    QVERIFY(w.Show());
    w.Key(Qt::Key_End, Qt::ControlModifier);
    w.Key(Qt::Key_Down);
    QCOMPARE(w.dataSet->State(), TDataSetState::dsInsert);
    QCOMPARE(w.dataSet->CurrentRow(), 3);
    // The untouched new row is already last, so a second Down must not stack another: the count
    // stays at 4.
    w.Key(Qt::Key_Down);
    QCOMPARE(w.dataSet->RecordCount(), 4);
    QCOMPARE(w.dataSet->State(), TDataSetState::dsInsert);
    w.Key(Qt::Key_Up);
    QCOMPARE(w.dataSet->RecordCount(), 3);
    QCOMPARE(w.StoredCount(), 3);
    // Goes to the end again, so the second half does not depend on which row became current when
    // the empty one vanished.
    w.Key(Qt::Key_End, Qt::ControlModifier);
    w.Key(Qt::Key_Down);
    w.grid->SetSelectedIndex(1);
    w.Type(QStringLiteral("Бе-12"));
    // This time the row holds a value, so the same key that dropped it before now posts it. The
    // query below also shows that it was written once and not twice.
    w.Key(Qt::Key_Up);
    QCOMPARE(w.dataSet->State(), TDataSetState::dsBrowse);
    QCOMPARE(w.StoredCount(), 4);
    QCOMPARE(QueryRows(w.path, QStringLiteral("select count(*) from items where producer = 'Бе-12'"))[0][0].toInt(), 1);
}

void TestDbGridEditing::newRowVanishesWhenFocusLeaves() {
    EditWindow w;
    QLineEdit* other = w.AddOtherControl();
    QVERIFY(w.Show());
    w.Key(Qt::Key_Insert);
    QCOMPARE(w.dataSet->RecordCount(), 4);
    // The checks follow without running the event loop, so the row has to vanish during the focus
    // change itself.
    other->setFocus(Qt::TabFocusReason);
    QCOMPARE(w.dataSet->RecordCount(), 3);
    QCOMPARE(w.dataSet->State(), TDataSetState::dsBrowse);
}

// Leaving the grid puts the editor's text into the row but posts nothing.
void TestDbGridEditing::leavingPutsTextIntoTheRow() {
    EditWindow w;
    QLineEdit* other = w.AddOtherControl();
    QVERIFY(w.Show());
    w.grid->SetSelectedIndex(2);
    w.Type(QStringLiteral("K"));
    QTest::mouseClick(other, Qt::LeftButton);
    QVERIFY(other->hasFocus());
    QVERIFY(!w.grid->EditorOpen());
    QCOMPARE(w.CurrentText("reg"), QStringLiteral("K"));
    QCOMPARE(w.dataSet->State(), TDataSetState::dsEdit);
    QCOMPARE(w.Stored("reg", 1).toString(), QStringLiteral("СССР-1"));
}

// Tab passes over the engine-filled id column and the memo column stays reachable; past the
// last column it goes to the first input column of the next row, writing the row left.
void TestDbGridEditing::tabVisitsInputColumnsAndWraps() {
    EditWindow w;
    QVERIFY(w.Show());
    QStringList visited;
    for (int i = 0; i < 5; ++i) {
        w.Key(Qt::Key_Tab);
        visited << QStringLiteral("%1:%2").arg(w.dataSet->CurrentRow()).arg(w.grid->SelectedColumn()->FieldName());
        // Typed at the first stop, producer of row 0, and carried through the next three Tabs as
        // an unposted edit. The fifth Tab leaves the row and must write it.
        if (i == 0) w.Type(QStringLiteral("Як-40"));
    }
    QCOMPARE(visited, QStringList({"0:producer", "0:reg", "0:seats", "0:comment", "1:producer"}));
    QCOMPARE(w.Stored("producer", 1).toString(), QStringLiteral("Як-40"));
    // The way back mirrors the way forward: from the first input column of row 1 to the last
    // column of row 0, skipping id.
    w.Key(Qt::Key_Backtab);
    QCOMPARE(w.dataSet->CurrentRow(), 0);
    QCOMPARE(w.grid->SelectedColumn()->FieldName(), QStringLiteral("comment"));
    QVERIFY(w.grid->Focused());
}

void TestDbGridEditing::tabPastLastCellAppends() {
    EditWindow w;
    // Gives Tab somewhere else to go, so that the focus checks at the end can tell appending a row
    // from leaving the grid.
    QLineEdit* other = w.AddOtherControl();
    QVERIFY(w.Show());
    // Ctrl+End goes to the last row and plain End to the last column; together they reach the
    // final cell.
    w.Key(Qt::Key_End, Qt::ControlModifier);
    w.Key(Qt::Key_End);
    QCOMPARE(w.grid->SelectedColumn()->FieldName(), QStringLiteral("comment"));
    w.Key(Qt::Key_Tab);
    QCOMPARE(w.dataSet->State(), TDataSetState::dsInsert);
    QCOMPARE(w.dataSet->CurrentRow(), 3);
    QCOMPARE(w.grid->SelectedColumn()->FieldName(), QStringLiteral("producer"));
    QVERIFY(w.grid->Focused());
    QVERIFY(!other->hasFocus());
}

void TestDbGridEditing::deleteAsksFirst_data() {
    // Passed as int and cast back to a button in the test. `rowsAfter` is checked against both the
    // data set and the file.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << 3;
    QTest::newRow("OK") << int(QMessageBox::Ok) << 2;
}

void TestDbGridEditing::deleteAsksFirst() {
    QFETCH(int, answer);
    QFETCH(int, rowsAfter);
    EditWindow w;
    QVERIFY(w.Show());
    w.Key(Qt::Key_Down);
    bool seen = false;
    // Must come before the key: Key() does not return until the box has been answered.
    AnswerConfirmation(QMessageBox::StandardButton(answer), &seen);
    w.Key(Qt::Key_Delete, Qt::ControlModifier);
    QVERIFY(seen);
    QCOMPARE(w.dataSet->RecordCount(), rowsAfter);
    QCOMPARE(w.StoredCount(), rowsAfter);
    // Index 1 is right for both answers. After OK the third row moves up into the gap, so the text
    // is "Ту-134"; after Cancel it is still "Ил-14".
    QCOMPARE(w.dataSet->CurrentRow(), 1);
    QCOMPARE(w.CurrentText("producer"), rowsAfter == 2 ? QStringLiteral("Ту-134") : QStringLiteral("Ил-14"));
}

// With the data set closed no key acts; a typed character opens an empty editor, refused.
void TestDbGridEditing::closedDataSetTakesNoKeys() {
    EditWindow w;
    w.dataSet->Close();
    QVERIFY(w.Show());
    w.Key(Qt::Key_Insert);
    w.Key(Qt::Key_Down);
    w.Key(Qt::Key_Delete, Qt::ControlModifier);
    // Shows that Ctrl+Delete asked nothing, as there is no row to delete.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(!w.grid->EditorOpen());
    w.Type(QStringLiteral("ab"));
    QVERIFY(w.grid->EditorOpen());
    QCOMPARE(w.grid->Editor()->text(), QString());
    QVERIFY(!w.dataSet->Active());
}

void TestDbGridEditing::emptyResultTypingStartsNewRow() {
    EditWindow w;
    w.Open(QStringLiteral("select * from items where id < 0"));
    QVERIFY(w.Show());
    w.grid->SetSelectedIndex(1);
    // There is no row to edit, so typing starts an insert. Up then posts it, and the file holds 3
    // + 1 = 4 rows, counted without the query's filter.
    w.Type(QStringLiteral("М"));
    QCOMPARE(w.dataSet->State(), TDataSetState::dsInsert);
    w.Key(Qt::Key_Up);
    QCOMPARE(w.StoredCount(), 4);
}

void TestDbGridEditing::cellsThatTakeNoText_data() {
    QTest::addColumn<QString>("sql");
    // An index into kColumns, not into the query's result: the distinct query returns a single
    // field, yet producer is still column 1.
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::newRow("engine-filled id") << "select * from items" << 0 << "7";
    QTest::newRow("long text") << "select * from items" << 4 << "x";
    QTest::newRow("letter in a number") << "select * from items" << 3 << "x";
    QTest::newRow("read-only list") << "select distinct(producer) from items" << 1 << "x";
}

void TestDbGridEditing::cellsThatTakeNoText() {
    QFETCH(QString, sql);
    QFETCH(int, column);
    QFETCH(QString, typed);
    EditWindow w;
    w.Open(sql);
    QVERIFY(w.Show());
    w.grid->SetSelectedIndex(column);
    // Needs a field behind the column, so each data row must pick a column that its query returns.
    const QString before = w.grid->SelectedColumn()->Field()->Text();
    w.Type(typed);
    QVERIFY(w.grid->EditorOpen());
    QCOMPARE(w.grid->Editor()->text(), before);
    QCOMPARE(w.dataSet->State(), TDataSetState::dsBrowse);
    // Where the field itself cannot be changed, deleting is ignored too.
    if (w.grid->SelectedColumn()->Field()->CanModify() && !w.grid->SelectedColumn()->Field()->IsBlob()) return;
    // Reached by the id, the memo and the read-only list. The number column returned above,
    // because Backspace there is a proper edit and would change the text.
    w.Key(Qt::Key_Backspace);
    QCOMPARE(w.grid->Editor()->text(), before);
    QCOMPARE(w.dataSet->State(), TDataSetState::dsBrowse);
}

// A text the field cannot take is reported when it is put into the row; the row does not move
// and the editor keeps the text.
void TestDbGridEditing::refusedTextKeepsEditorAndRow() {
    ReportProbe probe;
    EditWindow w;
    QVERIFY(w.Show());
    w.grid->SetSelectedIndex(3);
    // The editor lets a lone sign through because it may begin a number; only putting it into the
    // row shows that it is not one.
    w.Type(QStringLiteral("-"));
    QCOMPARE(w.grid->Editor()->text(), QStringLiteral("-"));
    QTest::keyClick(w.grid->Editor(), Qt::Key_Down);
    QCOMPARE(probe.reports, QStringList{QStringLiteral("'-' is not a valid integer value for field 'seats'")});
    QCOMPARE(w.dataSet->CurrentRow(), 0);
    QVERIFY(w.grid->EditorOpen());
    QCOMPARE(w.grid->Editor()->text(), QStringLiteral("-"));
    // Continues after the sign kept from the refused attempt, giving "-5", so the refusal must
    // leave the caret and the text as they were.
    w.Type(QStringLiteral("5"));
    w.Key(Qt::Key_Down);
    QCOMPARE(w.Stored("seats", 1).toInt(), -5);
}

void TestDbGridEditing::refusedTextOnLeavingKeepsFocus() {
    ReportProbe probe;
    EditWindow w;
    QLineEdit* other = w.AddOtherControl();
    QVERIFY(w.Show());
    w.grid->SetSelectedIndex(3);
    w.Type(QStringLiteral("-"));
    other->setFocus(Qt::MouseFocusReason);
    // The QTRY macros run the event loop and retry, so the report and the return of the focus may
    // come some time after setFocus().
    QTRY_COMPARE(probe.reports, QStringList{QStringLiteral("'-' is not a valid integer value for field 'seats'")});
    QTRY_VERIFY(w.grid->Editor()->hasFocus());
    QCOMPARE(w.grid->Editor()->text(), QStringLiteral("-"));
    QCOMPARE(w.dataSet->State(), TDataSetState::dsEdit);
}

void TestDbGridEditing::refusedTextMessage_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("sign alone") << "seats"
                                << "-"
                                << "'-' is not a valid integer value for field 'seats'";
    QTest::newRow("sign inside") << "seats"
                                 << "1-2"
                                 << "'1-2' is not a valid integer value for field 'seats'";
    // Well formed but above 2147483647, the largest 32-bit signed integer, so the message gives
    // the range instead of calling the text no integer.
    QTest::newRow("out of range") << "seats"
                                  << "99999999999"
                                  << "99999999999 is not a valid value for field 'seats'. The allowed range is "
                                     "-2147483648 to 2147483647";
    // Month 13 and day 40 do not exist. Unlike the integer messages, this one does not name the
    // field.
    QTest::newRow("no such date") << "built"
                                  << "1957-13-40"
                                  << "'1957-13-40' is not a valid date";
}

// The exact message of a text the field's kind cannot take; the row and the editor stay.
void TestDbGridEditing::refusedTextMessage() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    ReportProbe probe;
    // Uses its own two columns because kColumns has no "built". The field under test is at index 1
    // and its name also serves as the title.
    GridWindow w(ThreeRows(), {{"producer", "модель", 100}, {field, field, 80}});
    w.Open(QStringLiteral("select * from items"));
    QVERIFY(w.Show());
    w.grid->SetSelectedIndex(1);
    for (QChar ch : typed)
        QTest::keyClicks(w.grid->EditorOpen() ? static_cast<QWidget*>(w.grid->Editor()) : w.grid->View(), QString(ch));
    // The editor must have accepted each character, or the Return below would test some other text
    // than the one in the expected message.
    QCOMPARE(w.grid->Editor()->text(), typed);
    QTest::keyClick(w.grid->Editor(), Qt::Key_Return);
    QCOMPARE(probe.reports, QStringList{message});
    QVERIFY(w.grid->EditorOpen());
    QCOMPARE(w.grid->Editor()->text(), typed);
    QCOMPARE(w.dataSet->State(), TDataSetState::dsEdit);
    QCOMPARE(w.dataSet->CurrentRow(), 0);
}

void TestDbGridEditing::editorTakesDeclaredLength() {
    EditWindow w;
    QVERIFY(w.Show());
    w.grid->SetSelectedIndex(2);
    // Types 30 characters into a field declared with 20; the last ten are refused.
    w.Type(QString(30, QLatin1Char('x')));
    QCOMPARE(w.grid->Editor()->text().size(), 20);
}

// Another tool stored a `reg` longer than its declared 20 characters. The editor shows it
// whole; a key the length refuses changes nothing and starts no editing; nothing is written
// unless the text changed; what fits (a replaced selection, a shorter text) is taken.
void TestDbGridEditing::longerStoredTextIsNeverCut_data() {
    // "F2", "Enter", "BS" (Backspace), "Paste" (Ctrl+V of 25 digits); anything else is typed
    QTest::addColumn<QString>("keys");
    // `editor` is the text before the row is left, `editing` whether the keys put the row into
    // dsEdit, and `stored` what the file holds after Down.
    QTest::addColumn<QString>("editor");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("stored");
    // 10 + 1 + 8 + 1 + 8 = 28 characters, eight more than the column declares.
    const QString longReg = QStringLiteral("СССР-65001/RA-65001/UR-65001");
    QTest::newRow("opened only") << "F2" << longReg << false << longReg;
    QTest::newRow("refused character") << "F2 !" << longReg << false << longReg;
    QTest::newRow("refused characters") << "F2 ! ? x" << longReg << false << longReg;
    QTest::newRow("Backspace") << "F2 BS" << longReg.chopped(1) << true << longReg.chopped(1);
    // Two Backspaces leave 26 characters, still above 20, so "!" is refused. The row is in editing
    // because of the deletions alone.
    QTest::newRow("shorter, still too long to grow") << "F2 BS BS !" << longReg.chopped(2) << true << longReg.chopped(2);
    QTest::newRow("whole text replaced") << "Enter Z"
                                         << "Z" << true << "Z";
    QTest::newRow("paste at the end refused") << "F2 Paste" << longReg << false << longReg;
    const QString digits = QStringLiteral("0123456789012345678901234");
    // Enter selects the whole text, so 25 digits take the place of 28 characters. The text gets
    // shorter and is kept whole, although it is still above 20.
    QTest::newRow("paste over the whole text") << "Enter Paste" << digits << true << digits;
    // Ten Backspaces bring 28 down to 18, which leaves room for two more characters: of the 25
    // pasted digits only "01" goes in.
    QTest::newRow("paste cut to the room left")
        << "F2 BS BS BS BS BS BS BS BS BS BS Paste" << longReg.left(18) + digits.left(2) << true
        << longReg.left(18) + digits.left(2);
}

void TestDbGridEditing::longerStoredTextIsNeverCut() {
    QFETCH(QString, keys);
    QFETCH(QString, editor);
    QFETCH(bool, editing);
    QFETCH(QString, stored);
    EditWindow w;
    const QString longReg = QStringLiteral("СССР-65001/RA-65001/UR-65001");
    // Written with plain SQL, since the editor would not let a text grow to this length.
    QVERIFY(ExecSql(w.path, QStringLiteral("update items set reg = '%1' where id = 1").arg(longReg)));
    // The constructor read the rows before the update, so the query has to be opened again to load
    // the long value.
    w.Open(QStringLiteral("select * from items"));
    QVERIFY(w.Show());
    w.grid->SetSelectedIndex(2);
    // Steps are separated by single spaces, so a space itself cannot be one of the typed
    // characters.
    for (const QString& k : keys.split(QLatin1Char(' '))) {
        if (k == QLatin1String("F2")) w.Key(Qt::Key_F2);
        else if (k == QLatin1String("Enter")) w.Key(Qt::Key_Return);
        else if (k == QLatin1String("BS")) w.Key(Qt::Key_Backspace);
        else if (k == QLatin1String("Paste")) {
            // Must be the same digits as in the _data slot, which builds its expected texts from
            // them.
            QGuiApplication::clipboard()->setText(QStringLiteral("0123456789012345678901234"));
            w.Key(Qt::Key_V, Qt::ControlModifier);
        } else w.Type(k);
    }
    QVERIFY(w.grid->EditorOpen());
    QCOMPARE(w.grid->Editor()->text(), editor);
    QCOMPARE(w.dataSet->State() == TDataSetState::dsEdit, editing);
    // Down posts the row if it was changed and otherwise only moves on; in both cases the row left
    // must hold `stored`.
    w.Key(Qt::Key_Down);
    QCOMPARE(w.dataSet->CurrentRow(), 1);
    QCOMPARE(w.Stored("reg", 1).toString(), stored);
}

// Another process changed the stored row meanwhile: the post by the scroll bar fails, its
// error reaches the application's error report, and the row stays current and in editing.
void TestDbGridEditing::failedPostByScrollBarLeavesRowInEditing() {
    ReportProbe probe;
    EditWindow w;
    QVERIFY(w.Show());
    w.grid->SetSelectedIndex(2);
    w.Type(QStringLiteral("Y"));
    // Changes the very column being edited after the grid has loaded it, so the row no longer
    // matches what the post looks for.
    QVERIFY(ExecSql(w.path, QStringLiteral("update items set reg = 'другой' where id = 1")));
    // One step down asks the grid to move to the next row, which first has to post the current
    // one.
    w.grid->View()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Delivers what is queued for the view right away, so the checks below see the outcome without
    // waiting on an event loop.
    QCoreApplication::sendPostedEvents(w.grid->View());
    QCOMPARE(probe.reports.size(), qsizetype(1));
    QVERIFY2(probe.reports[0].startsWith(QLatin1String("Row cannot be located for updating")), qPrintable(probe.reports[0]));
    QCOMPARE(w.dataSet->CurrentRow(), 0);
    QCOMPARE(w.dataSet->State(), TDataSetState::dsEdit);
    // The bar had been stepped forward and must come back to 0, or it would disagree with the
    // current row.
    QCOMPARE(w.grid->View()->verticalScrollBar()->value(), 0);
    // The other program's value survives: the refused post wrote nothing over it.
    QCOMPARE(w.Stored("reg", 1).toString(), QStringLiteral("другой"));
}

// Widgets, focus and the clipboard need an application object, which this macro creates before
// running the tests.
QTEST_MAIN(TestDbGridEditing)
#include "test_dbgrid_editing.moc"
