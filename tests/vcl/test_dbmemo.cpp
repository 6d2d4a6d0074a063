// The memo over a data set: following the current row, starting a change, putting its text
// into the row, Esc, a missing field and the capacity limit, through the real widget.
#include "core/Exception.h"
#include "data/ADO.h"
#include "support/FakeEngine.h"
#include "vcl/DBCtrls.h"
#include "vcl/Forms.h"
#include "vcl/MemoPieces.h"
#include "vcl/StdCtrls.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>
#include <memory>

using namespace tv;
using namespace tv::test;

namespace {

// Catches what leaves an event handler, as the application object does.
QStringList gReports;
// Stands in for QApplication in main, so that an exception thrown while an event is handled is
// recorded in gReports instead of ending the program. Tests read the list afterwards to see
// whether a key or a focus change was refused with a message.
class CatchingApp : public QApplication {
public:
    using QApplication::QApplication;
    // Qt sends events through this virtual function, including the focus events that setFocus
    // causes. Catching here keeps a tv::Exception from unwinding through Qt's own code. Other
    // exception types pass on.
    bool notify(QObject* o, QEvent* e) override {
        try {
            return QApplication::notify(o, e);
        } catch (const Exception& x) {
            // The event counts as not handled. The caller of setFocus or keyClick simply carries
            // on, so a test must look at gReports to learn that something was thrown.
            gReports << x.Message();
            return false;
        }
    }
};

ColumnInfo Column(const char* name, FieldKind kind) {
    ColumnInfo c;
    c.name = QString::fromLatin1(name);
    c.kind = kind;
    // An AutoInc column is the only kind marked read-only here; a Smallint or String column can be
    // written.
    c.readOnly = kind == FieldKind::AutoInc;
    return c;
}

// A window with the memo and a search box to move the focus to, over the usual table.
struct Fixture {
    // Builds the form and the register but leaves the data set closed. A test can therefore change
    // the engine's rows, columns or canModify first and then call Open, which is when the memo
    // gets its text.
    Fixture() {
        FillItems(*reg.engine);
        source = new TDataSource(&reg.owner);
        source->SetName(QStringLiteral("DataSource2"));
        source->SetDataSet(reg.dataSet);
        memo = new TDBMemo(&form);
        memo->SetName(QStringLiteral("DBMemo1"));
        memo->SetParent(&form);
        memo->SetBounds(0, 30, 300, 100);
        // The field is named while the data set is closed, so whether "comment" exists is first
        // found out on Open; missingField depends on this.
        memo->SetDataField(QStringLiteral("comment"));
        memo->SetDataSource(source);
        edit = new TEdit(&form);
        edit->SetParent(&form);
        edit->SetBounds(0, 0, 100, 21);
        form.SetClientSize(400, 200);
        form.Widget()->show();
        // Keyboard focus belongs to the active window, so the wait comes before a test moves the
        // focus or compares QApplication::focusWidget(). The result is kept, not checked here,
        // because QVERIFY in a constructor could not end the test; kindOfView checks it.
        active = QTest::qWaitForWindowActive(form.Widget());
    }
    bool active = false;
    QWidget* Memo() const { return memo->Widget(); }
    // Reads the flag from the real text widget, so it tells what the user can do at this moment,
    // apart from the state of the data set.
    bool Editable() const { return memo->Memo()->textInteractionFlags() & Qt::TextEditable; }
    TDataSetState State() const { return reg.dataSet->State(); }
    // Puts the caret before the first character, so typing "x" over the row "first" gives
    // "xfirst". Tests that need the end of the text move the caret after calling this.
    void FocusMemo() {
        memo->Widget()->setFocus(Qt::MouseFocusReason);
        memo->Memo()->moveCursor(QTextCursor::Start);
    }
    // Opens the list with `comment` in its first row and focuses the memo; the position where
    // the memo's second block starts.
    int OpenOn(const QString& comment) {
        // Index 3 is the "comment" column of the usual table. The value has to be in place before
        // Open, which loads the row into the memo.
        reg.engine->rows[0][3] = comment;
        reg.dataSet->Open();
        FocusMemo();
        // With a single block there is no block number 1, and the position of an invalid block is
        // 0. Callers that need a paragraph in pieces can tell the two cases apart by that.
        return memo->Memo()->document()->findBlockByNumber(1).position();
    }

