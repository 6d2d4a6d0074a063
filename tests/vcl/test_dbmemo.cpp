// The memo over a data set: following the current row, starting a change, putting its text
// into the row, Esc, a missing field and the capacity limit, through the real widget.
#include "core/Exception.h"
#include "data/ADO.h"
#include "support/FakeEngine.h"
#include "vcl/DBCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>
#include <memory>

using namespace tv;
using namespace tv::test;

namespace {

// Catches what leaves an event handler, as the application object does.
QStringList gReports;
class CatchingApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* o, QEvent* e) override {
        try {
            return QApplication::notify(o, e);
        } catch (const Exception& x) {
            gReports << x.Message();
            return false;
        }
    }
};

ColumnInfo Column(const char* name, FieldKind kind) {
    ColumnInfo c;
    c.name = QString::fromLatin1(name);
    c.kind = kind;
    c.readOnly = kind == FieldKind::AutoInc;
    return c;
}

// A window with the memo and a search box to move the focus to, over the usual table.
struct Fixture {
    Fixture() {
        FillItems(*reg.engine);
        source = new TDataSource(&reg.owner);
        source->SetName(QStringLiteral("DataSource2"));
        source->SetDataSet(reg.dataSet);
        memo = new TDBMemo(&form);
        memo->SetName(QStringLiteral("DBMemo1"));
        memo->SetParent(&form);
        memo->SetBounds(0, 30, 300, 100);
        memo->SetDataField(QStringLiteral("comment"));
        memo->SetDataSource(source);
        edit = new TEdit(&form);
        edit->SetParent(&form);
        edit->SetBounds(0, 0, 100, 21);
        form.SetClientSize(400, 200);
        form.Widget()->show();
        active = QTest::qWaitForWindowActive(form.Widget());
    }
    bool active = false;
    QWidget* Memo() const { return memo->Widget(); }
    bool Editable() const { return memo->Memo()->textInteractionFlags() & Qt::TextEditable; }
    TDataSetState State() const { return reg.dataSet->State(); }
    void FocusMemo() {
        memo->Widget()->setFocus(Qt::MouseFocusReason);
        memo->Memo()->moveCursor(QTextCursor::Start);
    }

    struct Form : TForm {
        Form() : TForm(nullptr) {}
    } form;
    FakeRegister reg;
    TDataSource* source;
    TDBMemo* memo;
    TEdit* edit;
};

}  // namespace

class TestDBMemo : public QObject {
    Q_OBJECT

private slots:
    void init() { gReports.clear(); }

    void kindOfView() {
        Fixture f;
        QVERIFY(f.active);
        QPlainTextEdit* m = f.memo->Memo();
        QCOMPARE(m->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(m->tabChangesFocus());
        TPropValue vertical;
        vertical.kind = TPropValue::Kind::Ident;
        vertical.text = QStringLiteral("ssVertical");
        f.memo->SetProperty(QStringLiteral("ScrollBars"), vertical);
        QCOMPARE(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    void emptyAndReadOnlyWhileClosed() {
        Fixture f;
        QVERIFY(f.memo->Text().isEmpty());
        QVERIFY(!f.Editable());
        f.FocusMemo();
        QTest::keyClicks(f.Memo(), QStringLiteral("ab"));
        QTest::keyClick(f.Memo(), Qt::Key_Return);
        QVERIFY(f.memo->Text().isEmpty());
        QCOMPARE(f.State(), TDataSetState::dsInactive);
    }

    void followsTheCurrentRow() {
        Fixture f;
        f.reg.engine->rows[2][3] = QStringLiteral("line one\r\nline two\r\n\r\nlast\u00a0word");
        f.reg.dataSet->Open();
        QCOMPARE(f.memo->Text(), QStringLiteral("first"));
        QVERIFY(!f.Editable());
        f.reg.dataSet->Next();
        QCOMPARE(f.memo->Text(), QString());  // null
        f.reg.dataSet->Next();
        QCOMPARE(f.memo->Text(), QStringLiteral("line one\nline two\n\nlast\u00a0word"));
        QCOMPARE(f.memo->Memo()->document()->blockCount(), 4);
        f.reg.dataSet->Close();
        QVERIFY(f.memo->Text().isEmpty());
    }

    void editingKeysStartEditing_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("after");  // the memo's text afterwards, "" when unchanged
        QTest::newRow("letter") << int(Qt::Key_X) << 0 << "x"
                                << "xfirst";
        QTest::newRow("Cyrillic") << int(Qt::Key_unknown) << 0 << "ж"
                                  << "жfirst";
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << ""
                                << "irst";
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << ""
                               << "\nfirst";
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << ""
                                    << "\nfirst";
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << ""
                                << "Pfirst";
        QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << ""
                                      << "Pfirst";
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << ""
                                   << "first";
    }
    void editingKeysStartEditing() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QString, after);
        Fixture f;
        QApplication::clipboard()->setText(QStringLiteral("P"));
        f.reg.dataSet->Open();
        f.FocusMemo();
        QTest::sendKeyEvent(QTest::Click, f.Memo(), Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.State(), TDataSetState::dsEdit);
        QVERIFY(f.Editable());
        QCOMPARE(f.memo->Text(), after);
    }

