// Mouse gestures, keys, the wheel and the scroll bar on a one-column model grid: which of
// them run OnCellClick (and with which current row), which move the current row, and which
// open the in-place editor. Synthesized events on the real widget.
#include "support/FormCommands.h"
#include "support/GridWindowFixture.h"
#include "support/ReportProbe.h"

#include <QScrollBar>

using namespace tv;
using namespace tv::test;

namespace {

// The rows come unsorted and Ан-2 comes twice, so a list of models over them has three entries, as
// the RecordCount() check in gestures() confirms. Row numbers in the scripts count in the sorted
// list: cell:1 is Ил-14, not the second row given here.
std::vector<RowSpec> ModelRows() {
    return {{"Ту-134", "СССР-65000"}, {"Ан-2", "СССР-07845"}, {"Ил-14", "СССР-41888"}, {"Ан-2", "СССР-1"}};
}

// Any text other than "R" or "M" gives the left button, so a misspelt letter in a script acts as a
// left click instead of failing.
Qt::MouseButton ButtonOf(const QString& s) {
    if (s == QLatin1String("R")) return Qt::RightButton;
    if (s == QLatin1String("M")) return Qt::MiddleButton;
    return Qt::LeftButton;
}

// A place of the grid by name: cell:N, ind:N (data row N), title, edge, edge+D (D pixels right
// of the title's right edge), corner, below (under the last row), right (of the last column).
QPoint PlaceOf(const TDBGrid* g, const QString& s, int viewportHeight) {
    // The places "cell" and "ind" need a number after the colon, because p[1] is read without a
    // check; the other names have p[0] alone.
    const QStringList p = s.split(QLatin1Char(':'));
    const QRect title = g->TitleRect(0);
    if (p[0] == QLatin1String("cell")) return g->CellRect(p[1].toInt(), 0).center();
    if (p[0] == QLatin1String("ind")) return g->CellRect(p[1].toInt(), -1).center();
    if (p[0] == QLatin1String("title")) return title.center();
    if (p[0] == QLatin1String("corner")) return g->TitleRect(-1).center();
    // Three pixels above the bottom of the viewport lie under the last row only while the rows do
    // not fill the height, so this place needs a short list.
    if (p[0] == QLatin1String("below")) return QPoint(title.center().x(), viewportHeight - 3);
    // The height is taken from data row 0, so the list must be open and have a record for this
    // place to lie beside a row.
    if (p[0] == QLatin1String("right")) return QPoint(g->ContentWidth() + 10, g->CellRect(0, 0).center().y());
    // mid(5) drops "edge+" and leaves D; for plain "edge" it is empty and toInt() gives 0.
    // QRect::right() is the last pixel inside the title, hence the + 1: "edge" is the first pixel
    // after it, and "edge+20" is title.right() + 21.
    if (p[0].startsWith(QLatin1String("edge"))) return QPoint(title.right() + 1 + p[0].mid(5).toInt(), title.center().y());
    // An unknown name gives QPoint(0, 0), which is a real point of the viewport, so a typing error
    // in a script shows up only through its results.
    return {};
}

}  // namespace

// Each test builds its own GridWindow, opens a list where it needs one, shows the window and sends
// events to the viewport or the view. The results are read back from the window object: the
// recorded runs of OnCellClick, the current row of the data set and the state of the editor. A new
// test must not expect anything to be left over from an earlier one.
class TestDbGridGestures : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QuietGrabWarnings(); }
    void gestures_data();
    void gestures();
    void cellClickGetsTheCurrentColumn();
    void closedListClickRunsHandlerOnBlankRow();
    void emptyListClickOpensEditorTitlePressRunsHandler();
    void cancelModeEndsPressAndSizing();
    void errorInCellClickLeavesGridSettled();
};

