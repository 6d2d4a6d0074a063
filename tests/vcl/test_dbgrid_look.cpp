// What a grid shows: column widths by the width rule and after the user sized a column, the
// row heights, the blank row, the scroll bars, the indicator marks and the highlight of the
// current cell.
#include "support/GridWindowFixture.h"

#include <QFontMetrics>
#include <QScrollBar>

using namespace tv;
using namespace tv::test;

namespace {

// The numbers start at 0, so Items(3) has the registrations СССР-0 to СССР-2, and Items(0) has no
// rows. The other shown fields are the same in each row; only the registration and the number
// after it tell rows apart.
std::vector<RowSpec> Items(int n) {
    std::vector<RowSpec> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({QStringLiteral("Ан-2"), QStringLiteral("СССР-%1").arg(i), QString::number(i), QString(),
                        QStringLiteral("эксплуатируется")});
    return rows;
}

// The first two columns come with a width of their own; the state column has none, so it is the
// one whose width follows the width rule in the tests below.
const std::vector<ColumnSpec> kItemColumns = {{"producer", "модель", 161}, {"reg", "рег.№", 100}, {"state", "состояние"}};

// The width rule computed independently of the grid: `chars` zeros in the cell font plus 4, but at
// least the title in its own font plus 4. With a zero 6 pixels wide, 50 characters give 6 * 50 + 4
// = 304; a title 330 pixels wide gives 334 and wins.
int RuleWidth(const TDBGrid* g, int chars, const QString& title) {
    const int rule = QFontMetrics(g->Font()).horizontalAdvance(QLatin1Char('0')) * chars + 4;
    return std::max(rule, QFontMetrics(g->TitleFont()).horizontalAdvance(title) + 4);
}

// Grabs the viewport and not the window, so the rectangles of CellRect() apply to the picture
// without conversion. That holds while the device pixel ratio is 1, since the picture is addressed
// in its own pixels.
QImage Picture(GridWindow& w) { return w.Viewport()->grab().toImage(); }

// Column -1 is the indicator. A new picture is taken at each call, so the result shows the grid's
// state at that moment.
QImage Indicator(GridWindow& w, int row) { return Picture(w).copy(w.grid->CellRect(row, -1)); }

}  // namespace

// The tests that only ask for widths, heights and areas work on a window that is not shown; those
// that press the mouse, type or compare pictures call Show() first, because they need a visible
// and focused grid.
class TestDbGridLook : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QuietGrabWarnings(); }
    void widthRule_data();
    void widthRule();
    void storedWidthsStay();
    void userSizingFixesAllWidths();
    void titleDragMovesColumn();
    void rowAndTitleHeights();
    void blankRowWhileClosedOrEmpty_data();
    void blankRowWhileClosedOrEmpty();
    void verticalBarPlacesCurrentRow();
    void horizontalBarWhenColumnsAreWider();
    void indicatorMarks();
    void currentCellHighlightedOnlyWithFocus();
    void topRowFollowsCurrentRow();
};

// `chars` chooses the expectation: 0 stands for a column without a field, which is 64 wide, and
// another number goes through RuleWidth(). The closed grid and the query without the state field
// therefore expect the same width for different reasons.
void TestDbGridLook::widthRule_data() {
    QTest::addColumn<QString>("sql");  // empty: closed
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("chars");  // display width of the field; 0: the field is missing
    QTest::newRow("closed") << QString() << "состояние" << 0;
    QTest::newRow("open: 50 characters") << "select * from items"
                                         << "состояние" << 50;
    // The title is long enough to pass 50 zeros, so this row reaches the second branch of the
    // rule, where the title decides.
    QTest::newRow("open: title wider than the rule")
        << "select id, state from items"
        << "состояние этого воздушного судна на сегодняшний день, подробно" << 50;
    QTest::newRow("field missing") << "select id, producer from items"
                                   << "состояние" << 0;
}

