// Searching by registration history through the real window: which airframes each search
// text finds, which keys press the button, and what the search leaves alone.
#include "data/ADO.h"
#include "main/Main.h"
#include "support/MainWindowFixture.h"
#include "vcl/DBGrids.h"
#include "vcl/StdCtrls.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace tv;
using namespace tv::test;

namespace {

// Ids follow the order of insertion, so the number at the end of each row is the id the tests
// expect. The fourth value is the history, the one that is searched; the second holds a mark that
// may differ from it, as in rows 3 and 7.
const std::vector<RowSpec> kRows = {
    {"Ан-2", "СССР-07845", "1G185-14", "СССР-07845, RA-07845", "эксплуатируется", "a"},  // 1
    {"Ан-2", "СССР-40512", "1G143-27", QVariant(), "списан", "b"},                       // 2: null history
    {"Ту-134", "СССР-65000", "0350920", "", "музей", "c"},                               // 3: empty history
    {"Як-40", "CCCP-87654", "9320412", "CCCP_04 50%", "хранение", "d"},                  // 4: wildcards
    {"Ил-62", "СССР-86512", "4648414", " RA-86512", "списан", "e"},                      // 5: leading blank
    {"Ил-18", "СССР-75000", "185000", "O'Brien-1", "музей", "f"},                        // 6: apostrophe
    {"Ми-8", "СССР-99999", "1234", "RA-24000", "эксплуатируется", "g"},                  // 7: mark only in reg
    {"Ли-2", "СССР-12345", "184", "ссср-12345", "списан", "h"},                          // 8: lower case
};

}  // namespace