    void typingIntoAnEmptyListStartsARow() {
        Fixture f;
        f.reg.engine->rows.clear();
        f.reg.engine->keys.clear();
        f.reg.dataSet->Open();
        QVERIFY(f.memo->Text().isEmpty());
        f.FocusMemo();
        QTest::keyClicks(f.Memo(), QStringLiteral("new"));
        QCOMPARE(f.State(), TDataSetState::dsInsert);
        QCOMPARE(f.memo->Text(), QStringLiteral("new"));
        f.reg.dataSet->Post();
        QCOMPARE(f.reg.engine->writes, QStringList({"insert 4: comment=new"}));
    }

    void menuCommandsStartEditing_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("after");
        QTest::newRow("paste") << "edit-paste"
                               << "Pfirst";
        QTest::newRow("cut") << "edit-cut"
                             << "";
    }
    void menuCommandsStartEditing() {
        QFETCH(QString, command);
        QFETCH(QString, after);
        Fixture f;
        QApplication::clipboard()->setText(QStringLiteral("P"));
        f.reg.dataSet->Open();
        f.FocusMemo();
        if (command == QLatin1String("edit-cut")) f.memo->Memo()->selectAll();
        bool found = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (a->objectName() == command && a->isEnabled()) {
                    found = true;
                    a->trigger();
                }
            menu->close();
        });
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), f.Memo()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(f.memo->Memo()->viewport(), &e);
        QVERIFY(found);
        QCOMPARE(f.State(), TDataSetState::dsEdit);
        QCOMPARE(f.memo->Text(), after);
    }

    void otherKeysDoNot_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Right") << int(Qt::Key_Right) << 0;
        QTest::newRow("End") << int(Qt::Key_End) << 0;
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier);
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0;
    }
    void otherKeysDoNot() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Fixture f;
        f.reg.dataSet->Open();
        f.FocusMemo();
        QTest::keyClick(f.Memo(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.State(), TDataSetState::dsBrowse);
        QCOMPARE(f.memo->Text(), QStringLiteral("first"));
    }

    void fieldThatCannotChangeKeepsItReadOnly() {
        Fixture f;
        f.reg.engine->canModify = false;
        f.reg.dataSet->Open();
        f.FocusMemo();
        QTest::keyClicks(f.Memo(), QStringLiteral("xy"));
        QTest::keyClick(f.Memo(), Qt::Key_Delete);
        QCOMPARE(f.State(), TDataSetState::dsBrowse);
        QCOMPARE(f.memo->Text(), QStringLiteral("first"));
        QVERIFY(!f.Editable());
        QVERIFY(gReports.isEmpty());
    }

    void textGoesIntoTheRowOnLeaving() {
        Fixture f;
        f.reg.dataSet->Open();
        f.FocusMemo();
        QTest::keyClicks(f.Memo(), QStringLiteral("new "));
        f.edit->Widget()->setFocus(Qt::TabFocusReason);
        QCOMPARE(f.reg.dataSet->FieldByName(QStringLiteral("comment"))->AsString(), QStringLiteral("new first"));
        QCOMPARE(f.State(), TDataSetState::dsEdit);
        QVERIFY(f.reg.engine->writes.isEmpty());
        f.reg.dataSet->Next();
        QCOMPARE(f.reg.engine->writes, QStringList({"update 1: comment=new first"}));
        QVERIFY(f.memo->Text().isEmpty());
    }

    void textGoesIntoTheRowBeforeAPost() {
        Fixture f;
        f.reg.engine->rows[0][3] = QStringLiteral("a\r\nb");
        f.reg.dataSet->Open();
        f.FocusMemo();
        f.memo->Memo()->moveCursor(QTextCursor::End);
        QTest::keyClick(f.Memo(), Qt::Key_Return);
        QTest::keyClicks(f.Memo(), QStringLiteral("c"));
        f.reg.dataSet->Post();
        // The field's own line breaks are kept.
        QCOMPARE(f.reg.engine->writes, QStringList({"update 1: comment=a\r\nb\r\nc"}));
        QCOMPARE(QApplication::focusWidget(), f.Memo());
    }

    // Only what the user changed is changed: every line break of the stored text stays as it
    // was, and a typed one takes the text's first form (CR LF when it has none).
    void untouchedLineBreaksStayAsStored_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("keys");  // typed at the end; "\n" is Enter, "<" Backspace
        QTest::addColumn<QString>("written");
        QTest::newRow("lone LF") << "a\nb"
                                 << "!"
                                 << "update 1: comment=a\nb!";
        QTest::newRow("lone CR") << "a\rb"
                                 << "!"
                                 << "update 1: comment=a\rb!";
        QTest::newRow("mixed") << "a\r\nb\nc\rd"
                               << "!"
                               << "update 1: comment=a\r\nb\nc\rd!";
        QTest::newRow("line separator") << "a\u2028b\u2029c"
                                        << "!"
                                        << "update 1: comment=a\u2028b\u2029c!";
        QTest::newRow("break at the end") << "a\n\r\n"
                                          << "!"
                                          << "update 1: comment=a\n\r\n!";
        QTest::newRow("Enter takes the first form") << "a\rb\r\nc"
                                                    << "\nd"
                                                    << "update 1: comment=a\rb\r\nc\rd";
        QTest::newRow("Enter without breaks") << "ab"
                                              << "\nc"
                                              << "update 1: comment=ab\r\nc";
        QTest::newRow("break removed") << "a\rb\n"
                                       << "<<"
                                       << "update 1: comment=a\r";
        QTest::newRow("typed and taken back") << "a\nb"
                                              << "x<"
                                              << "";
    }
    void untouchedLineBreaksStayAsStored() {
        QFETCH(QString, stored);
        QFETCH(QString, keys);
        QFETCH(QString, written);
        Fixture f;
        f.reg.engine->rows[0][3] = stored;
        f.reg.dataSet->Open();
        f.FocusMemo();
        f.memo->Memo()->moveCursor(QTextCursor::End);
        for (QChar k : keys) {
            if (k == u'\n') QTest::keyClick(f.Memo(), Qt::Key_Return);
            else if (k == u'<') QTest::keyClick(f.Memo(), Qt::Key_Backspace);
            else QTest::keyClicks(f.Memo(), QString(k));
        }
        f.edit->Widget()->setFocus(Qt::TabFocusReason);
        f.reg.dataSet->Next();
        QCOMPARE(f.reg.engine->writes.join(QLatin1Char('|')), written);
    }

    // A paragraph with a run of more than 1000 characters without a blank wraps anywhere (Qt's
    // word-boundary wrapping of such a run takes time growing with its square); ordinary
    // words wrap at word boundaries; typing that makes such a run switches too.
    void longRunWrapsAnywhere_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("mode");
        const QString words = QStringLiteral("борт налёт ").repeated(500);
        const QString run = QString(1001, QChar(u'ж'));
        QTest::newRow("words") << words << "" << int(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTest::newRow("long run") << words + run << "" << int(QTextOption::WrapAnywhere);
        QTest::newRow("run of the limit") << run.chopped(1) << "" << int(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTest::newRow("typed past the limit") << run.chopped(1) << "жж" << int(QTextOption::WrapAnywhere);
    }
    void longRunWrapsAnywhere() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(int, mode);
        Fixture f;
        f.reg.engine->rows[0][3] = stored;
        f.reg.dataSet->Open();
        f.FocusMemo();
        f.memo->Memo()->moveCursor(QTextCursor::End);
        for (QChar c : typed) QTest::sendKeyEvent(QTest::Click, f.Memo(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCOMPARE(f.memo->Text(), stored + typed);
        QCOMPARE(int(f.memo->Memo()->wordWrapMode()), mode);
    }

    void escShowsTheRowAgain() {
        Fixture f;
        f.reg.dataSet->Open();
        f.FocusMemo();
        QTest::keyClicks(f.Memo(), QStringLiteral("zz"));
        QTest::keyClick(f.Memo(), Qt::Key_Escape);
        QCOMPARE(f.memo->Text(), QStringLiteral("first"));
        QCOMPARE(f.State(), TDataSetState::dsEdit);
        f.edit->Widget()->setFocus(Qt::TabFocusReason);
        f.reg.dataSet->Next();
        QVERIFY(f.reg.engine->writes.isEmpty());
    }

    void failedConversionKeepsTheFocus() {
        Fixture f;
        f.reg.engine->columns = {Column("id", FieldKind::AutoInc), Column("comment", FieldKind::Smallint)};
        f.reg.engine->rows = {{qlonglong(1), qlonglong(5)}};
        f.reg.dataSet->Open();
        f.FocusMemo();
        f.memo->Memo()->moveCursor(QTextCursor::End);
        QTest::keyClicks(f.Memo(), QStringLiteral("x"));  // refused by the kind
        QCOMPARE(f.memo->Text(), QStringLiteral("5"));
        QTest::keyClicks(f.Memo(), QStringLiteral("00000"));
        QCOMPARE(f.memo->Text(), QStringLiteral("500000"));
        f.edit->Widget()->setFocus(Qt::TabFocusReason);
        QCOMPARE(gReports.size(), 1);
        QVERIFY2(gReports[0].contains(QStringLiteral("is not a valid value for field 'comment'")), qPrintable(gReports[0]));
        QCOMPARE(QApplication::focusWidget(), f.Memo());
        QCOMPARE(f.State(), TDataSetState::dsEdit);
    }

    void missingField() {
        Fixture f;
        f.reg.engine->columns = {Column("id", FieldKind::AutoInc), Column("reg", FieldKind::String)};
        f.reg.engine->rows = {{qlonglong(1), QStringLiteral("r")}};
        QCOMPARE(ErrorOf<EDatabaseError>([&] { f.reg.dataSet->Open(); }),
                 QStringLiteral("DBMemo1: Field 'comment' not found"));
        QVERIFY(f.reg.dataSet->Active());
        QVERIFY(f.memo->Text().isEmpty());
        QVERIFY(!f.Editable());
    }

    void textBeyondCapacity() {
        Fixture f;
        f.memo->SetCapacity(4);
        f.reg.dataSet->Open();
        QCOMPARE(f.memo->Text(), QStringLiteral("(Text exceeds memo capacity)"));
        f.FocusMemo();
        QTest::keyClicks(f.Memo(), QStringLiteral("x"));
        QCOMPARE(f.State(), TDataSetState::dsBrowse);
        f.reg.dataSet->Last();
        QCOMPARE(f.memo->Text(), QStringLiteral("(Text exceeds memo capacity)"));
        f.memo->SetCapacity(TDBMemo::kDefaultCapacity);
        f.reg.dataSet->First();
        QCOMPARE(f.memo->Text(), QStringLiteral("first"));
    }
};

int main(int argc, char** argv) {
    CatchingApp app(argc, argv);
    TestDBMemo t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_dbmemo.moc"