    // Declared before reg, so it is built first and destroyed last: the register and its data set
    // go away while the memo on the form still exists.
    struct Form : TForm {
        Form() : TForm(nullptr) {}
    } form;
    FakeRegister reg;
    // These three are not deleted by the fixture. The source is created with reg.owner as its
    // owner, the memo and the edit with the form, and both owners live as long as the fixture.
    TDataSource* source;
    TDBMemo* memo;
    TEdit* edit;
};

// A paragraph of `chars` characters of words, without line breaks.
QString Words(qsizetype chars) { return QStringLiteral("борт налёт часов ").repeated(chars / 17 + 1).left(chars); }

// Presses `keys` in `w`: "\n" Enter, "<" Backspace, ">" Delete, "U" undo, "R" redo, "S"
// Shift+Right, "P" paste, others typed.
void Press(QWidget* w, const QString& keys) {
    // The capital letters S, P, U and R and the signs < and > are taken as commands and cannot be
    // typed through this function. Keys go one at a time, so each passes through the memo's key
    // handling separately, as it would from a keyboard.
    for (QChar k : keys) {
        if (k == u'\n') QTest::keyClick(w, Qt::Key_Return);
        else if (k == u'S') QTest::keyClick(w, Qt::Key_Right, Qt::ShiftModifier);
        else if (k == u'P') QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
        else if (k == u'<') QTest::keyClick(w, Qt::Key_Backspace);
        else if (k == u'>') QTest::keyClick(w, Qt::Key_Delete);
        else if (k == u'U') QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
        else if (k == u'R') QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        else QTest::keyClicks(w, QString(k));
    }
}

// The caret at document position `at`.
void PutCaret(QPlainTextEdit* m, int at) {
    // textCursor() returns a copy, so moving it has no effect until setTextCursor hands it back.
    // setPosition also drops any selection, since it moves the anchor along.
    QTextCursor c = m->textCursor();
    c.setPosition(at);
    m->setTextCursor(c);
}

// Whether no block of `doc` holds more than `most` characters.
bool BlocksAtMost(const QTextDocument* doc, int most) {
    // QTextBlock::length() counts the block's separator as well: a block holding "abc" has length
    // 4, hence the 1 taken off before comparing.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.length() - 1 > most) return false;
    return true;
}

}  // namespace