// Each row gives a script and the state it must end in. "clicks" has one entry for each run of
// OnCellClick, holding the model that was current at that moment, so it checks both the number of
// runs and their row.
void TestDbGridGestures::gestures_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("editor");
    // Models sorted: Ан-2 (0, current at start), Ил-14 (1), Ту-134 (2).
    const QStringList none;
    QTest::newRow("left click on another model") << "click L cell:1" << QStringList{"Ил-14"} << 1 << false;
    // The difference from the row above is only which row was current before the press: a click
    // that moves to a row runs the handler, while a click on the cell that is already current
    // opens the editor and runs nothing.
    QTest::newRow("left click on the current model") << "click L cell:0" << none << 0 << true;
    // The first click makes row 2 current and runs the handler, and the double click runs it
    // again, hence two equal entries and no editor.
    QTest::newRow("double click on another model") << "dclick L cell:2" << QStringList{"Ту-134", "Ту-134"} << 2 << false;
    // The first click already opens the editor over the cell, so the double click lands in the
    // editor and the grid runs no handler.
    QTest::newRow("double click on the current model") << "dclick L cell:0" << none << 0 << true;
    QTest::newRow("right click") << "click R cell:1" << none << 1 << false;
    QTest::newRow("middle click") << "click M cell:2" << none << 2 << false;
    // The right click has already made row 2 current without running anything, so the left click
    // counts as one on the current cell and opens the editor.
    QTest::newRow("left click after a right click") << "click R cell:2;click L cell:2" << none << 2 << true;
    QTest::newRow("indicator click") << "click L ind:2" << none << 2 << false;
    // The press chooses the row and the release only has to land on a cell: the handler runs with
    // Ил-14 from row 1, and row 2 under the release does not become current.
    QTest::newRow("release on another row")
        << "press L cell:1;move cell:2;release L cell:2" << QStringList{"Ил-14"} << 1 << false;
    QTest::newRow("release on the title") << "press L cell:1;move title;release L title" << none << 1 << false;
    QTest::newRow("release on the indicator") << "press L cell:2;release L ind:1" << none << 2 << false;
    QTest::newRow("release below the rows") << "press L cell:1;release L below" << none << 1 << false;
    QTest::newRow("release right of the columns") << "press L cell:1;release L right" << none << 1 << false;
    // A press on the edge starts sizing, so its release runs no handler even though it lands on a
    // cell; compare the next two rows.
    QTest::newRow("title edge drag") << "press L edge;move edge+20;release L cell:1" << none << 0 << false;
    // A press on the title does not move the current row, but the release on a cell still runs the
    // handler. It gets Ан-2, the row that was current all along, and not row 1 under the mouse.
    QTest::newRow("title press released on a cell")
        << "press L title;move cell:1;release L cell:1" << QStringList{"Ан-2"} << 0 << false;
    QTest::newRow("corner press released on a cell")
        << "press L corner;release L cell:1" << QStringList{"Ан-2"} << 0 << false;
    // From row 0 the keys go 0, 1, 2 and back to 1.
    QTest::newRow("keys") << "key Down;key Down;key Up" << none << 1 << false;
    QTest::newRow("ctrl+end") << "key Ctrl+End" << none << 2 << false;
    // An angle delta of -120 is one notch of an ordinary wheel towards the user; it moves the
    // current row by one instead of only scrolling the view.
    QTest::newRow("wheel") << "wheel -120" << none << 1 << false;
    QTest::newRow("scroll bar arrow") << "bar 1" << none << 1 << false;
    QTest::newRow("scroll bar thumb") << "thumb 2" << none << 2 << false;
}