// Column 0 has a stored width, so only column 1, made without one, is measured.
void TestDbGridLook::widthRule() {
    QFETCH(QString, sql);
    QFETCH(QString, title);
    QFETCH(int, chars);
    GridWindow w(Items(2), {{"producer", "модель", 161}, {"state", title}});
    if (!sql.isEmpty()) w.Open(sql);
    const int expected = chars == 0 ? 64 : RuleWidth(w.grid, chars, title);
    QCOMPARE(w.grid->Columns().Items(1)->Width(), expected);
    // A width from the rule is computed and not kept; if it were stored, it could not fall back to
    // 64 after the close below.
    QVERIFY(!w.grid->Columns().Items(1)->HasStoredWidth());
    // The width follows the data set: closing gives 64 again.
    w.dataSet->Close();
    QCOMPARE(w.grid->Columns().Items(1)->Width(), 64);
}

void TestDbGridLook::storedWidthsStay() {
    GridWindow w(Items(2), kItemColumns);
    QCOMPARE(w.grid->Columns().Count(), 3);
    QCOMPARE(w.grid->Columns().Items(0)->Width(), 161);
    // The query leaves out the fields of all three columns. The columns stay all the same, with
    // their widths and titles: the list of columns belongs to the grid and not to the query.
    w.Open(QStringLiteral("select id, comment from items"));
    QCOMPARE(w.grid->Columns().Count(), 3);
    QCOMPARE(w.grid->Columns().Items(1)->Width(), 100);
    QCOMPARE(w.grid->Columns().Items(1)->Title().Caption(), QStringLiteral("рег.№"));
}

