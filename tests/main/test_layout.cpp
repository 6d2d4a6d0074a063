// The main window's layout through the real widgets: places and sizes, anchors, the window's
// own scroll bars, scaling for another resolution, fonts, stacking, first focus and the
// focus sequence.
#include "support/MainWindowFixture.h"
#include "support/RegisterFixture.h"
#include "main/Main.h"
#include "vcl/DBCtrls.h"
#include "vcl/DBGrids.h"
#include "vcl/FormReader.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

#include <QApplication>
#include <QFontInfo>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace tv;
using tv::test::HasFocus;

namespace {

// Runs the constructor and then Create(), and leaves the window hidden. Tests that check
// visibility or focus have to call Widget()->show() themselves. The caller owns the form, which is
// destroyed at the end of the test.
std::unique_ptr<TForm1> MakeForm() {
    auto form = std::make_unique<TForm1>(nullptr);
    form->Create();
    return form;
}

// The cast gives null when the component found is not a TControl. Callers use the result
// unchecked, so the name must be that of a control on the form.
TControl* Control(TForm& form, const QString& name) { return dynamic_cast<TControl*>(form.FindComponent(name)); }

// The widget's place on its parent, as "left,top,width,height".
QString WidgetRect(TControl* c) {
    const QRect r = c->Widget()->geometry();
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
// The control's own bounds, as its layout arithmetic left them. They can hold a negative width or
// height, and scrolling does not change them, whereas WidgetRect gives what Qt really placed.
QString BoundsText(TControl* c) {
    return QStringLiteral("%1,%2,%3,%4").arg(c->Left()).arg(c->Top()).arg(c->Width()).arg(c->Height());
}

// A control that keeps Tab for itself, as a grid does.
class TTabTaker : public TWinControl {
public:
    class TakerWidget : public QWidget {
    public:
        int tabs = 0;
        // Tab has to be caught here, before QWidget::event, because that is where Qt turns Tab
        // into a focus change. Returning true marks the key as handled, so the focus stays. Both
        // key codes are counted since Shift+Tab may arrive as Backtab.
        bool event(QEvent* e) override {
            if (e->type() == QEvent::KeyPress) {
                auto* k = static_cast<QKeyEvent*>(e);
                if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                    ++tabs;
                    return true;
                }
            }
            return QWidget::event(e);
        }
    };
    explicit TTabTaker(TComponent* owner) : TWinControl(owner, new TakerWidget) {
        // A plain QWidget takes no focus by default. StrongFocus lets it be focused by Tab and by
        // a click.
        Widget()->setFocusPolicy(Qt::StrongFocus);
    }
};

// An empty form for ReadForm to fill from text, so that a test can lay out controls of its own
// instead of the main window's.
class TestForm : public TForm {
public:
    TestForm() : TForm(nullptr) {}
};

}  // namespace