// Runs a script step by step: ';' separates the steps and a blank separates the words of a step.
// Places are computed anew for each step, because an earlier one may have changed the layout. A
// step whose first word is unknown is passed over silently.
void TestDbGridGestures::gestures() {
    QFETCH(QString, script);
    GridWindow w(ModelRows(), {{"producer", "Модель"}});
    w.Open(ModelListQuery());
    QVERIFY(w.Show());
    QWidget* vp = w.Viewport();
    for (const QString& step : script.split(QLatin1Char(';'))) {
        const QStringList a = step.split(QLatin1Char(' '));
        const QString& what = a[0];
        if (what == QLatin1String("click")) QTest::mouseClick(vp, ButtonOf(a[1]), {}, PlaceOf(w.grid, a[2], vp->height()));
        else if (what == QLatin1String("dclick")) {
            // As a window system delivers it: press, release, then double click and release to
            // the widget under the point then (the editor, if the first press opened it).
            const QPoint p = PlaceOf(w.grid, a[2], vp->height());
            QTest::mouseClick(vp, ButtonOf(a[1]), {}, p);
            // childAt() gives null when no child lies at the point; then the viewport itself gets
            // the rest of the gesture.
            QWidget* under = vp->childAt(p) ? vp->childAt(p) : vp;
            // The point must be in the coordinates of the widget that receives the event, and an
            // editor does not start at the viewport's corner.
            const QPoint q = under->mapFrom(vp, p);
            QTest::mouseDClick(under, ButtonOf(a[1]), {}, q);
            QTest::mouseRelease(under, ButtonOf(a[1]), {}, q);
        } else if (what == QLatin1String("press"))
            QTest::mousePress(vp, ButtonOf(a[1]), {}, PlaceOf(w.grid, a[2], vp->height()));
        else if (what == QLatin1String("release"))
            QTest::mouseRelease(vp, ButtonOf(a[1]), {}, PlaceOf(w.grid, a[2], vp->height()));
        else if (what == QLatin1String("move")) QTest::mouseMove(vp, PlaceOf(w.grid, a[1], vp->height()));
        else if (what == QLatin1String("key")) {
            // QKeySequence splits a name such as "Ctrl+End" into the key and the modifiers that
            // keyClick() takes apart.
            const QKeySequence k(a[1]);
            QTest::keyClick(w.grid->View(), Qt::Key(k[0].key()), k[0].keyboardModifiers());
        } else if (what == QLatin1String("wheel")) {
            // The event is built by hand, so the local and the global position have to name the
            // same point, here the middle of row 0. Only the angle delta is filled in; the pixel
            // delta stays null.
            QWheelEvent e(w.grid->CellRect(0, 0).center(), vp->mapToGlobal(w.grid->CellRect(0, 0).center()), {},
                          QPoint(0, a[1].toInt()), Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(vp, &e);
        } else if (what == QLatin1String("bar")) {
            w.grid->View()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        } else if (what == QLatin1String("thumb")) {
            QScrollBar* bar = w.grid->View()->verticalScrollBar();
            // The position is set while the slider counts as held, as in a real drag: Qt then
            // emits sliderMoved, and letting go emits sliderReleased. Setting the value alone
            // would skip both signals.
            bar->setSliderDown(true);
            bar->setSliderPosition(a[1].toInt());
            bar->setSliderDown(false);
        }
    }
    QTEST(w.clicks, "clicks");
    QTEST(w.dataSet->CurrentRow(), "current");
    QTEST(w.grid->EditorOpen(), "editor");
    // These hold after every script, whatever it did: the grid still counts as focused, even with
    // its editor open, and no gesture has added or removed a record.
    QVERIFY(w.grid->Focused());
    QCOMPARE(w.dataSet->RecordCount(), 3);
    // The bar shows the number of the current row and not a scroll offset, so it must agree with
    // the data set after each way of moving.
    QCOMPARE(w.grid->View()->verticalScrollBar()->value(), w.dataSet->CurrentRow());
}

void TestDbGridGestures::cellClickGetsTheCurrentColumn() {
    GridWindow w(ModelRows(), {{"producer", "Модель"}});
    w.Open(ModelListQuery());
    QVERIFY(w.Show());
    // Row 1 is clicked because row 0 is current after opening, and a click there would open the
    // editor without running the handler.
    QTest::mouseClick(w.Viewport(), Qt::LeftButton, {}, w.grid->CellRect(1, 0).center());
    QCOMPARE(w.columnOfClick, w.grid->Columns().Items(0));
}

// A closed list shows one blank row; no editor opens on it and a click runs the handler.
void TestDbGridGestures::closedListClickRunsHandlerOnBlankRow() {
    GridWindow w(ModelRows(), {{"producer", "Модель"}});
    QVERIFY(w.Show());
    // Row -1 addresses the blank row, as there is no data row 0 to ask for.
    QTest::mouseClick(w.Viewport(), Qt::LeftButton, {}, w.grid->CellRect(-1, 0).center());
    QCOMPARE(w.clicks, QStringList{"<closed>"});
    QVERIFY(!w.grid->EditorOpen());
    // The second click lands below the blank row, where there is no cell, so the count stays at
    // one.
    QTest::mouseClick(w.Viewport(), Qt::LeftButton, {},
                      QPoint(w.grid->CellRect(-1, 0).center().x(), w.Viewport()->height() - 3));
    QCOMPARE(w.clicks.size(), 1);
}

// An empty list: the blank row is the current cell, so a click opens the editor; a press on
// the title released on the blank row runs the handler.
void TestDbGridGestures::emptyListClickOpensEditorTitlePressRunsHandler() {
    GridWindow w({}, {{"producer", "Модель"}});
    w.Open(ModelListQuery());
    QVERIFY(w.Show());
    const QPoint blank = w.grid->CellRect(-1, 0).center();
    QTest::mouseClick(w.Viewport(), Qt::LeftButton, {}, blank);
    QVERIFY(w.clicks.isEmpty());
    QVERIFY(w.grid->EditorOpen());
    // The editor is still open from the click before; the press on the title comes while it is.
    QTest::mousePress(w.Viewport(), Qt::LeftButton, {}, w.grid->TitleRect(0).center());
    QTest::mouseRelease(w.Viewport(), Qt::LeftButton, {}, blank);
    // The single entry comes from the title press, since the click that opened the editor was
    // checked to have run nothing.
    QCOMPARE(w.clicks.size(), 1);
}

// The cancel-mode event ends a press: its release runs nothing; sizing stops.
void TestDbGridGestures::cancelModeEndsPressAndSizing() {
    GridWindow w(ModelRows(), {{"producer", "Модель"}});
    w.Open(ModelListQuery());
    QVERIFY(w.Show());
    QWidget* vp = w.Viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, w.grid->CellRect(1, 0).center());
    // Checked before the cancel event, so that the null grabber after it shows a change and not a
    // grab that never happened.
    QCOMPARE(QWidget::mouseGrabber(), vp);
    QEvent cancel(kCancelModeEvent);
    QApplication::sendEvent(vp, &cancel);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    // Without the cancel event this press and release on row 1 would run the handler, as in the
    // first row of gestures_data().
    QTest::mouseRelease(vp, Qt::LeftButton, {}, w.grid->CellRect(1, 0).center());
    QVERIFY(w.clicks.isEmpty());

    const QRect title = w.grid->TitleRect(0);
    const int width = w.grid->Columns().Items(0)->Width();
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(title.right() + 1, title.center().y()));
    // Here the event goes to the view, while the first half sent it to the viewport; both ways
    // have to end what the mouse is doing.
    QApplication::sendEvent(w.grid->View(), &cancel);
    // Were sizing still on, this move would widen the column by 29 pixels, from title.right() + 1
    // to title.right() + 30.
    QTest::mouseMove(vp, QPoint(title.right() + 30, title.center().y()));
    QCOMPARE(w.grid->Columns().Items(0)->Width(), width);
}

