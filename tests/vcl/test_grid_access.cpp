// A grid as assistive technology and the keyboard meet it, through the real widgets: the table
// Qt's accessibility sees (titles, rows, cell texts, the current cell), the events it sends on
// moves, scrolling, reloads and edits, the in-place editor's name, the copy keys, Ctrl+Tab out
// of the grid, Ctrl+Enter running the cell click, an input method's first event, and titles
// that do not fit.
#include "support/CopyKeys.h"
#include "support/GridWindowFixture.h"
#include "vcl/StdCtrls.h"
#include "vcl/GridAccessible.h"

#include <QAccessible>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollBar>

using namespace tv;
using namespace tv::test;

namespace {

const std::vector<ColumnSpec> kColumns = {{"producer", "модель", 100}, {"reg", "рег.№", 80}, {"state", "состояние", 90}};

std::vector<RowSpec> Rows(int n) {
    std::vector<RowSpec> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({QStringLiteral("Ан-%1").arg(i + 1), QStringLiteral("СССР-%1").arg(i + 1), QString::number(i),
                        QString(), QStringLiteral("state %1").arg(i + 1)});
    return rows;
}

// What the grid sends, as "Type row,column" for a cell, "Type table" for the grid itself,
// "ModelReset" and "DataChanged row" for table changes, "Focus editor" for the editor.
QStringList gEvents;
QWidget* gView = nullptr;

void Record(QAccessibleEvent* e) {
    if (e->object() != gView && !qobject_cast<QLineEdit*>(e->object())) return;
    if (qobject_cast<QLineEdit*>(e->object())) {
        if (e->type() == QAccessible::Focus) gEvents << QStringLiteral("Focus editor");
        return;
    }
    if (e->type() == QAccessible::TableModelChanged) {
        auto* m = static_cast<QAccessibleTableModelChangeEvent*>(e);
        if (m->modelChangeType() == QAccessibleTableModelChangeEvent::ModelReset) gEvents << QStringLiteral("ModelReset");
        else gEvents << QStringLiteral("DataChanged %1").arg(m->firstRow());
        return;
    }
    static const QHash<int, QString> names = {{QAccessible::Focus, "Focus"},
                                              {QAccessible::SelectionAdd, "SelectionAdd"},
                                              {QAccessible::SelectionRemove, "SelectionRemove"},
                                              {QAccessible::NameChanged, "NameChanged"}};
    if (!names.contains(e->type())) return;
    if (e->child() < 0) {
        gEvents << names[e->type()] + QStringLiteral(" table");
        return;
    }
    QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(gView)->child(e->child());
    QAccessibleTableCellInterface* c = cell ? cell->tableCellInterface() : nullptr;
    gEvents << QStringLiteral("%1 %2,%3").arg(names[e->type()]).arg(c ? c->rowIndex() : -9).arg(c ? c->columnIndex() : -9);
}

struct AccessWindow : GridWindow {
    explicit AccessWindow(int rows = 3) : GridWindow(Rows(rows), kColumns, {400, 150}) {
        gView = grid->View();
        SetGridAccessObserver(Record);
    }
    ~AccessWindow() {
        SetGridAccessObserver(nullptr);
        gView = nullptr;
        gEvents.clear();
    }
    QAccessibleInterface* Table() const { return QAccessible::queryAccessibleInterface(grid->View()); }
    QAccessibleTableInterface* T() const { return Table()->tableInterface(); }
    QString CellText(int row, int column) const { return T()->cellAt(row, column)->text(QAccessible::Name); }
    QWidget* Target() const { return QApplication::focusWidget() ? QApplication::focusWidget() : grid->View(); }
    // A key, and the events it queued.
    void Key(Qt::Key k, Qt::KeyboardModifiers m = {}) {
        QTest::keyClick(Target(), k, m);
        QCoreApplication::processEvents();
    }
    // The current cell as the table reports it, "row,column", and whether it is focused.
    QString Current() const {
        const QList<QAccessibleInterface*> cells = T()->selectedCells();
        if (cells.size() != 1) return QStringLiteral("none");
        QAccessibleTableCellInterface* c = cells[0]->tableCellInterface();
        return QStringLiteral("%1,%2%3")
            .arg(c->rowIndex())
            .arg(c->columnIndex())
            .arg(cells[0]->state().focused ? " focused" : "");
    }
};

}  // namespace