// Qt Test runs each private slot as a test, fed by the slot of the same name with _data where
// there is one. The tests share the register directory, the process's current directory and the
// registered class, all set up by initTestCase; each test builds its own form.
class TestLayout : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        // A failed check in initTestCase makes Qt Test skip the remaining tests, so none of them
        // runs without its register.
        QVERIFY(dir_.isValid());
        tv::test::MakeRegister(dir_.path(), {{"Ан-2", "СССР-01", "1", "СССР-01", "a", "first\r\nsecond"},
                                             {"Ил-14", "СССР-02", "2", "СССР-02", "b", QVariant()}});
        // The window is created with no path given to it, so the register's directory must be
        // current before the first MakeForm().
        QVERIFY(QDir::setCurrent(dir_.path()));
        // ReadForm meets this class only as a name in the form text, so
        // tabStaysInAControlThatWantsIt depends on this registration.
        RegisterClass(QStringLiteral("TTabTaker"), [](TComponent* o) -> TComponent* { return new TTabTaker(o); });
    }

    void window() {
        auto form = MakeForm();
        QCOMPARE(form->Widget()->windowTitle(), QStringLiteral("Talvorent"));
        QCOMPARE(form->Widget()->pos(), QPoint(157, 169));
        QCOMPARE(form->Widget()->size(), QSize(1064, 613));
        QCOMPARE(form->ClientSize(), QSize(1064, 613));
        // Width and Height are the outer size, with a frame of 8 by 27 counted in: 1064 + 8 = 1072
        // and 613 + 27 = 640. The Qt widget itself has just the inner size.
        QCOMPARE(form->Width(), 1072);
        QCOMPARE(form->Height(), 640);
        QCOMPARE(form->Widget()->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
        QVERIFY(!form->Widget()->isVisible());
    }

    void fonts() {
        auto form = MakeForm();
        const QFont f = form->Font();
        // QFont::family() returns the name asked for, while QFontInfo tells which font was really
        // matched. Both are checked, as the pixel figures below hold for the substitute.
        QCOMPARE(f.family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(QFontInfo(f).family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(f.pixelSize(), 11);
        // This 13 is the text height the design coordinates belong to; otherResolution() scales by
        // the new text height over 13.
        QCOMPARE(QFontMetrics(f).height(), 13);
        QCOMPARE(QFontMetrics(form->Edit1->Widget()->font()).height(), 13);
        const QFont memo = form->DBMemo1->Widget()->font();
        QCOMPARE(memo.family(), QStringLiteral("Verdana"));
        QCOMPARE(QFontInfo(memo).family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(memo.pixelSize(), 11);
    }

    void geometry_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QStringList>("rects");  // DBGrid1, DBGrid2, DBMemo1, GroupBox1, Edit1, Button1
        QTest::addColumn<bool>("vbar");
        QTest::addColumn<bool>("hbar");
        // The group box and its two children keep these bounds in every row, as they do not follow
        // the window's right or bottom edge. Edit1 and Button1 are measured from the group box,
        // not from the window.
        const QString fixed[] = {"0,0,260,44", "5,15,168,21", "178,15,75,22"};
        // The order must match the names array in geometry(), which pairs rectangles and controls
        // by index.
        auto rows = [&](QString g1, QString g2, QString m) { return QStringList{g1, g2, m, fixed[0], fixed[1], fixed[2]}; };
        QTest::newRow("design") << 1064 << 613 << rows("-1,46,261,552", "262,-1,800,377", "262,379,799,233") << false
                                << false;
        // The extra height goes to DBGrid1 (552 to 652) and DBMemo1 (233 to 333). DBGrid2 stays
        // 377 high, so the memo's top stays at 379.
        QTest::newRow("100 taller") << 1064 << 713 << rows("-1,46,261,652", "262,-1,800,377", "262,379,799,333") << false
                                    << false;
        QTest::newRow("100 wider") << 1164 << 613 << rows("-1,46,261,552", "262,-1,900,377", "262,379,899,233") << false
                                   << false;
        QTest::newRow("2 lower, no bar") << 1064 << 611 << rows("-1,46,261,550", "262,-1,800,377", "262,379,799,231")
                                         << false << false;
        // Bounds go negative rather than stopping at zero: DBGrid2 gets 800 + 260 - 1064 = -4.
        // Keeping the true figure lets the control regain its exact size when the window grows
        // again.
        QTest::newRow("260 wide, no bar") << 260 << 613 << rows("-1,46,261,552", "262,-1,-4,377", "262,379,-5,233") << false
                                          << false;
        // DBGrid1 gets 552 + 61 - 613 = 0 and the memo 233 + 61 - 613 = -319. The vertical bar
        // also narrows the client area, so the widths are 800 + 136 = 936 and 799 + 136 = 935,
        // less the bar.
        QTest::newRow("grid1 no height") << 1200 << 61 << rows("-1,46,261,0", "262,-1,936-E,377", "262,379,935-E,-319")
                                         << true << false;
        QTest::newRow("grid2 no width") << 264 << 613 << rows("-1,46,261,552", "262,-1,0,377", "262,379,-1,233") << false
                                        << false;
    }
    void geometry() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QStringList, rects);
        QFETCH(bool, vbar);
        QFETCH(bool, hbar);
        auto form = MakeForm();
        // The bar's thickness depends on the Qt style in use, so it is read from the bar and not
        // written into the expected values.
        const int ext = form->VertScrollBar()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        form->SetClientSize(width, height);
        // isVisible() is false for any child of a hidden window, so the bars can be checked only
        // once the form is shown.
        form->Widget()->show();
        QCOMPARE(form->VertScrollBar()->isVisible(), vbar);
        QCOMPARE(form->HorzScrollBar()->isVisible(), hbar);
        const char* names[] = {"DBGrid1", "DBGrid2", "DBMemo1", "GroupBox1", "Edit1", "Button1"};
        for (int i = 0; i < 6; ++i) {
            TControl* c = Control(*form, QLatin1String(names[i]));
            QString expected = rects[i];
            // "N-E": N less the scroll bar's extent.
            const QStringList parts = expected.split(QLatin1Char(','));
            QStringList fixedParts;
            // With a bar 16 thick, "936-E" becomes "920". Plain negative numbers such as "-319" do
            // not end in "-E" and pass through unchanged.
            for (const QString& p : parts)
                fixedParts << (p.endsWith(QLatin1String("-E")) ? QString::number(p.chopped(2).toInt() - ext) : p);
            expected = fixedParts.join(QLatin1Char(','));
            QCOMPARE(BoundsText(c), expected);
            // The widget shows nothing where the arithmetic gives no size.
            QStringList shown = fixedParts;
            // Only the sizes are raised to zero; a negative left or top, such as DBGrid1's -1, is
            // a real position and stays.
            shown[2] = QString::number(std::max(0, shown[2].toInt()));
            shown[3] = QString::number(std::max(0, shown[3].toInt()));
            QCOMPARE(WidgetRect(c), shown.join(QLatin1Char(',')));
        }
        // The label does not follow the bottom edge. It ends at 598 + 13 = 611, which is the
        // height below which the vertical bar appears.
        QCOMPARE(form->Label1->Top(), 598);
        QCOMPARE(form->Label1->Left(), 0);
        QCOMPARE(form->Label1->Height(), 13);
    }

    void scrollBarThresholds_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("vbar");
        QTest::addColumn<bool>("hbar");
        // 611 is the label's bottom edge, so the content still fits exactly; one pixel less brings
        // the bar.
        QTest::newRow("611 high") << 1064 << 611 << false << false;
        QTest::newRow("610 high") << 1064 << 610 << true << false;
        // 260 is the right edge of both GroupBox1 (0 + 260) and DBGrid1 (-1 + 261). DBGrid2 and
        // DBMemo1 reach further right in the design but shrink with the window, so they do not
        // count towards the scrolled width.
        QTest::newRow("260 wide") << 260 << 613 << false << false;
        // The height of 640 leaves 29 pixels beyond the 611 needed, room enough for the horizontal
        // bar. In the next row 613 leaves just 2, so the horizontal bar forces the vertical one.
        QTest::newRow("259 wide") << 259 << 640 << false << true;
        QTest::newRow("259 wide, the bar brings the other") << 259 << 613 << true << true;
        QTest::newRow("both") << 200 << 300 << true << true;
    }
    void scrollBarThresholds() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, vbar);
        QFETCH(bool, hbar);
        auto form = MakeForm();
        form->SetClientSize(width, height);
        form->Widget()->show();
        const int ext = form->VertScrollBar()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        QCOMPARE(form->VertScrollBar()->isVisible(), vbar);
        QCOMPARE(form->HorzScrollBar()->isVisible(), hbar);
        // A bar takes its room from the client area, and the anchored controls follow.
        const QSize client(width - (vbar ? ext : 0), height - (hbar ? ext : 0));
        QCOMPARE(form->ClientSize(), client);
        // For the row "both" with a bar 16 thick, the client area is 184 by 284. DBGrid1 is then
        // 552 + 284 - 613 = 223 high, and the bars' maxima are 611 - 284 = 327 and 260 - 184 = 76.
        QCOMPARE(form->DBGrid1->Height(), 552 + client.height() - 613);
        QCOMPARE(form->DBMemo1->Width(), 799 + client.width() - 1064);
        if (vbar) QCOMPARE(form->VertScrollBar()->maximum(), 611 - client.height());
        if (hbar) QCOMPARE(form->HorzScrollBar()->maximum(), 260 - client.width());
    }

    void scrollingMovesEveryControl() {
        auto form = MakeForm();
        form->SetClientSize(200, 300);
        form->Widget()->show();
        // Both values lie within the bars' ranges, at least 311 and 60 at this window size, so
        // neither is cut down and the offsets below are exact.
        form->VertScrollBar()->setValue(100);
        form->HorzScrollBar()->setValue(30);
        for (const char* n : {"Label1", "DBGrid1", "DBGrid2", "GroupBox1", "DBMemo1"}) {
            TControl* c = Control(*form, QLatin1String(n));
            // Left and Top stay in unscrolled coordinates; the scroll offset is taken off only
            // when the widget is placed.
            QCOMPARE(c->Widget()->pos(), QPoint(c->Left() - 30, c->Top() - 100));
        }
        // Edit1 is placed inside the group box, which is what moves.
        QCOMPARE(form->Edit1->Widget()->pos(), QPoint(5, 15));
        // Once everything fits, the bars go and the offset must return to zero, or the controls
        // would stay shifted with no bar to bring them back.
        form->SetClientSize(1064, 613);
        QVERIFY(!form->VertScrollBar()->isVisible());
        QCOMPARE(form->DBGrid1->Widget()->pos(), QPoint(-1, 46));
    }

    void controlMovedOnPurposeKeepsItsNewDistances() {
        auto form = MakeForm();
        form->SetClientSize(1164, 613);
        // The new bounds end at 1000 and 612, which is 164 from the right edge and 1 from the
        // bottom. At 1064 by 713 that gives a width of 1064 - 164 - 300 = 600 and a height of 713
        // - 1 - 379 = 333.
        form->DBMemo1->SetBounds(300, 379, 700, 233);
        form->SetClientSize(1064, 713);
        QCOMPARE(BoundsText(form->DBMemo1), QStringLiteral("300,379,600,333"));
    }

    void labelBeneathTheGrid() {
        auto form = MakeForm();
        // At the design height DBGrid1 ends at 598, just where the label begins. With 100 more it
        // reaches 698 and covers the label, so the stacking order matters.
        form->SetClientSize(1064, 713);
        // Qt keeps sibling widgets in stacking order, the lowest first, so a smaller index means
        // further beneath.
        const QObjectList stack = form->ClientWidget()->children();
        const qsizetype label = stack.indexOf(form->Label1->Widget());
        // indexOf gives -1 for a widget that is not there, which would pass every comparison
        // below.
        QVERIFY(label >= 0);
        for (const char* n : {"DBGrid1", "DBGrid2", "GroupBox1", "DBMemo1"})
            QVERIFY(label < stack.indexOf(Control(*form, QLatin1String(n))->Widget()));
        QVERIFY(form->DBGrid1->BoundsRect().contains(form->Label1->BoundsRect()));
        QVERIFY(form->Label1->Widget()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The credit text fits in the left column, so it does not widen the scrolled area.
        QVERIFY(form->Label1->Left() + form->Label1->Width() <= 260);
    }

    void otherResolution_data() {
        QTest::addColumn<int>("dpi");
        QTest::newRow("96") << 96;
        QTest::newRow("120") << 120;
        QTest::newRow("144") << 144;
        QTest::newRow("192") << 192;
    }
    void otherResolution() {
        QFETCH(int, dpi);
        auto form = MakeForm();
        form->ScaleForResolution(dpi);
        const int height = dpi == 96 ? 11 : int(std::lround(11.0 * dpi / 96));
        QCOMPARE(form->Font().pixelSize(), height);
        const int t = QFontMetrics(form->Font()).height();
        // Lengths scale by the ratio of real text heights, not by dpi / 96, because font heights
        // come in whole pixels and do not grow in exact proportion.
        auto scale = [&](int v) { return int(std::lround(double(v) * t / 13)); };
        // Edges are scaled and the size is their difference, so that edges which met in the design
        // still meet. With a text height of 16, the memo's edges 262 and 1061 become 322 and 1306,
        // a width of 984, while scaling 799 alone would give 983.
        auto expect = [&](int l, int tp, int w, int h) {
            return QStringLiteral("%1,%2,%3,%4")
                .arg(scale(l))
                .arg(scale(tp))
                .arg(scale(l + w) - scale(l))
                .arg(scale(tp + h) - scale(tp));
        };
        QCOMPARE(BoundsText(form->DBGrid1), expect(-1, 46, 261, 552));
        QCOMPARE(BoundsText(form->DBMemo1), expect(262, 379, 799, 233));
        // The search box's height follows its font: the text height and 8 of border.
        const QStringList edit = expect(5, 15, 168, 21).split(QLatin1Char(','));
        QCOMPARE(BoundsText(form->Edit1),
                 QStringList({edit[0], edit[1], edit[2], QString::number(t + 8)}).join(QLatin1Char(',')));
        // The label keeps its scaled corner; its size is that of its text in the new font.
        const QFontMetrics labelFont(form->Label1->Font());
        QCOMPARE(BoundsText(form->Label1), QStringLiteral("%1,%2,%3,%4")
                                               .arg(scale(0))
                                               .arg(scale(598))
                                               .arg(labelFont.horizontalAdvance(form->Label1->Caption()))
                                               .arg(labelFont.height()));
        // The memo has a font of its own, whose size goes through whole points, and each rounding
        // step counts. At 96 dpi, 11 pixels are 8.25 points, rounded to 8; back in pixels that is
        // 10.67, rounded to 11.
        const int points = int(std::lround(11 * 72.0 / dpi));
        QCOMPARE(form->DBMemo1->Font().pixelSize(), int(std::lround(std::lround(double(points) * t / 13) * dpi / 72.0)));
        // The window's inner area is scaled with the controls: every control stays inside it,
        // at the scaled distances from its edges, and no scroll bar is needed.
        QCOMPARE(form->ClientSize(), QSize(scale(1064), scale(613)));
        // The form is never shown in this test, so isVisible() would be false whatever the layout
        // did. isVisibleTo() tells whether the bar would appear with the window.
        QVERIFY(!form->VertScrollBar()->isVisibleTo(form->Widget()));
        QVERIFY(!form->HorzScrollBar()->isVisibleTo(form->Widget()));
        for (const char* n : {"DBGrid1", "DBGrid2", "GroupBox1", "DBMemo1", "Label1"}) {
            const QRect r = Control(*form, QLatin1String(n))->BoundsRect();
            QVERIFY2(r.right() < form->ClientWidth() && r.bottom() < form->ClientHeight(), n);
        }
        // QRect::right() is the last pixel inside the rectangle, hence the further 1. The design
        // distance is 1064 - 1061 = 3.
        QCOMPARE(form->ClientWidth() - form->DBMemo1->BoundsRect().right() - 1, scale(1064) - scale(1061));
        // The titles follow the grids' font; stored column widths stay as stored.
        QCOMPARE(form->DBGrid2->TitleFont().pixelSize(), form->DBGrid2->Font().pixelSize());
        QCOMPARE(form->DBGrid2->TitleHeight(), QFontMetrics(form->Font()).height() + 4);
        QCOMPARE(form->DBGrid2->Columns().Items(0)->Width(), 161);
        // The anchors keep the scaled distances.
        const QRect memo = form->DBMemo1->BoundsRect();
        // The 100 pixels are added after scaling and reach the memo unscaled: the anchors hold
        // distances in current pixels.
        form->SetClientSize(form->ClientWidth() + 100, form->ClientHeight() + 100);
        QCOMPARE(form->DBMemo1->Width(), memo.width() + 100);
        QCOMPARE(form->DBMemo1->Height(), memo.height() + 100);
    }

    void firstFocusAndSequence() {
        auto form = MakeForm();
        form->Widget()->show();
        // Qt gives keyboard focus only within an active window, so the focus checks have to wait
        // for activation.
        QVERIFY(QTest::qWaitForWindowActive(form->Widget()));
        QVERIFY(HasFocus(form->DBGrid1));
        std::vector<TControl*> seq = form->FocusSequence();
        QStringList names;
        for (TControl* c : seq) names << c->Name();
        // Edit1 and Button1 stand where their group box comes in the order; the group box itself
        // is not a stop.
        QCOMPARE(names, QStringList({"DBGrid1", "DBGrid2", "Edit1", "Button1", "DBMemo1"}));

        // Tab forward from the search box round to the model grid, Shift+Tab back.
        form->Edit1->Widget()->setFocus(Qt::MouseFocusReason);
        const char* forward[] = {"Button1", "DBMemo1", "DBGrid1"};
        for (const char* n : forward) {
            // The key goes to whichever widget has the focus now, so each step starts where the
            // last one ended. Both walks finish at the first grid they reach.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(HasFocus(Control(*form, QLatin1String(n))), n);
        }
        form->DBMemo1->Widget()->setFocus(Qt::MouseFocusReason);
        const char* back[] = {"Button1", "Edit1", "DBGrid2"};
        for (const char* n : back) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
            QVERIFY2(HasFocus(Control(*form, QLatin1String(n))), n);
        }
        // The memo lets Tab through without inserting anything.
        QVERIFY(form->DBMemo1->Text().isEmpty());
    }

    void tabStaysInAControlThatWantsIt() {
        TestForm form;
        ReadForm(&form,
                 QStringLiteral("object F: TestForm\n  Width = 300\n  Height = 200\n"
                                "  object T: TTabTaker\n    Left = 0\n    Top = 0\n    Width = 50\n    Height = 50\n"
                                "    TabOrder = 0\n  end\n"
                                "  object E: TEdit\n    Left = 0\n    Top = 60\n    Width = 50\n    Height = 21\n"
                                "    TabOrder = 1\n  end\nend\n"),
                 form);
        form.Widget()->show();
        QVERIFY(QTest::qWaitForWindowActive(form.Widget()));
        auto* taker =
            static_cast<TTabTaker::TakerWidget*>(static_cast<TControl*>(form.FindComponent(QStringLiteral("T")))->Widget());
        // The control with TabOrder 0 has the focus when the window opens, so no click is needed
        // before the keys are sent.
        QCOMPARE(QApplication::focusWidget(), taker);
        QTest::keyClick(taker, Qt::Key_Tab);
        QTest::keyClick(taker, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), taker);
        // The count shows that both keys reached the control; an unmoved focus alone would also
        // result if they had been lost.
        QCOMPARE(taker->tabs, 2);
        // Width and Height in the form text are outer sizes too, so the same 8 by 27 frame comes
        // off.
        QCOMPARE(form.ClientSize(), QSize(300 - 8, 200 - 27));
    }
};

// Supplies main() with a QApplication, which must exist before any widget is created.
QTEST_MAIN(TestLayout)
#include "test_layout.moc"