// An error raised by OnCellClick leaves the grid settled: the mouse is released before it runs,
// and the error goes to the report without unwinding through Qt's dispatch.
void TestDbGridGestures::errorInCellClickLeavesGridSettled() {
    ReportProbe probe;
    GridWindow w(ModelRows(), {{"producer", "Модель"}});
    w.Open(ModelListQuery());
    QVERIFY(w.Show());
    // Starts as true, so a handler that never runs fails the check below just as one that runs
    // with the mouse still grabbed.
    bool grabbedDuringHandler = true;
    w.grid->SetOnCellClick([&](TObject*) {
        grabbedDuringHandler = QWidget::mouseGrabber() != nullptr;
        throw EDatabaseError(QStringLiteral("ADODataSet1: Field 'producer' not found"));
    });
    // In a Qt mouse event the buttons are those held after it: Left for the press, none for the
    // release.
    QMouseEvent press(QEvent::MouseButtonPress, w.grid->CellRect(1, 0).center(),
                      w.Viewport()->mapToGlobal(w.grid->CellRect(1, 0).center()), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w.Viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, w.grid->CellRect(1, 0).center(),
                        w.Viewport()->mapToGlobal(w.grid->CellRect(1, 0).center()), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(w.Viewport(), &release);
    QCOMPARE(probe.reports, QStringList{QStringLiteral("ADODataSet1: Field 'producer' not found")});
    QVERIFY(!grabbedDuringHandler);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    // The press had moved the current row before the handler threw, and the error does not take
    // the move back.
    QCOMPARE(w.dataSet->CurrentRow(), 1);
}

QTEST_MAIN(TestDbGridGestures)
#include "test_dbgrid_gestures.moc"