class TestGridAccess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QuietGrabWarnings(); }

    void tableTree() {
        AccessWindow w(3);
        QAccessibleInterface* table = w.Table();
        QVERIFY(table && w.T());
        QCOMPARE(table->role(), QAccessible::Table);
        // Closed: the titles and no rows.
        QCOMPARE(w.T()->rowCount(), 0);
        QCOMPARE(w.T()->columnCount(), 3);
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("модель, рег.№, состояние"));
        QCOMPARE(table->child(2)->role(), QAccessible::ColumnHeader);
        QCOMPARE(table->child(2)->text(QAccessible::Name), QStringLiteral("состояние"));

        w.Open(QStringLiteral("select * from items order by id"));
        QVERIFY(w.Show());
        QCOMPARE(w.T()->rowCount(), 3);
        QCOMPARE(table->childCount(), 4 * 3);
        QCOMPARE(w.CellText(0, 0), QStringLiteral("Ан-1"));
        QCOMPARE(w.CellText(2, 1), QStringLiteral("СССР-3"));
        QCOMPARE(w.CellText(1, 2), QStringLiteral("state 2"));
        QAccessibleInterface* cell = w.T()->cellAt(2, 1);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(table->indexOfChild(cell), 3 * 3 + 1);
        QCOMPARE(table->child(3 * 3 + 1), cell);
        QCOMPARE(cell->parent(), table);
        QCOMPARE(cell->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name), QStringLiteral("рег.№"));
        QVERIFY(cell->state().editable);
        QVERIFY(!cell->rect().isEmpty());
        QCOMPARE(table->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
        QVERIFY(!w.T()->cellAt(3, 0));
        // The current cell is the selected one, and focused while the grid has the focus.
        QCOMPARE(w.Current(), QStringLiteral("0,0 focused"));
        QCOMPARE(table->focusChild(), w.T()->cellAt(0, 0));
        w.Key(Qt::Key_Down);
        w.Key(Qt::Key_Right);
        QCOMPARE(w.Current(), QStringLiteral("1,1 focused"));

        // A label naming the grid names the table.
        TLabel label(&w.form);
        label.SetParent(&w.form);
        label.SetCaption(QStringLiteral("&Борта"));
        label.SetFocusControl(w.grid);
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Борта"));
    }

    void aMillionRowsAskNothingOfEveryRow() {
        // Only the cells asked for are made: a large row count costs nothing up front.
        AccessWindow w(1);
        w.Open(
            QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000) "
                           "select i as producer, i as reg, i as state from n"));
        QCOMPARE(w.T()->rowCount(), 200000);
        QCOMPARE(w.CellText(199999, 1), QStringLiteral("200000"));
    }

    void eventsOfMoves_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("down") << "down" << QStringList{"SelectionRemove 0,0", "SelectionAdd 1,0", "Focus 1,0"};
        QTest::newRow("right") << "right" << QStringList{"SelectionRemove 0,0", "SelectionAdd 0,1", "Focus 0,1"};
        QTest::newRow("scroll bar") << "scroll" << QStringList{"SelectionRemove 0,0", "SelectionAdd 1,0", "Focus 1,0"};
        QTest::newRow("reload") << "reload" << QStringList{"ModelReset", "SelectionAdd 0,0", "Focus 0,0"};
        QTest::newRow("editor opens") << "f2" << QStringList{};
    }
    void eventsOfMoves() {
        QFETCH(QString, action);
        QFETCH(QStringList, expected);
        AccessWindow w(20);
        w.Open(QStringLiteral("select * from items order by id"));
        QVERIFY(w.Show());
        QVERIFY(w.Table());
        QCoreApplication::processEvents();
        gEvents.clear();
        if (action == "down") w.Key(Qt::Key_Down);
        else if (action == "right") w.Key(Qt::Key_Right);
        else if (action == "scroll")
            w.grid->View()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else if (action == "reload") w.Open(QStringLiteral("select * from items order by id desc"));
        else if (action == "f2") w.Key(Qt::Key_F2);
        QCoreApplication::processEvents();
        gEvents.removeAll(QStringLiteral("Focus table"));
        QCOMPARE(gEvents, expected);
        if (action == "reload") QCOMPARE(w.CellText(0, 0), QStringLiteral("Ан-20"));
        // The open editor has the focus: the table says so, and its cell is no longer focused.
        if (action == "f2") QCOMPARE(w.Table()->focusChild(), QAccessible::queryAccessibleInterface(w.grid->Editor()));
        if (action == "f2") QCOMPARE(w.Current(), QStringLiteral("0,0"));
    }

    void editorAndEdits() {
        AccessWindow w(3);
        w.Open(QStringLiteral("select * from items order by id"));
        QVERIFY(w.Show());
        QVERIFY(w.Table());
        w.Key(Qt::Key_Down);
        w.Key(Qt::Key_Right);
        w.Key(Qt::Key_F2);
        QVERIFY(w.grid->EditorOpen());
        // The editor is announced as the cell's: its column, its table and its row.
        QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(w.grid->Editor());
        QCOMPARE(editor->text(QAccessible::Name), QStringLiteral("рег.№"));
        QCOMPARE(editor->text(QAccessible::Description), QStringLiteral("модель, рег.№, состояние, строка 2 из 3"));
        QCOMPARE(w.Table()->focusChild(), editor);
        QCOMPARE(w.Current(), QStringLiteral("1,1"));
        gEvents.clear();
        QTest::keyClicks(w.grid->Editor(), QStringLiteral("X"));
        w.Key(Qt::Key_Return);
        QVERIFY(!w.grid->EditorOpen());
        // The value went into the row: the table says so and the cell reads the new text.
        QVERIFY2(gEvents.contains(QStringLiteral("DataChanged 1")), qPrintable(gEvents.join(';')));
        QVERIFY(gEvents.contains(QStringLiteral("NameChanged 1,1")));
        QVERIFY(gEvents.contains(QStringLiteral("Focus 1,1")));
        QCOMPARE(w.CellText(1, 1), QStringLiteral("СССР-2X"));
        // An appended row is a change of the rows.
        gEvents.clear();
        w.Key(Qt::Key_Down);
        w.Key(Qt::Key_Down);
        QCOMPARE(w.T()->rowCount(), 4);
        QVERIFY2(gEvents.contains(QStringLiteral("ModelReset")), qPrintable(gEvents.join(';')));
    }

    void copyKeys_data() { AddCopyKeyRows(); }
    void copyKeys() {
        QFETCH(int, key);
        AccessWindow w(3);
        w.Open(QStringLiteral("select * from items order by id"));
        QVERIFY(w.Show());
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        w.Key(Qt::Key_Down);
        w.Key(Qt::Key_End);
        w.Key(Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("state 2"));
        QVERIFY(!w.grid->EditorOpen());
        QCOMPARE(w.dataSet->State(), TDataSetState::dsBrowse);
        // In the open editor the key copies the editor's selection, all of it once opened.
        w.Key(Qt::Key_Up);
        w.Key(Qt::Key_Return);
        w.Key(Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("state 1"));
        // Ctrl+Insert is not Insert: no row was inserted.
        QCOMPARE(w.dataSet->RecordCount(), 3);
    }

    void ctrlTabLeavesTheGrid() {
        AccessWindow w(3);
        w.Open(QStringLiteral("select * from items order by id"));
        auto* before = new QLineEdit(w.form.ClientWidget());
        auto* after = new QLineEdit(w.form.ClientWidget());
        QWidget::setTabOrder(before, w.grid->View());
        QWidget::setTabOrder(w.grid->View(), after);
        QVERIFY(w.Show());
        // Tab still moves between the cells.
        w.Key(Qt::Key_Tab);
        QCOMPARE(w.grid->SelectedIndex(), 1);
        QVERIFY(w.grid->Focused());
        w.Key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), after);
        w.grid->View()->setFocus(Qt::OtherFocusReason);
        w.Key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), before);
        // From the open editor, its text going into the row first.
        w.grid->View()->setFocus(Qt::OtherFocusReason);
        w.Key(Qt::Key_F2);
        QTest::keyClicks(w.grid->Editor(), QStringLiteral("Y"));
        w.Key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), after);
        QVERIFY(!w.grid->EditorOpen());
        QCOMPARE(w.CurrentText(QStringLiteral("reg")), QStringLiteral("СССР-1Y"));
    }

    void ctrlEnterRunsTheCellClick() {
        AccessWindow w(3);
        w.Open(QStringLiteral("select * from items order by id"));
        QVERIFY(w.Show());
        w.Key(Qt::Key_Down);
        w.Key(Qt::Key_Down);
        QVERIFY(w.clicks.isEmpty());
        w.Key(Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(w.clicks, QStringList{"Ан-3"});
        QCOMPARE(w.columnOfClick, w.grid->SelectedColumn());
        QVERIFY(!w.grid->EditorOpen());
        // The keypad's Enter too; from the open editor, whose text goes into the row first.
        w.Key(Qt::Key_Up);
        w.Key(Qt::Key_F2);
        QTest::keyClicks(w.grid->Editor(), QStringLiteral("Z"));
        w.Key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(w.clicks, (QStringList{"Ан-3", "Ан-2Z"}));
        QVERIFY(!w.grid->EditorOpen());
        // A grid without a cell click takes Ctrl+Enter as Enter.
        w.grid->SetOnCellClick({});
        w.Key(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(w.grid->EditorOpen());
    }

    // A composing input method ("zhuk" through a transliteration) from a closed editor: the
    // first event is the input method's, not a key, and opens the editor.
    void inputMethodFromTheFirstKey() {
        AccessWindow w(3);
        w.Open(QStringLiteral("select * from items order by id"));
        QVERIFY(w.Show());
        QWidget* view = w.grid->View();
        QVERIFY(view->testAttribute(Qt::WA_InputMethodEnabled));
        QVERIFY(view->inputMethodQuery(Qt::ImEnabled).toBool());
        QCOMPARE(view->inputMethodQuery(Qt::ImCursorRectangle).toRect().size(), w.grid->CellRect(0, 0).size());
        const auto send = [&](const QString& preedit, const QString& commit) {
            QInputMethodEvent e(preedit, {});
            e.setCommitString(commit);
            QApplication::sendEvent(QApplication::focusWidget(), &e);
        };
        send(QStringLiteral("z"), QString());
        QVERIFY(w.grid->EditorOpen());
        QCOMPARE(QApplication::focusWidget(), w.grid->Editor());
        send(QStringLiteral("zh"), QString());
        send(QStringLiteral("u"), QStringLiteral("ж"));
        send(QStringLiteral("k"), QStringLiteral("у"));
        send(QString(), QStringLiteral("к"));
        QCOMPARE(w.grid->Editor()->text(), QStringLiteral("жук"));
        w.Key(Qt::Key_Return);
        QCOMPARE(w.CurrentText(QStringLiteral("producer")), QStringLiteral("жук"));
    }

    void titlesThatDoNotFitEndInAnEllipsis() {
        // Painted with the whole title, the title cell looks as painted with the elided one.
        const QString title = QStringLiteral("история регистраций");
        auto paint = [](const QString& caption) {
            GridWindow w(Rows(1), {{"producer", caption, 60}}, {200, 60});
            w.form.Widget()->show();
            return w.Viewport()->grab(w.grid->TitleRect(0)).toImage();
        };
        GridWindow probe(Rows(1), {{"producer", title, 60}}, {200, 60});
        const QString elided = QFontMetrics(probe.grid->TitleFont()).elidedText(title, Qt::ElideRight, 60 - 4);
        QVERIFY(elided.endsWith(QChar(0x2026)));
        QCOMPARE(paint(title), paint(elided));
        QVERIFY(paint(title) != paint(title.left(elided.size() - 1)));
    }
};

QTEST_MAIN(TestGridAccess)
#include "test_grid_access.moc"