// Sizing one column stores every width: the rule no longer changes the state column.
void TestDbGridLook::userSizingFixesAllWidths() {
    GridWindow w(Items(2), kItemColumns, {700, 200});
    w.Open(QStringLiteral("select * from items"));
    QVERIFY(w.Show());
    const int stateWidth = w.grid->Columns().Items(2)->Width();
    // A precondition of the checks below: had the rule given 64, the width would look kept after
    // the field is gone even if nothing had been stored.
    QVERIFY(stateWidth != 64);
    const QRect title = w.grid->TitleRect(0);
    // The same place as "edge" in the gesture tests: the first pixel to the right of the title,
    // where a press starts sizing.
    const QPoint edge(title.right() + 1, title.center().y());
    QTest::mousePress(w.Viewport(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(w.Viewport(), edge + QPoint(25, 0));
    QTest::mouseRelease(w.Viewport(), Qt::LeftButton, {}, edge + QPoint(25, 0));
    QVERIFY(w.grid->WidthsFixed());
    // 161 stored plus the 25 pixels of the drag.
    QCOMPARE(w.grid->Columns().Items(0)->Width(), 186);
    // This query has no state field, so a column still under the rule would drop to 64 here.
    // Closing the data set afterwards is the second such case.
    w.Open(QStringLiteral("select id, producer from items"));
    QCOMPARE(w.grid->Columns().Items(2)->Width(), stateWidth);
    w.dataSet->Close();
    QCOMPARE(w.grid->Columns().Items(2)->Width(), stateWidth);
    // Sizing is not a cell click, so the handler has not run.
    QVERIFY(w.clicks.isEmpty());
}

void TestDbGridLook::titleDragMovesColumn() {
    GridWindow w(Items(2), kItemColumns, {700, 200});
    QVERIFY(w.Show());
    const QPoint from = w.grid->TitleRect(0).center();
    const QPoint to = w.grid->TitleRect(2).center();
    // The press lies in the middle of the title and not at its edge, which is what makes this a
    // move of the column and not a sizing.
    QTest::mousePress(w.Viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(w.Viewport(), to);
    QTest::mouseRelease(w.Viewport(), Qt::LeftButton, {}, to);
    // Dropping the first column on the third shifts the others left: producer, reg, state becomes
    // reg, state, producer.
    QCOMPARE(w.grid->Columns().Items(0)->FieldName(), QStringLiteral("reg"));
    QCOMPARE(w.grid->Columns().Items(2)->FieldName(), QStringLiteral("producer"));
    // Moving a column does not fix the widths, unlike sizing one.
    QVERIFY(!w.grid->WidthsFixed());
}

// "Wg" is 13 high in the window font: titles 13 + 4, rows 13 + 3 + the line.
void TestDbGridLook::rowAndTitleHeights() {
    GridWindow w(Items(2), kItemColumns);
    // The later numbers all rest on this font height; if it fails on some system, the rest fail
    // for the same reason and not because of the grid.
    QCOMPARE(QFontMetrics(w.grid->Font()).height(), 13);
    QCOMPARE(w.grid->TitleHeight(), 17);
    QCOMPARE(w.grid->RowHeight(), 17);
    QCOMPARE(w.grid->IndicatorWidth(), 11);
    w.Open(QStringLiteral("select * from items"));
    // The distance between two rows includes the dividing line, so it equals RowHeight() with
    // nothing to add.
    QCOMPARE(w.grid->CellRect(1, 0).top() - w.grid->CellRect(0, 0).top(), 17);
    QCOMPARE(w.grid->CellRect(0, 0).top(), 17);
    // The indicator is 11 wide and its line takes one more pixel, so the first column starts at
    // 12. The second starts after the first column and its line, at 12 + 161 + 1 = 174.
    QCOMPARE(w.grid->CellRect(0, 0).left(), 12);
    QCOMPARE(w.grid->CellRect(0, 1).left(), 12 + 161 + 1);
}

void TestDbGridLook::blankRowWhileClosedOrEmpty_data() {
    QTest::addColumn<QString>("sql");
    QTest::newRow("closed") << QString();
    QTest::newRow("empty") << "select * from items where id < 0";
}

// A closed and an empty data set must look alike: one blank row, addressed as row -1, that answers
// as an ordinary cell.
void TestDbGridLook::blankRowWhileClosedOrEmpty() {
    QFETCH(QString, sql);
    GridWindow w(Items(3), kItemColumns);
    if (!sql.isEmpty()) w.Open(sql);
    const QRect blank = w.grid->CellRect(-1, 0);
    QCOMPARE(w.grid->HitTest(blank.center()).area, GridArea::Cell);
    // 17 is the height of a row, so this point lies where a second row would be; there the grid is
    // empty.
    QCOMPARE(w.grid->HitTest(blank.center() + QPoint(0, 17)).area, GridArea::Empty);
    QCOMPARE(w.grid->HitTest(w.grid->CellRect(-1, -1).center()).area, GridArea::Indicator);
    // With no more than the blank row there is nothing to move through, so the bar is switched off
    // instead of being left to Qt's own choice.
    QVERIFY(w.grid->View()->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff);
}

void TestDbGridLook::verticalBarPlacesCurrentRow() {
    GridWindow w(Items(1), kItemColumns);
    w.Open(QStringLiteral("select * from items"));
    // A single record needs no bar either; the window with 30 records shows the other case.
    QVERIFY(w.grid->View()->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff);
    GridWindow many(Items(30), kItemColumns);
    many.Open(QStringLiteral("select * from items"));
    QScrollBar* bar = many.grid->View()->verticalScrollBar();
    QVERIFY(many.grid->View()->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
    QCOMPARE(bar->minimum(), 0);
    // The range counts records from 0, so 30 of them give 0 to 29, independent of how many rows
    // fit into the window.
    QCOMPARE(bar->maximum(), 29);
    // Record numbers count from 1 and the bar from 0, hence 19.
    many.dataSet->SetRecNo(20);
    QCOMPARE(bar->value(), 19);
}

void TestDbGridLook::horizontalBarWhenColumnsAreWider() {
    // The two stored widths alone make 161 + 100 = 261, more than the 200 of the window, so the
    // bar is needed whatever width the state column gets.
    GridWindow narrow(Items(2), kItemColumns, {200, 150});
    narrow.Open(QStringLiteral("select * from items"));
    QVERIFY(narrow.grid->View()->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
    // The indicator's 12 pixels and one column of 100 fit well into 300.
    GridWindow wide(Items(2), {{"reg", "рег.№", 100}}, {300, 150});
    wide.Open(QStringLiteral("select * from items"));
    QVERIFY(wide.grid->View()->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff);
}

// The current row's indicator shows a mark that differs for browsing, editing and inserting;
// other rows show none.
void TestDbGridLook::indicatorMarks() {
    GridWindow w(Items(3), kItemColumns);
    w.Open(QStringLiteral("select * from items"));
    QVERIFY(w.Show());
    // Each picture is taken while its state lasts. Row 1 is not current and so gives the picture
    // of an indicator without a mark.
    const QImage plain = Indicator(w, 1);
    const QImage browse = Indicator(w, 0);
    w.dataSet->Edit();
    w.dataSet->FieldByName(QStringLiteral("reg"))->SetText(QStringLiteral("X"));
    const QImage edit = Indicator(w, 0);
    // The edit is dropped before Insert(), so the new row starts from browsing and not from a
    // changed record.
    w.dataSet->Cancel();
    w.dataSet->Insert();
    // The inserted row takes the place of the row that was current, so its mark is again looked
    // for in row 0.
    const QImage insert = Indicator(w, 0);
    QVERIFY(browse != plain);
    QVERIFY(edit != plain && edit != browse);
    QVERIFY(insert != plain && insert != browse && insert != edit);
    // Row 1 is still without a mark after the insertion, so only the new row carries one.
    QCOMPARE(Indicator(w, 1), plain);
}

void TestDbGridLook::currentCellHighlightedOnlyWithFocus() {
    GridWindow w(Items(3), kItemColumns);
    w.Open(QStringLiteral("select * from items"));
    QVERIFY(w.Show());
    // One pixel in from the corner lies inside the cell, past its border. The highlight is judged
    // by this single pixel.
    const QPoint corner = w.grid->CellRect(0, 0).topLeft() + QPoint(1, 1);
    const QColor highlight = w.Viewport()->palette().color(QPalette::Highlight);
    const QColor base = w.Viewport()->palette().color(QPalette::Base);
    QCOMPARE(Picture(w).pixelColor(corner), highlight);
    QCOMPARE(Picture(w).pixelColor(w.grid->CellRect(1, 0).topLeft() + QPoint(1, 1)), base);
    // Losing the focus changes only the colours: the row stays current, but its cell is drawn like
    // the others.
    w.grid->View()->clearFocus();
    QCOMPARE(Picture(w).pixelColor(corner), base);
}

void TestDbGridLook::topRowFollowsCurrentRow() {
    GridWindow w(Items(100), kItemColumns);
    w.Open(QStringLiteral("select * from items"));
    QVERIFY(w.Show());
    // The numbers below are written in terms of this count, so they hold for any height. With 8
    // visible rows the steps are: Ctrl+End to row 99 with row 92 on top, Ctrl+Up to 92, Page Up to
    // 84, Ctrl+Down to 91.
    const int visible = w.grid->VisibleRowCount();
    QTest::keyClick(w.grid->View(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(w.dataSet->CurrentRow(), 99);
    QCOMPARE(w.grid->TopRow(), 100 - visible);
    // Ctrl+Up goes to the first row in view and not to the start of the data, so nothing scrolls.
    QTest::keyClick(w.grid->View(), Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(w.dataSet->CurrentRow(), 100 - visible);
    QTest::keyClick(w.grid->View(), Qt::Key_PageUp);
    // Page Up moves by a full page of visible rows, and as the current row was already the top
    // one, the view moves with it.
    QCOMPARE(w.dataSet->CurrentRow(), 100 - 2 * visible);
    QCOMPARE(w.grid->TopRow(), 100 - 2 * visible);
    QTest::keyClick(w.grid->View(), Qt::Key_Down, Qt::ControlModifier);
    // Ctrl+Down goes to the last row in view: top row plus visible rows minus one.
    QCOMPARE(w.dataSet->CurrentRow(), 100 - visible - 1);
}

QTEST_MAIN(TestDbGridLook)
#include "test_dbgrid_look.moc"
