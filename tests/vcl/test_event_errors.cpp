// What the controls' code raises while they handle an event goes to the installed error
// report and never unwinds through Qt's event dispatch: a failing click handler, a post the
// engine refuses (by a key, the wheel, the scroll bar), a text refused as the focus leaves.
// The application here is a plain QApplication, so an exception that left a widget's event
// handler would reach the test itself and fail it.

#include "core/Exception.h"
#include "support/GridWindowFixture.h"
#include "support/ReportProbe.h"
#include "vcl/StdCtrls.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>

using namespace tv;
using namespace tv::test;

namespace {

const std::vector<ColumnSpec> kColumns = {{"producer", "модель", 100}, {"reg", "рег.№", 80}, {"seats", "мест", 40}};

std::vector<RowSpec> TwoRows() {
    return {{"Ан-2", "СССР-1", "1", "СССР-1", "a", "первый"}, {"Ил-14", "СССР-2", "2", "СССР-2", "b", "второй"}};
}

}  // namespace

class TestEventErrors : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QuietGrabWarnings(); }

    void clickHandlerFailure() {
        ReportProbe probe;
        GridWindow w(TwoRows(), kColumns);
        auto* button = new TButton(&w.form);
        button->SetParent(&w.form);
        button->SetBounds(0, 210, 75, 22);
        button->SetOnClick([](TObject*) { throw Exception("Search failed"); });
        QVERIFY(w.Show());
        QTest::mouseClick(button->Widget(), Qt::LeftButton);
        QTest::keyClick(button->Widget(), Qt::Key_Space);
        QCOMPARE(probe.reports, (QStringList{"Search failed", "Search failed"}));
    }

    // Another process changed the row being edited: each way of moving off it tries the post,
    // which is refused; the report gets the engine's message and the row stays in editing.
    void refusedPost_data() {
        QTest::addColumn<QString>("move");
        QTest::newRow("Down") << "Down";
        QTest::newRow("wheel") << "wheel";
        QTest::newRow("scroll bar") << "bar";
        QTest::newRow("press on another row") << "press";
    }
    void refusedPost() {
        QFETCH(QString, move);
        ReportProbe probe;
        GridWindow w(TwoRows(), kColumns);
        w.Open(QStringLiteral("select * from items"));
        QVERIFY(w.Show());
        w.grid->SetSelectedIndex(1);
        QTest::keyClicks(w.grid->View(), QStringLiteral("Y"));
        QVERIFY(ExecSql(w.path, QStringLiteral("update items set reg = 'другой' where id = 1")));
        if (move == QLatin1String("Down")) {
            QTest::keyClick(w.grid->Editor(), Qt::Key_Down);
        } else if (move == QLatin1String("wheel")) {
            const QPoint at = w.grid->CellRect(0, 1).center();
            QWheelEvent wheel(at, w.Viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(w.Viewport(), &wheel);
        } else if (move == QLatin1String("bar")) {
            w.grid->View()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            QCoreApplication::sendPostedEvents(w.grid->View());
        } else {
            QTest::mouseClick(w.Viewport(), Qt::LeftButton, {}, w.grid->CellRect(1, 1).center());
        }
        QCOMPARE(probe.reports.size(), qsizetype(1));
        QVERIFY2(probe.reports[0].startsWith(QLatin1String("Row cannot be located for updating")),
                 qPrintable(probe.reports[0]));
        QCOMPARE(w.dataSet->CurrentRow(), 0);
        QCOMPARE(w.dataSet->State(), TDataSetState::dsEdit);
        QCOMPARE(w.CurrentText(QStringLiteral("reg")), QStringLiteral("Y"));
    }

    // A text the field refuses as the focus moves to another control: reported once the
    // focus change is over, and the focus is back in the editor.
    void refusedTextOnLeaving() {
        ReportProbe probe;
        GridWindow w(TwoRows(), kColumns);
        w.Open(QStringLiteral("select * from items"));
        auto* other = new QLineEdit(w.form.ClientWidget());
        other->setGeometry(0, 250, 100, 20);
        other->show();
        QVERIFY(w.Show());
        w.grid->SetSelectedIndex(2);
        QTest::keyClicks(w.grid->View(), QStringLiteral("-"));
        other->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(probe.reports, QStringList{"'-' is not a valid integer value for field 'seats'"});
        QCOMPARE(QApplication::focusWidget(), w.grid->Editor());
        QCOMPARE(w.grid->Editor()->text(), QStringLiteral("-"));
    }
};

QTEST_MAIN(TestEventErrors)
#include "test_event_errors.moc"
