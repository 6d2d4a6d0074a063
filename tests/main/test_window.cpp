// The main window as a user meets it, through the real window under the application object:
// the keyboard focus (first focus, Tab and Shift+Tab, the search box's selection, the focus
// after an error report), the window's own scrolling by wheel and by focus, and the texts
// the task bar shows.
#include "app/Application.h"
#include "data/ADO.h"
#include "main/Main.h"
#include "support/MainWindowFixture.h"
#include "vcl/DBCtrls.h"
#include "vcl/DBGrids.h"
#include "vcl/StdCtrls.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

using namespace tv;
using namespace tv::test;

namespace {

const std::vector<RowSpec> kRows = {
    {"Ан-2", "СССР-07845", "1G185-14", "СССР-07845, RA-07845", "эксплуатируется", "a"},
    {"Ил-14", "СССР-41800", "146000", "СССР-41800", "музей", "b"},
};

QString FocusName(TForm1* form) {
    for (TControl* c : form->FocusSequence())
        if (HasFocus(c)) return c->Name();
    return QStringLiteral("<none>");
}

void Tab(bool back = false) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    QCoreApplication::processEvents();
}

// A wheel turn of one notch (up when `notches` is positive) delivered to `w` at `pos`.
void Wheel(QWidget* w, QPoint pos, int notches, Qt::Orientation o = Qt::Vertical) {
    const QPoint angle = o == Qt::Vertical ? QPoint(0, 120 * notches) : QPoint(120 * notches, 0);
    QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void firstFocusIsTheModelGrid() {
        MainWindow w(kRows);
        QCOMPARE(FocusName(w.form), QStringLiteral("DBGrid1"));
    }

    // Shift+Tab goes back from the search box and the button; a grid keeps Tab for its cells.
    void shiftTabFromTheSearchBox_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("edit to item grid") << "Edit1"
                                           << "DBGrid2";
        QTest::newRow("button to edit") << "Button1"
                                        << "Edit1";
        QTest::newRow("memo to button") << "DBMemo1"
                                        << "Button1";
    }
    void shiftTabFromTheSearchBox() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        MainWindow w(kRows);
        auto* c = dynamic_cast<TControl*>(w.form->FindComponent(from));
        QTest::mouseClick(c->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(FocusName(w.form), from);
        Tab(true);
        QCOMPARE(FocusName(w.form), to);
    }

    void tabAlongTheSequence() {
        MainWindow w(kRows);
        QTest::mouseClick(w.form->Edit1->LineEdit(), Qt::LeftButton);
        Tab();
        QCOMPARE(FocusName(w.form), QStringLiteral("Button1"));
        Tab();
        QCOMPARE(FocusName(w.form), QStringLiteral("DBMemo1"));
        Tab();
        QCOMPARE(FocusName(w.form), QStringLiteral("DBGrid1"));
    }

    // Reaching the search box from the keyboard selects its whole text, also when part of it
    // was selected when the focus left; a click places the cursor and selects nothing.
    void searchBoxSelectsAllFromTheKeyboard() {
        MainWindow w(kRows);
        QLineEdit* edit = w.form->Edit1->LineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClicks(edit, "RA-07845");
        edit->setSelection(1, 2);
        Tab();      // to the button
        Tab(true);  // back to the box
        QVERIFY(edit->hasFocus());
        QCOMPARE(edit->selectedText(), QStringLiteral("RA-07845"));
        Tab();
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(3, edit->height() / 2));
        QVERIFY(edit->hasFocus());
        QCOMPARE(edit->selectedText(), QString());
        QCOMPARE(edit->cursorPosition(), 0);
    }

    // A failing search reports its error; when the report closes the focus is back on the
    // button that started it.
    void focusReturnsAfterAnErrorReport_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("click") << false;
        QTest::newRow("space") << true;
    }
    void focusReturnsAfterAnErrorReport() {
        QFETCH(bool, byKey);
        MainWindow w({}, false);
        QCOMPARE(w.boxes.texts.size(), 2);
        w.boxes.Clear();
        QPushButton* button = w.form->Button1->Button();
        if (byKey) {
            QTest::mouseClick(w.form->Edit1->LineEdit(), Qt::LeftButton);
            Tab();
            QVERIFY(button->hasFocus());
            QTest::keyClick(button, Qt::Key_Space);
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QCoreApplication::processEvents();
        QCOMPARE(w.boxes.texts.size(), 1);
        QCOMPARE(w.boxes.captions, QStringList{Application->Title()});
        QTRY_VERIFY(w.form->Widget()->isActiveWindow());
        QVERIFY(button->hasFocus());
        QCOMPARE(FocusName(w.form), QStringLiteral("Button1"));
    }

    // A wheel over the window's own area scrolls it while it shows its scroll bar; over a
    // grid or the memo it is theirs, also when they cannot scroll any further.
    void wheelScrollsTheWindow_data() {
        QTest::addColumn<QString>("over");
        QTest::addColumn<int>("notches");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("gap between the columns, down") << "gap" << -1 << true;
        QTest::newRow("gap, up at the top") << "gap" << 1 << false;
        QTest::newRow("label") << "label" << -1 << true;
        QTest::newRow("search box, passed on") << "Edit1" << -1 << true;
        QTest::newRow("button, passed on") << "Button1" << -1 << true;
        QTest::newRow("model grid") << "DBGrid1" << -1 << false;
        QTest::newRow("item grid") << "DBGrid2" << -1 << false;
        QTest::newRow("memo") << "DBMemo1" << -1 << false;
    }
    void wheelScrollsTheWindow() {
        QFETCH(QString, over);
        QFETCH(int, notches);
        QFETCH(bool, scrolls);
        MainWindow w(kRows);
        w.form->SetClientSize(1064, 560);
        QScrollBar* bar = w.form->VertScrollBar();
        QVERIFY(bar->isVisible());
        QWidget* client = w.form->ClientWidget();
        QPoint at(261, 200);  // between DBGrid1 (to 260) and DBGrid2 (from 262)
        if (over == "label") at = QPoint(5, w.form->Label1->Top() + 5);
        if (auto* c = dynamic_cast<TControl*>(w.form->FindComponent(over))) at = c->Widget()->mapTo(client, QPoint(5, 5));
        // Delivered to the client area as the turn arrives there, directly or passed on.
        Wheel(client, at, notches);
        QCOMPARE(bar->value() > 0, scrolls);
        if (scrolls) QCOMPARE(w.form->DBGrid2->Widget()->y(), -1 - bar->value());
    }

    // A sideways turn scrolls by the horizontal bar; an upright one finds no vertical bar.
    void wheelSideways() {
        MainWindow w(kRows);
        w.form->SetClientSize(200, 640);
        QScrollBar* hbar = w.form->HorzScrollBar();
        QVERIFY(hbar->isVisible());
        QVERIFY(!w.form->VertScrollBar()->isVisible());
        const QPoint at(180, 5);  // the group box's frame, above the button
        Wheel(w.form->ClientWidget(), at, -1);
        QCOMPARE(hbar->value(), 0);
        Wheel(w.form->ClientWidget(), at, -1, Qt::Horizontal);
        QVERIFY(hbar->value() > 0);
        QCOMPARE(w.form->GroupBox1->Widget()->x(), -hbar->value());
    }

    void wheelWithoutScrollBarDoesNothing() {
        MainWindow w(kRows);
        QVERIFY(!w.form->VertScrollBar()->isVisible());
        Wheel(w.form->ClientWidget(), QPoint(261, 200), -3);
        QCOMPARE(w.form->VertScrollBar()->value(), 0);
        QCOMPARE(w.form->DBGrid2->Widget()->pos(), QPoint(262, -1));
    }

    // Tab and Shift+Tab to a control outside the visible part of the scrolled window scroll
    // it into view; one already in view leaves the scroll position alone.
    void tabScrollsTheFocusIntoView_data() {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QPoint>("scroll");  // horizontal, vertical
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("back");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QPoint>("after");
        QTest::newRow("memo up to the button")
            << QSize(1064, 400) << QPoint(0, 211) << "DBMemo1" << true << "Button1" << QPoint(0, 15);
        QTest::newRow("memo on to the model grid")
            << QSize(1064, 400) << QPoint(0, 211) << "DBMemo1" << false << "DBGrid1" << QPoint(0, 46);
        QTest::newRow("button back to the box, in view")
            << QSize(1064, 400) << QPoint(0, 10) << "Button1" << true << "Edit1" << QPoint(0, 10);
        QTest::newRow("button back to the box, left of view")
            << QSize(200, 640) << QPoint(60, 0) << "Button1" << true << "Edit1" << QPoint(5, 0);
    }
    void tabScrollsTheFocusIntoView() {
        QFETCH(QSize, client);
        QFETCH(QPoint, scroll);
        QFETCH(QString, from);
        QFETCH(bool, back);
        QFETCH(QString, to);
        QFETCH(QPoint, after);
        MainWindow w(kRows);
        w.form->SetClientSize(client.width(), client.height());
        w.form->HorzScrollBar()->setValue(scroll.x());
        w.form->VertScrollBar()->setValue(scroll.y());
        QCOMPARE(QPoint(w.form->HorzScrollBar()->value(), w.form->VertScrollBar()->value()), scroll);
        auto* c = dynamic_cast<TControl*>(w.form->FindComponent(from));
        c->Widget()->setFocus(Qt::MouseFocusReason);
        Tab(back);
        QCOMPARE(FocusName(w.form), to);
        QCOMPARE(QPoint(w.form->HorzScrollBar()->value(), w.form->VertScrollBar()->value()), after);
    }

    // The task bar shows the application title; the window's caption stays its own.
    // (Runs the loop once, so it comes last.)
    void zz_taskBarShowsTheTitle() {
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        BoxRecorder boxes;
        TForm1* form = nullptr;
        Application->CreateForm(form);
        QCOMPARE(boxes.texts.size(), 2);  // no register here
        QString iconText, caption, appName;
        QTimer::singleShot(0, [&] {
            iconText = form->Widget()->windowIconText();
            caption = form->Widget()->windowTitle();
            appName = QCoreApplication::applicationName();
            form->Widget()->close();
        });
        Application->Run();
        QDir::setCurrent(old);
        QCOMPARE(iconText, Application->Title());
        QCOMPARE(appName, Application->Title());  // the window class on X11
        QCOMPARE(caption, QStringLiteral("Talvorent"));
        QCOMPARE(Application->Title(), QStringLiteral("test_window"));
    }
};

int main(int argc, char** argv) {
    TestWindow t;
    return RunUnderApplication(argc, argv, &t);
}

#include "test_window.moc"