// Each test makes its own MainWindow from kRows, because some of them insert rows or drop a
// column.
class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void finds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        // An empty text still makes a pattern that matches any string, the empty history of row 3
        // included. Row 2 is left out because a comparison with null is never true in SQL.
        QTest::newRow("empty: every history that is not null") << "" << QStringList{"1", "3", "4", "5", "6", "7", "8"};
        QTest::newRow("cyrillic, either case") << "ссср" << QStringList{"1", "8"};
        QTest::newRow("whole mark") << "СССР-07845" << QStringList{"1"};
        // The text isn't trimmed: row 1 matches through the blank after its comma and row 5
        // through its leading one, while "RA-24000" in row 7 has none.
        QTest::newRow("leading blank counts") << " RA" << QStringList{"1", "5"};
        QTest::newRow("trailing blank counts") << "RA-07845 " << QStringList{};
        // The underscore stands for the 6 of "RA-86512".
        QTest::newRow("underscore is any one character") << "RA-8_512" << QStringList{"5"};
        // The percent sign covers "_04 " in row 4's history. Wildcards typed by the user keep
        // their meaning in the pattern.
        QTest::newRow("percent is any run") << "CCCP%50" << QStringList{"4"};
        QTest::newRow("apostrophe is a character") << "O'Brien" << QStringList{"6"};
        QTest::newRow("only in reg: not found") << "99999" << QStringList{};
        QTest::newRow("latin look-alike is another text") << "CCCP-0" << QStringList{};
        QTest::newRow("quote mark") << "\"" << QStringList{};
    }
    void finds() {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        MainWindow w(kRows);
        w.Search(text);
        // Comparing the list itself instead of its size makes a failure print the messages that
        // were shown.
        QCOMPARE(w.boxes.texts, QStringList());
        QVERIFY(w.ItemsOpen());
        QCOMPARE(w.Items(), ids);
        // A search leaves the cursor on the first record; an empty result has record number 0.
        QCOMPARE(w.form->ADODataSet2->RecNo(), ids.isEmpty() ? 0 : 1);
    }

    // Which keys press the button; the search leaves the focus, the text and the model alone.
    void keys_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("searches");
        QTest::newRow("space on the button") << "button" << int(Qt::Key_Space) << 0 << true;
        QTest::newRow("enter on the button") << "button" << int(Qt::Key_Return) << 0 << true;
        // The keypad key carries its own modifier, which must not count as a held key the way Ctrl
        // does in the next row.
        QTest::newRow("keypad enter on the button") << "button" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("ctrl+enter on the button") << "button" << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
        QTest::newRow("esc on the button") << "button" << int(Qt::Key_Escape) << 0 << false;
        // Enter in the box does nothing, so the button must not act as the window's default
        // button.
        QTest::newRow("enter in the box") << "edit" << int(Qt::Key_Return) << 0 << false;
        QTest::newRow("esc in the box") << "edit" << int(Qt::Key_Escape) << 0 << false;
    }
    void keys() {
        QFETCH(QString, where);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, searches);
        MainWindow w(kRows);
        QLineEdit* edit = w.form->Edit1->LineEdit();
        QWidget* target = where == "button" ? static_cast<QWidget*>(w.form->Button1->Button()) : edit;
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClicks(edit, "65000");
        // The button is reached by Tab and not by a click, since a click would already start a
        // search.
        if (where == "button") QTest::keyClick(edit, Qt::Key_Tab);
        QTRY_VERIFY(target->hasFocus());
        if (key == Qt::Key_Space) {
            QTest::keyPress(target, Qt::Key_Space);
            QTest::keyRelease(target, Qt::Key_Space);
        } else {
            QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }
        QCoreApplication::processEvents();
        // The item list is closed in a new window, so its being open shows that the key started a
        // search.
        QCOMPARE(w.ItemsOpen(), searches);
        // Only row 3's mark holds 65000, and its history is empty, so the search succeeds and
        // finds nothing.
        if (searches) QCOMPARE(w.Items(), QStringList{});  // no history holds 65000
        if (searches) QCOMPARE(w.form->ADODataSet2->CommandText().contains("reg_history"), true);
        QVERIFY(target->hasFocus());
        QCOMPARE(edit->text(), QString("65000"));
    }

    void searchLeavesFocusSelectionAndModel() {
        MainWindow w(kRows);
        w.ClickModel(2);
        const QString model = w.CurrentModel();
        QLineEdit* edit = w.form->Edit1->LineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClicks(edit, "RA-0");
        // Two characters from position 1, "A-". A partial selection shows up both a cleared and a
        // newly selected text after the search.
        edit->setSelection(1, 2);
        QTest::mouseClick(w.form->Button1->Button(), Qt::LeftButton);
        // "RA-0" fits only "RA-07845"; the other RA marks go on with 8 or 2.
        QCOMPARE(w.Items(), QStringList{"1"});
        QVERIFY(w.form->Button1->Button()->hasFocus());
        QCOMPARE(edit->text(), QString("RA-0"));
        QCOMPARE(edit->selectionStart(), 1);
        QCOMPARE(edit->selectedText(), QString("A-"));
        QCOMPARE(w.CurrentModel(), model);
    }

    void everySearchQueriesAgain() {
        MainWindow w(kRows);
        w.Search("RA-");
        QCOMPARE(w.Items(), (QStringList{"1", "5", "7"}));
        // Moves off the first record, so that the later check for record 1 can't pass merely
        // because the cursor never moved.
        w.form->ADODataSet2->Last();
        // The row is written straight to the register behind the window. It becomes id 9, and the
        // same text finds it only if the second search queries again and doesn't reuse its result.
        QVERIFY(ExecSql(w.RegisterPath(), "INSERT INTO items(producer, reg_history) VALUES ('Ан-24', 'RA-46000')"));
        w.Search("RA-");
        QCOMPARE(w.Items(), (QStringList{"1", "5", "7", "9"}));
        QCOMPARE(w.form->ADODataSet2->RecNo(), 1);
    }

    void failedSearchClosesTheItemList() {
        MainWindow w(kRows);
        w.Search("RA");
        // The list has to be open first; otherwise its being closed at the end would prove
        // nothing.
        QVERIFY(w.ItemsOpen());
        // Without the column the next query fails. The user gets one message naming it, and the
        // earlier result must not stay on screen as if it answered the new search.
        QVERIFY(ExecSql(w.RegisterPath(), "ALTER TABLE items DROP COLUMN reg_history"));
        w.Search("RA");
        QCOMPARE(w.boxes.texts.size(), 1);
        QVERIFY2(w.boxes.texts[0].contains("reg_history"), qPrintable(w.boxes.texts[0]));
        QVERIFY(!w.ItemsOpen());
    }

    void searchAfterTheRegisterAppears() {
        MainWindow w({}, false);
        QCOMPARE(w.boxes.texts.size(), 2);
        // The two messages come from opening the window; clearing them leaves only what the search
        // itself may show.
        w.boxes.Clear();
        MakeRegister(w.Dir(), kRows);
        w.Search("65000");
        QCOMPARE(w.boxes.texts, QStringList());
        QVERIFY(w.ItemsOpen());
        // The search opens its own data set and doesn't reopen the model list that failed at the
        // start.
        QCOMPARE(w.form->ADODataSet1->Active(), false);
    }

    void hugeAndUnusualTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("100,000 characters") << QString(100000, u'Ж');
        // Each underscore needs one character, so a match would take at least 50,000 of them, and
        // no history is that long.
        QTest::newRow("wildcards only") << QString(50000, u'%') + QString(50000, u'_');
        QTest::newRow("emoji and right-to-left") << QString::fromUtf8("✈️ שלום \xF0\x9F\x9B\xA9");
        QTest::newRow("control characters") << QString::fromUtf8("\t\n\r\x01");
    }
    void hugeAndUnusualTexts() {
        QFETCH(QString, text);
        MainWindow w(kRows);
        w.Search(text);
        QCOMPARE(w.boxes.texts, QStringList());
        QVERIFY(w.ItemsOpen());
        // None of these texts occurs in a history, so the right outcome is an open, empty list and
        // no message.
        QCOMPARE(w.Items(), QStringList());
    }
};

int main(int argc, char** argv) {
    // The test object is built before the call below, so it should hold no widgets as members;
    // each test keeps its window as a local.
    TestSearch t;
    return RunUnderApplication(argc, argv, &t);
}
#include "test_search.moc"