// Each slot builds its own Fixture, so rows, focus and undo history do not carry over from one
// test to the next. The clipboard and gReports are shared by the whole process: tests that paste
// set the clipboard themselves, and init empties the reports.
class TestDBMemo : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before each of its data rows, so a
    // count such as gReports.size() == 1 covers one run only.
    void init() { gReports.clear(); }

    void kindOfView() {
        Fixture f;
        QVERIFY(f.active);
        QPlainTextEdit* m = f.memo->Memo();
        QCOMPARE(m->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Tab has to leave the memo rather than be typed into it, since leaving is what puts the
        // text into the row.
        QVERIFY(m->tabChangesFocus());
        TPropValue vertical;
        vertical.kind = TPropValue::Kind::Ident;
        vertical.text = QStringLiteral("ssVertical");
        // Sets the scroll bars by property name with an identifier as value. The default is not
        // checked for the vertical bar, only that "ssVertical" makes it permanent.
        f.memo->SetProperty(QStringLiteral("ScrollBars"), vertical);
        QCOMPARE(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    // With no open data set there is no row to change: typed keys must neither appear in the memo
    // nor open or edit anything, so the state stays dsInactive.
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
        // The no-break space is there on purpose: QPlainTextEdit::toPlainText() would return it as
        // an ordinary space, and the memo's text must keep it or an edit would alter the stored
        // value.
        f.reg.engine->rows[2][3] = QStringLiteral("line one\r\nline two\r\n\r\nlast\u00a0word");
        f.reg.dataSet->Open();
        QCOMPARE(f.memo->Text(), QStringLiteral("first"));
        // Browsing a field that can be changed: the memo is editable, the row not yet edited.
        QVERIFY(f.Editable());
        // Being editable and being edited are separate: the widget accepts keys while the row is
        // still only browsed, and the first changing key moves the data set to dsEdit.
        QCOMPARE(f.State(), TDataSetState::dsBrowse);
        f.reg.dataSet->Next();
        QCOMPARE(f.memo->Text(), QString());  // null
        f.reg.dataSet->Next();
        QCOMPARE(f.memo->Text(), QStringLiteral("line one\nline two\n\nlast\u00a0word"));
        // One block for each line, the empty third one included, and CR LF makes one break, not
        // two.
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
        // No Qt key code stands for this letter, so the event carries only its text. The memo has
        // to recognise typing by the text of the event, not by the key.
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
        // The caret is at the start, so nothing is there to delete and the text stays "first". The
        // row still goes into dsEdit: the key alone starts the change, whether or not the text
        // ends up different.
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
        // sendKeyEvent takes the text separately from the key code, which the Cyrillic row needs;
        // the keyClick functions work the text out from an ASCII key.
        QTest::sendKeyEvent(QTest::Click, f.Memo(), Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.State(), TDataSetState::dsEdit);
        QVERIFY(f.Editable());
        QCOMPARE(f.memo->Text(), after);
    }

    // Keys are cleared together with the rows so that the engine holds an empty list. The first
    // typed letter must then start a new row (dsInsert) instead of editing one, and must not be
    // lost while doing so.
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
        // The text was still only in the memo, which never lost the focus, so Post has to collect
        // it first. The new row gets the key 4, and only the field that was filled is written.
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
        // Cut is enabled only with a selection. With everything selected the text afterwards is
        // "", while paste goes in at the caret and gives "Pfirst".
        if (command == QLatin1String("edit-cut")) f.memo->Memo()->selectAll();
        bool found = false;
        // Queued before the event is sent, because the menu holds up sendEvent in an event loop of
        // its own until it closes. The timer fires inside that loop, which is why `found` can be
        // checked straight after sendEvent.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            // The command is found by the object name Qt gives its standard actions, so translated
            // captions do not matter. It must also be enabled although the row is only being
            // browsed.
            for (QAction* a : menu->actions())
                if (a->objectName() == command && a->isEnabled()) {
                    found = true;
                    a->trigger();
                }
            // Ends the menu's event loop; with the menu left open, the sendEvent call below would
            // not return.
            menu->close();
        });
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), f.Memo()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(f.memo->Memo()->viewport(), &e);
        QVERIFY(found);
        QCOMPARE(f.State(), TDataSetState::dsEdit);
        QCOMPARE(f.memo->Text(), after);
    }

    // Moving the caret, copying, selecting and Esc change no text, so they must leave the row in
    // dsBrowse. Otherwise just reading a memo would put its row into editing.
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

    // canModify is turned off before Open. The keys are then ignored quietly: the text and state
    // stay as they were, and no exception reaches gReports.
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
        // Moving the focus delivers the focus-out event at once, so the field already holds the
        // new text on the next line. Nothing has gone to the engine yet; that happens when Next
        // leaves the edited row.
        f.edit->Widget()->setFocus(Qt::TabFocusReason);
        QCOMPARE(f.reg.dataSet->FieldByName(QStringLiteral("comment"))->AsString(), QStringLiteral("new first"));
        QCOMPARE(f.State(), TDataSetState::dsEdit);
        QVERIFY(f.reg.engine->writes.isEmpty());
        f.reg.dataSet->Next();
        QCOMPARE(f.reg.engine->writes, QStringList({"update 1: comment=new first"}));
        // The second row's comment is null, so an empty memo shows that it moved on with the row
        // and did not keep the text just written.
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
        // Posts with the focus still in the memo, so the text has to reach the field without a
        // focus change. The memo must keep the focus afterwards too, letting the user type on.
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
        // A lone CR is a line break of its own. Written back as LF or CR LF it would change a part
        // of the text the user never touched.
        QTest::newRow("lone CR") << "a\rb"
                                 << "!"
                                 << "update 1: comment=a\rb!";
        QTest::newRow("mixed") << "a\r\nb\nc\rd"
                               << "!"
                               << "update 1: comment=a\r\nb\nc\rd!";
        QTest::newRow("line separator") << "a\u2028b\u2029c"
                                        << "!"
                                        << "update 1: comment=a\u2028b\u2029c!";
        // A text ending in breaks has an empty last line. "!" goes onto that line, after both
        // breaks, and each break keeps its own form.
        QTest::newRow("break at the end") << "a\n\r\n"
                                          << "!"
                                          << "update 1: comment=a\n\r\n!";
        // The first break in the stored text is CR, so Enter adds CR, although the break nearest
        // to the caret is CR LF.
        QTest::newRow("Enter takes the first form") << "a\rb\r\nc"
                                                    << "\nd"
                                                    << "update 1: comment=a\rb\r\nc\rd";
        QTest::newRow("Enter without breaks") << "ab"
                                              << "\nc"
                                              << "update 1: comment=ab\r\nc";
        // The first Backspace takes the final LF and the second takes "b", leaving "a\r". The
        // remaining break must still be matched with its stored CR, not with the LF that was
        // removed.
        QTest::newRow("break removed") << "a\rb\n"
                                       << "<<"
                                       << "update 1: comment=a\r";
        // The text ends up equal to the stored one, so nothing may be written, even though the row
        // went into dsEdit. An empty list of writes joins to "", which is what this row expects.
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
        // 11 characters repeated 500 times give 5500, far over 1000, but the longest run between
        // blanks is 5. So it is the run that counts, not the length of the paragraph.
        const QString words = QStringLiteral("борт налёт ").repeated(500);
        const QString run = QString(1001, QChar(u'ж'));
        QTest::newRow("words") << words << "" << int(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTest::newRow("long run") << words + run << "" << int(QTextOption::WrapAnywhere);
        QTest::newRow("run of the limit") << run.chopped(1) << "" << int(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Starts at exactly 1000 characters, which still wraps at words, and grows to 1002 by
        // typing, so the mode must be worked out again after an edit and not only on loading.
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

    // A paragraph too long to lay out at every key is held in pieces of their own blocks, which
    // the memo's text joins again; line breaks and ordinary paragraphs are blocks as before.
    void longParagraphInPieces_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("pieces");
        QTest::newRow("lines") << QStringLiteral("line one\r\nline two") << 2 << false;
        // The limit itself still fits in one block: two lines give two blocks. In the next row a
        // single character more is enough to cut the paragraph.
        QTest::newRow("paragraph of the limit") << Words(kMemoPieceLimit) + QStringLiteral("\r\nshort") << 2 << false;
        QTest::newRow("one character more") << Words(kMemoPieceLimit + 1) << 1 << true;
        QTest::newRow("huge, between lines") << QStringLiteral("a\n") + Words(5 * kMemoPieceLimit) + QStringLiteral("\nb")
                                             << 3 << true;
        // There is no blank to cut at here, so a cut has to be possible inside the run as well;
        // otherwise the block would stay over the limit.
        QTest::newRow("run without blanks") << QString(3 * kMemoPieceLimit, QChar(u'ж')) << 1 << true;
    }
    void longParagraphInPieces() {
        QFETCH(QString, stored);
        QFETCH(int, lines);
        QFETCH(bool, pieces);
        Fixture f;
        f.reg.engine->rows[0][3] = stored;
        f.reg.dataSet->Open();
        QCOMPARE(f.memo->Text(), QString(stored).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        const QTextDocument* doc = f.memo->Memo()->document();
        int paragraphs = 0;
        // Adds 1 for a block that begins a paragraph and 0 for one that continues the paragraph
        // above, so the sum is the number of lines the field really has, however many blocks hold
        // them.
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) paragraphs += !IsMemoContinuation(b);
        QCOMPARE(paragraphs, lines);
        QCOMPARE(doc->blockCount() > lines, pieces);
        QVERIFY(BlocksAtMost(doc, kMemoPieceLimit));
        // Loading a row and cutting it must leave nothing to undo. Otherwise Ctrl+Z right after
        // loading could take the row's text out of the memo.
        QVERIFY(!doc->isUndoAvailable());
        QCOMPARE(f.memo->Memo()->textCursor().position(), 0);
    }

    // Editing a paragraph held in pieces changes exactly what the user changed: the display
    // breaks never reach the field, a typed line break is a real one wherever it is typed.
    void editingAcrossPieces_data() {
        QTest::addColumn<int>("where");  // 0: inside the second piece, 1: at its start, 2: at the end of the first
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("from");  // the change, relative to the caret's place in the text
        QTest::addColumn<int>("removed");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("typed inside a piece") << 0 << "xy" << 0 << 0 << "xy";
        QTest::newRow("typed at a piece's start") << 1 << "x" << 0 << 0 << "x";
        // The display break is no character of the text, so Backspace has to take the last
        // character of the piece before it. Deleting only the break would look to the user like a
        // key that did nothing.
        QTest::newRow("Backspace at a piece's start") << 1 << "<" << -1 << 1 << "";
        QTest::newRow("Backspace twice there") << 1 << "<<" << -2 << 2 << "";
        QTest::newRow("Delete at a piece's end") << 2 << ">" << 0 << 1 << "";
        QTest::newRow("Enter at a piece's start") << 1 << "\n" << 0 << 0 << "\r\n";
        QTest::newRow("Enter inside a piece") << 0 << "\nz" << 0 << 0 << "\r\nz";
        QTest::newRow("Enter at a piece's end") << 2 << "\n" << 0 << 0 << "\r\n";
        // Undo brings the text back to the stored one, so the expected result equals `stored` and
        // no write is expected at all.
        QTest::newRow("Enter undone") << 0 << "\nU" << 0 << 0 << "";
        QTest::newRow("Enter undone and redone") << 0 << "\nUR" << 0 << 0 << "\r\n";
        QTest::newRow("Backspace undone") << 1 << "<U" << 0 << 0 << "";
        QTest::newRow("Backspace undone and redone") << 1 << "<UR" << -1 << 1 << "";
        QTest::newRow("Delete, then Enter") << 2 << ">\n" << 0 << 1 << "\r\n";
        QTest::newRow("Enter, then Backspace") << 1 << "\n<" << 0 << 0 << "";
        // The empty line left by Enter merges with the piece after it: the line break stays.
        QTest::newRow("Enter at a piece's end, then Delete") << 2 << "\n>" << 0 << 0 << "\r\n";
        // One undo takes back the Delete and nothing more; the Enter before it is a step of its
        // own, so its line break is still in the text.
        QTest::newRow("Enter at a piece's end, then Delete, undone") << 2 << "\n>U" << 0 << 0 << "\r\n";
        QTest::newRow("Enter, then Backspace, undone") << 1 << "\n<U" << 0 << 0 << "\r\n";
        QTest::newRow("Enter at a piece's end, then a selection over the break deleted")
            << 2 << "\nS>" << 0 << 1 << "\r\n";
        // Delete takes the first character of the second piece and Backspace then the last one of
        // the first. Together that is one gap of two characters starting one before the caret,
        // hence -1 and 2.
        QTest::newRow("Delete at a piece's start, then Backspace") << 1 << "><" << -1 << 2 << "";
        QTest::newRow("pasted into a piece") << 0 << "P" << 0 << 0 << "p\r\nq";
        QTest::newRow("paste undone") << 0 << "PU" << 0 << 0 << "";
    }
    void editingAcrossPieces() {
        QFETCH(int, where);
        QFETCH(QString, keys);
        QFETCH(int, from);
        QFETCH(int, removed);
        QFETCH(QString, inserted);
        const QString stored = Words(3 * kMemoPieceLimit);
        QApplication::clipboard()->setText(QStringLiteral("p\nq"));
        Fixture f;
        // In one paragraph every block boundary is a display break: the second block starts
        // at text position second - 1.
        const int second = f.OpenOn(stored);
        // OpenOn returns 0 when the paragraph is in one block. This makes sure there is a piece
        // boundary before the carets below are worked out from it.
        QVERIFY(second > 1);
        // The last two are different document positions but the same place in the text, one on
        // either side of the display break. Edits at both must give results as if the break were
        // not there.
        const int caret[] = {second + 100, second, second - 1};
        PutCaret(f.memo->Memo(), caret[where]);
        Press(f.Memo(), keys);
        // The display break takes one document position and no character of the text. If the
        // second block began at document position 501, the first case would put the caret at 601,
        // text position 600, and the other two cases both at text position 500.
        const int at = (where == 0 ? second + 99 : second - 1) + from;
        const QString expected = stored.left(at) + inserted + stored.mid(at + removed);
        QCOMPARE(f.memo->Text(), QString(expected).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        f.edit->Widget()->setFocus(Qt::TabFocusReason);
        f.reg.dataSet->Next();
        // The whole field is compared, so a display break that slipped into the stored value would
        // show up, even far from the place of the edit.
        QCOMPARE(f.reg.engine->writes.join(QLatin1Char('|')),
                 expected == stored ? QString() : QStringLiteral("update 1: comment=") + expected);
    }

    // What is selected across a display break is copied or cut without it, and pasted whole.
    void copyAcrossPieces_data() {
        QTest::addColumn<bool>("cut");
        QTest::newRow("copy") << false;
        QTest::newRow("cut") << true;
    }
    void copyAcrossPieces() {
        QFETCH(bool, cut);
        const QString stored = Words(3 * kMemoPieceLimit);
        Fixture f;
        const int second = f.OpenOn(stored);
        PutCaret(f.memo->Memo(), second - 4);
        // Six keys cross seven document positions, from second - 4 to second + 3, because the step
        // over the display break passes the break and a character together.
        for (int i = 0; i < 6; ++i) QTest::keyClick(f.Memo(), Qt::Key_Right, Qt::ShiftModifier);
        // Three characters before the break and three after it.
        const QString selected = stored.mid(second - 4, 6);
        QTest::keyClick(f.Memo(), cut ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), selected);
        QTest::keyClick(f.Memo(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(f.Memo(), Qt::Key_V, Qt::ControlModifier);
        // The paste goes in at the start. After a cut the six characters are missing from their
        // old place, from second - 4 up to second + 2; after a copy the paragraph is whole behind
        // the pasted text.
        const QString expected = selected + (cut ? stored.left(second - 4) + stored.mid(second + 2) : stored);
        QCOMPARE(f.memo->Text(), expected);
        f.edit->Widget()->setFocus(Qt::TabFocusReason);
        f.reg.dataSet->Next();
        QCOMPARE(f.reg.engine->writes, QStringList({QStringLiteral("update 1: comment=") + expected}));
    }

    // Each Left or Right passes one character the user sees: the caret does not stop on both
    // sides of a display break.
    void arrowsStepOverDisplayBreaks_data() {
        QTest::addColumn<int>("from");  // relative to the second piece's start
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        // The end of one piece and the start of the next are the same place to the user. Going
        // from -1 to 0 would seem not to move, so the caret goes on to 1, past the first character
        // of the second piece.
        QTest::newRow("Right from a piece's end") << -1 << int(Qt::Key_Right) << 1;
        QTest::newRow("Right onto a piece's end") << -2 << int(Qt::Key_Right) << -1;
        QTest::newRow("Left from a piece's second character") << 1 << int(Qt::Key_Left) << 0;
        // The mirror case: -1 is the same place as 0, so the caret goes to -2, past the last
        // character of the first piece.
        QTest::newRow("Left from a piece's start") << 0 << int(Qt::Key_Left) << -2;
    }
    void arrowsStepOverDisplayBreaks() {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        const QString stored = Words(3 * kMemoPieceLimit);
        Fixture f;
        const int second = f.OpenOn(stored);
        PutCaret(f.memo->Memo(), second + from);
        QTest::keyClick(f.Memo(), Qt::Key(key));
        QCOMPARE(f.memo->Memo()->textCursor().position(), second + to);
        PutCaret(f.memo->Memo(), second + from);
        // The same step with Shift must end at the same place while the anchor stays behind, so
        // that the selection grows by one visible character.
        QTest::keyClick(f.Memo(), Qt::Key(key), Qt::ShiftModifier);
        QCOMPARE(f.memo->Memo()->textCursor().position(), second + to);
        QCOMPARE(f.memo->Memo()->textCursor().anchor(), second + from);
    }

    // An edit at a piece boundary that moves the caret onto the line above keeps it in view.
    void caretStaysInViewAtAPieceStart() {
        Fixture f;
        const int second = f.OpenOn(Words(3 * kMemoPieceLimit));
        QPlainTextEdit* m = f.memo->Memo();
        PutCaret(m, second);
        // The caret's line at the top of the view.
        QScrollBar* bar = m->verticalScrollBar();
        // QPlainTextEdit's vertical bar counts lines, not pixels, so the caret's offset is divided
        // by the line height: 48 pixels at 16 a line scrolls 3 lines further and puts the caret's
        // line on top.
        bar->setValue(bar->value() + m->cursorRect().top() / m->fontMetrics().lineSpacing());
        QCOMPARE(m->cursorRect().top() / m->fontMetrics().lineSpacing(), 0);
        QTest::keyClick(f.Memo(), Qt::Key_Backspace);
        // Backspace removes the last character of the first piece, and the caret ends at the end
        // of that piece. That is the line above, which was just scrolled out of view, so the memo
        // has to scroll back for the next check to hold.
        QCOMPARE(m->textCursor().position(), second - 2);
        QVERIFY(m->viewport()->rect().contains(m->cursorRect()));
    }

    // Pasted text that makes a paragraph longer than twice the limit is cut as it goes in, and
    // so is a piece that typing makes that long; undo takes the cut back with the edit.
    void growingParagraphIsCutAgain() {
        Fixture f;
        f.reg.dataSet->Open();
        f.FocusMemo();
        f.memo->Memo()->moveCursor(QTextCursor::End);
        // Together with the 5 characters of "first" this makes exactly twice the limit, the
        // longest a block may grow before it is cut, so the paste leaves one block.
        const QString run(2 * kMemoPieceLimit - 5, QChar(u'ж'));
        QApplication::clipboard()->setText(run);
        QTest::keyClick(f.Memo(), Qt::Key_V, Qt::ControlModifier);
        const QTextDocument* doc = f.memo->Memo()->document();
        QCOMPARE(doc->blockCount(), 1);
        // Typed apart from the paste: "x" makes the block longer than twice the limit, "y" cuts
        // it first; undo takes back "y" and the cut.
        QTest::keyClick(f.Memo(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(f.Memo(), QStringLiteral("x"));
        QCOMPARE(doc->blockCount(), 1);
        QTest::keyClicks(f.Memo(), QStringLiteral("y"));
        QCOMPARE(f.memo->Text(), QStringLiteral("xyfirst") + run);
        // The block held twice the limit plus 1 character, and no piece may be over the limit, so
        // two pieces are not enough.
        QCOMPARE(doc->blockCount(), 3);
        Press(f.Memo(), QStringLiteral("U"));
        QCOMPARE(f.memo->Text(), QStringLiteral("xfirst") + run);
        QCOMPARE(doc->blockCount(), 1);
        // Takes back "x" as well, so the next paste starts from "first" and the run in a single
        // block again.
        Press(f.Memo(), QStringLiteral("U"));

        // The pasted break splits the text into two paragraphs, both over twice the limit: run +
        // run at the front, and "end" joined to the old text, which makes twice the limit plus 3.
        QApplication::clipboard()->setText(run + run + QStringLiteral("\r\nend"));
        QTest::keyClick(f.Memo(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(f.Memo(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.memo->Text(), run + run + QStringLiteral("\nendfirst") + run);
        QVERIFY(BlocksAtMost(doc, kMemoPieceLimit));
        // One undo has to remove the paste together with all the cuts made for it; a cut left as a
        // step of its own would need a second Ctrl+Z.
        Press(f.Memo(), QStringLiteral("U"));
        QCOMPARE(f.memo->Text(), QStringLiteral("first") + run);
    }

    // Esc shows the stored paragraph again in its pieces; a field that cannot change keeps
    // every key at a piece boundary from changing it.
    void piecesAfterEscAndReadOnly() {
        const QString stored = Words(3 * kMemoPieceLimit);
        Fixture f;
        f.reg.engine->rows[0][3] = stored;
        f.reg.engine->canModify = false;
        f.reg.dataSet->Open();
        f.FocusMemo();
        const int blocks = f.memo->Memo()->document()->blockCount();
        PutCaret(f.memo->Memo(), f.memo->Memo()->document()->findBlockByNumber(1).position());
        // Backspace, Delete and Enter at a boundary are the keys that need handling of their own
        // there. That handling has to respect a field that cannot change, just as plain typing
        // does.
        Press(f.Memo(), QStringLiteral("<>\nx"));
        QCOMPARE(f.memo->Text(), stored);
        QCOMPARE(f.State(), TDataSetState::dsBrowse);
        f.reg.engine->canModify = true;
        // The data set is closed and opened again so that the row is loaded anew with the field
        // now changeable; the caret is then put back on the boundary.
        f.reg.dataSet->Close();
        f.reg.dataSet->Open();
        f.FocusMemo();
        PutCaret(f.memo->Memo(), f.memo->Memo()->document()->findBlockByNumber(1).position());
        Press(f.Memo(), QStringLiteral("<\nx"));
        QCOMPARE(f.State(), TDataSetState::dsEdit);
        QTest::keyClick(f.Memo(), Qt::Key_Escape);
        QCOMPARE(f.memo->Text(), stored);
        // The same number of blocks as after the first loading shows that Esc cuts the paragraph
        // afresh and keeps nothing of the typed line break or the moved boundary.
        QCOMPARE(f.memo->Memo()->document()->blockCount(), blocks);
        QCOMPARE(f.memo->Memo()->textCursor().position(), 0);
        f.edit->Widget()->setFocus(Qt::TabFocusReason);
        f.reg.dataSet->Next();
        QVERIFY(f.reg.engine->writes.isEmpty());
    }

    void escShowsTheRowAgain() {
        Fixture f;
        f.reg.dataSet->Open();
        f.FocusMemo();
        QTest::keyClicks(f.Memo(), QStringLiteral("zz"));
        QTest::keyClick(f.Memo(), Qt::Key_Escape);
        QCOMPARE(f.memo->Text(), QStringLiteral("first"));
        // Esc restores the memo's text but does not cancel the row's edit, which stays in dsEdit.
        // With the text as stored there is nothing to write when Next leaves the row.
        QCOMPARE(f.State(), TDataSetState::dsEdit);
        f.edit->Widget()->setFocus(Qt::TabFocusReason);
        f.reg.dataSet->Next();
        QVERIFY(f.reg.engine->writes.isEmpty());
    }

    void failedConversionKeepsTheFocus() {
        Fixture f;
        // Only two columns here, so each row has two values and "comment" is at index 1. A numeric
        // field makes the conversion from text able to fail.
        f.reg.engine->columns = {Column("id", FieldKind::AutoInc), Column("comment", FieldKind::Smallint)};
        f.reg.engine->rows = {{qlonglong(1), qlonglong(5)}};
        f.reg.dataSet->Open();
        f.FocusMemo();
        f.memo->Memo()->moveCursor(QTextCursor::End);
        QTest::keyClicks(f.Memo(), QStringLiteral("x"));  // refused by the kind
        QCOMPARE(f.memo->Text(), QStringLiteral("5"));
        // Every digit is allowed on its own, but 500000 is above 32767, the largest Smallint. So
        // the typing passes and the error appears only when the text is converted on leaving.
        QTest::keyClicks(f.Memo(), QStringLiteral("00000"));
        QCOMPARE(f.memo->Text(), QStringLiteral("500000"));
        // The conversion throws inside the focus-out event, and CatchingApp turns that into one
        // report. The memo must take the focus back, so that the user stays with the text that has
        // to be corrected.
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
        // Open is called directly and not from an event, so the exception comes straight to the
        // caller and not to gReports. The message starts with the memo's name, which tells on a
        // form with many controls which one is set up wrongly.
        QCOMPARE(ErrorOf<EDatabaseError>([&] { f.reg.dataSet->Open(); }),
                 QStringLiteral("DBMemo1: Field 'comment' not found"));
        // The data set stays open in spite of the exception: one control without its field does
        // not stop the others from using the data. The memo itself is left empty and read-only.
        QVERIFY(f.reg.dataSet->Active());
        QVERIFY(f.memo->Text().isEmpty());
        QVERIFY(!f.Editable());
    }

    void textBeyondCapacity() {
        Fixture f;
        // "first" has 5 characters, one over this capacity, so the memo shows a notice in place of
        // the text.
        f.memo->SetCapacity(4);
        f.reg.dataSet->Open();
        QCOMPARE(f.memo->Text(), QStringLiteral("(Text exceeds memo capacity)"));
        f.FocusMemo();
        QTest::keyClicks(f.Memo(), QStringLiteral("x"));
        // The notice is not the field's value. Were typing allowed, leaving the memo would store
        // "x" and the notice over the real comment.
        QCOMPARE(f.State(), TDataSetState::dsBrowse);
        f.reg.dataSet->Last();
        QCOMPARE(f.memo->Text(), QStringLiteral("(Text exceeds memo capacity)"));
        f.memo->SetCapacity(TDBMemo::kDefaultCapacity);
        // Moving to the first row loads its text again, now under the larger capacity, and the
        // notice gives way to the stored text.
        f.reg.dataSet->First();
        QCOMPARE(f.memo->Text(), QStringLiteral("first"));
    }
};

int main(int argc, char** argv) {
    // The application object has to exist before any widget is made, and it has to be this class
    // for failedConversionKeepsTheFocus to find its report; the ready-made QTEST_MAIN would create
    // a plain QApplication.
    CatchingApp app(argc, argv);
    TestDBMemo t;
    // qExec returns the number of failed tests, so the exit status is 0 only when all have passed.
    return QTest::qExec(&t, argc, argv);
}
#include "test_dbmemo.moc"
