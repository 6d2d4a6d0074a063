// A change typed into the window is saved before the item list is reloaded (a model clicked,
// the search button pressed) and before the window closes, on an SQLite and on a Jet register,
// through the real controls: written when the post succeeds; when it is refused (a text the
// field cannot take, a row another program changed, a locked register, a register replaced
// on disk) the message is shown, the row stays in editing with the typed text, the focus
// goes back to the view it was typed in, nothing is reloaded or closed, and Esc drops it.
#include "data/ADO.h"
#include "data/engine/Engine.h"
#include "data/jet/write/JetFileLock.h"
#include "main/Main.h"
#include "support/MainWindowFixture.h"
#include "support/SqliteLock.h"
#include "vcl/DBCtrls.h"
#include "vcl/DBGrids.h"
#include "vcl/StdCtrls.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QtTest>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace tv;
using namespace tv::test;

namespace {

const QString kFixtures = QStringLiteral(TALVORENT_FIXTURES_DIR);
const QString kOut = QStringLiteral(TALVORENT_JET_OUT);

enum class Leave { ModelClick, Search, SearchByKey, Close };
enum class Refusal { None, Conversion, ChangedElsewhere, Locked, Replaced };

// Model list: Ан-2, Ту-134; airframe 1 is the only one whose history holds "07845".
const std::vector<RowSpec> kRows = {
    {"Ан-2", "СССР-07845", "1G185-14", "СССР-07845, RA-07845", "эксплуатируется", "первая"},
    {"Ан-2", "СССР-40512", "1G143-27", "СССР-40512", "списан", "вторая"},
    {"Ту-134", "СССР-65000", "0350920", "СССР-65000", "музей", "Первый"},
};

// The stored value of `column` of airframe `id`, read by a connection of its own.
QVariant StoredCell(const QString& path, const QString& column, int id) {
    const auto db = OpenDatabase(path);
    const auto s = db->Execute("select " + column + " from items where id = :id", {{QStringLiteral("id"), id}});
    return s->RowCount() ? s->Value(0, 0) : QVariant(QStringLiteral("<no row>"));
}

// Another program writes `state` of airframe 1.
void ChangeElsewhere(const QString& path, const QString& state) {
    const auto db = OpenDatabase(path);
    const auto s = db->Execute(QStringLiteral("select * from items where id = 1"), {});
    int col = 0;
    while (s->Columns()[col].name != u"state") ++col;
    db->UpdateRow(*s, 0, {{col, state}});
}

// The main window over an SQLite register of kRows (with `integers` declared INTEGER) or over
// a copy of the small Jet fixture, with airframe 1 listed by a search for "07845".
class Window {
public:
    Window(bool jet, const QHash<QString, QString>& integers = {}) : jet_(jet) {
        if (jet) {
            QFile::copy(kFixtures + "/jet4-small.mdb", Path());
            QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner);
        } else {
            MakeRegister(dir_.path(), kRows);
            if (!integers.isEmpty())
                ExecSql(Path(), "DROP TABLE items; " + ItemsTableSql(integers) +
                                    "; INSERT INTO items(producer, reg, reg_history, state, comment) VALUES"
                                    " ('Ан-2', 'СССР-07845', 'СССР-07845', 1, 10), ('Ту-134', 'СССР-65000', '', 2, 20)");
        }
        QDir::setCurrent(dir_.path());
        form = ShowMainWindow();
        Search();
    }
    ~Window() {
        delete form;
        QDir::setCurrent(oldCwd_);
        if (jet_) {
            const QString target =
                kOut + "/test_pending_rows-" + QString(QTest::currentDataTag()).replace(' ', '_') + ".mdb";
            QDir().mkpath(kOut);
            QFile::remove(target);
            QFile::copy(Path(), target);
        }
    }
    QString Path() const { return dir_.filePath(QStringLiteral("merovane.mdb")); }

    void Search() {
        form->Edit1->SetText(QStringLiteral("07845"));
        QTest::mouseClick(form->Button1->Button(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // A left click on a model (not null) that is not current, which reloads the item list.
    void ClickOtherModel() {
        TADODataSet* models = form->ADODataSet1;
        int row = 0;
        while (row + 1 == models->RecNo() || models->FieldByName(QStringLiteral("producer"))->ValueAt(row).isNull()) ++row;
        QTest::mouseClick(form->DBGrid1->View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          form->DBGrid1->CellRect(row, 0).center());
        QCoreApplication::processEvents();
    }
    // Leaves the row the way the test asks; for a close, whether the window closed.
    bool Do(Leave leave) {
        switch (leave) {
        case Leave::ModelClick: ClickOtherModel(); return true;
        case Leave::Search: Search(); return true;
        case Leave::SearchByKey:
            // Tab from the search box to the button, then Space.
            form->Edit1->LineEdit()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(form->Edit1->LineEdit(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QCoreApplication::processEvents();
            return true;
        case Leave::Close: {
            const bool closed = form->Widget()->close();
            QCoreApplication::processEvents();
            return closed;
        }
        }
        return false;
    }
    // Clicks cell `col` of the first item row and types `text` there, leaving the editor open.
    void TypeInCell(int col, const QString& text) {
        QTest::mouseClick(ItemGrid(), Qt::LeftButton, Qt::NoModifier, form->DBGrid2->CellRect(0, col).center());
        TypeText(ItemGrid(), text);
    }
    void TypeInMemo(const QString& text) {
        QPlainTextEdit* memo = form->DBMemo1->Memo();
        QTest::mouseClick(memo->viewport(), Qt::LeftButton);
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        TypeText(memo, text);
    }
    QWidget* ItemGrid() const { return form->DBGrid2->View()->viewport(); }
    QString Current(const char* field) const { return form->ADODataSet2->FieldByName(QLatin1String(field))->AsString(); }

    TForm1* form = nullptr;
    BoxRecorder boxes;

private:
    bool jet_;
    QTemporaryDir dir_;
    QString oldCwd_ = QDir::currentPath();
};

const char* LeaveName(Leave l) {
    switch (l) {
    case Leave::ModelClick: return "model click";
    case Leave::Search: return "search";
    case Leave::SearchByKey: return "search by key";
    case Leave::Close: return "close";
    }
    return "";
}

}  // namespace

class TestPendingRows : public QObject {
    Q_OBJECT
private slots:
    // Typed into a cell (its editor still open) or into the memo, then a model clicked, the
    // search pressed or the window closed: the row is written, and what was asked happens.
    void pendingRowIsWrittenFirst_data() {
        QTest::addColumn<bool>("jet");
        QTest::addColumn<int>("leave");
        QTest::addColumn<bool>("memo");
        for (bool jet : {false, true})
            for (Leave l : {Leave::ModelClick, Leave::Search, Leave::SearchByKey, Leave::Close})
                for (bool memo : {false, true})
                    QTest::addRow("%s %s %s", jet ? "jet" : "sqlite", LeaveName(l), memo ? "memo" : "cell")
                        << jet << int(l) << memo;
    }
    void pendingRowIsWrittenFirst() {
        QFETCH(bool, jet);
        QFETCH(int, leave);
        QFETCH(bool, memo);
        Window w(jet);
        QCOMPARE(w.Current("id"), QString("1"));
        const QString comment = w.Current("comment");
        if (memo) w.TypeInMemo(" заметка");
        else w.TypeInCell(1, "RA-1");
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsEdit);
        QVERIFY(w.Do(Leave(leave)));
        QCOMPARE(w.boxes.texts, QStringList());
        if (memo) QCOMPARE(StoredCell(w.Path(), "comment", 1).toString(), comment + " заметка");
        else QCOMPARE(StoredCell(w.Path(), "reg", 1).toString(), QString("RA-1"));
        QCOMPARE(StoredCell(w.Path(), "serial", 1).toString(), QString("1G185-14"));
        if (Leave(leave) == Leave::Close) {
            QVERIFY(!w.form->Widget()->isVisible());
        } else {
            QVERIFY(w.form->ADODataSet2->Active());
            QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
            if (Leave(leave) == Leave::Search)
                QCOMPARE(w.Current(memo ? "comment" : "reg"), memo ? comment + " заметка" : QString("RA-1"));
        }
    }

    // A new row typed at the end of the list is added to the register by the search.
    void newRowIsAddedFirst_data() {
        QTest::addColumn<bool>("jet");
        QTest::newRow("sqlite") << false;
        QTest::newRow("jet") << true;
    }
    void newRowIsAddedFirst() {
        QFETCH(bool, jet);
        Window w(jet);
        QTest::mouseClick(w.ItemGrid(), Qt::LeftButton, Qt::NoModifier, w.form->DBGrid2->CellRect(0, 1).center());
        QTest::keyClick(w.ItemGrid(), Qt::Key_Down);
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsInsert);
        TypeText(w.ItemGrid(), "RA-07845");
        w.Search();
        QCOMPARE(w.boxes.texts, QStringList());
        const auto db = OpenDatabase(w.Path());
        const auto s = db->Execute(QStringLiteral("select id from items where reg = 'RA-07845'"), {});
        QCOMPARE(s->RowCount(), 1);
    }

    // The post is refused: the message is shown, the row stays in editing with what was typed,
    // the focus goes back to where it was typed, and neither the reload nor the close happens.
    // Esc twice then drops the change and the same gesture goes ahead.
    void refusedPostKeepsTheRowAndTheWindow_data() {
        QTest::addColumn<bool>("jet");
        QTest::addColumn<int>("leave");
        QTest::addColumn<bool>("memo");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("message");
        const QString changed = QStringLiteral("Row cannot be located for updating");
        const QString onDisk = QStringLiteral("changed on disk");
        for (Leave l : {Leave::ModelClick, Leave::Search, Leave::Close}) {
            const char* name = LeaveName(l);
            for (bool jet : {false, true}) {
                const char* engine = jet ? "jet" : "sqlite";
                QTest::addRow("%s %s changed elsewhere", engine, name)
                    << jet << int(l) << false << int(Refusal::ChangedElsewhere) << changed;
                QTest::addRow("%s %s memo changed elsewhere", engine, name)
                    << jet << int(l) << true << int(Refusal::ChangedElsewhere) << changed;
                QTest::addRow("%s %s locked", engine, name)
                    << jet << int(l) << false << int(Refusal::Locked) << QString(jet ? kJetLockedMessage : "locked");
                QTest::addRow("%s %s replaced", engine, name) << jet << int(l) << false << int(Refusal::Replaced) << onDisk;
            }
        }
        // A text the field cannot take: a click elsewhere already refuses it as the view loses
        // the focus; a close puts it into the row first.
        QTest::newRow("sqlite close cell not a number") << false << int(Leave::Close) << false << int(Refusal::Conversion)
                                                        << "'-' is not a valid integer value for field 'state'";
        QTest::newRow("sqlite close memo not a number") << false << int(Leave::Close) << true << int(Refusal::Conversion)
                                                        << "'10-' is not a valid integer value for field 'comment'";
    }
    void refusedPostKeepsTheRowAndTheWindow() {
        QFETCH(bool, jet);
        QFETCH(int, leave);
        QFETCH(bool, memo);
        QFETCH(int, refusal);
        QFETCH(QString, message);
        const bool conversion = Refusal(refusal) == Refusal::Conversion;
        Window w(jet, conversion ? QHash<QString, QString>{{"state", "INTEGER"}, {"comment", "INTEGER"}}
                                 : QHash<QString, QString>{});
        if (Refusal(refusal) == Refusal::Locked) {
            // A short lock wait, so that the test does not wait the window's 30 seconds.
            w.form->ADOConnection1->SetEngine(OpenDatabase(w.Path(), 1, 1));
            w.form->ADODataSet1->Open();
            w.Search();
        }
        QCOMPARE(w.Current("id"), QString("1"));
        const QString comment = w.Current("comment");
        const QString reg = w.Current("reg");
        const QString typed = memo ? comment + (conversion ? "-" : " заметка") : QString(conversion ? "-" : "RA-1");
        if (memo) w.TypeInMemo(conversion ? "-" : " заметка");
        else w.TypeInCell(conversion ? 4 : 1, typed);

        std::optional<LockHolder> sqliteLock;
        std::optional<JetFileLock> jetLock;
        int fd = -1;
        QTemporaryDir elsewhere;
        switch (Refusal(refusal)) {
        case Refusal::ChangedElsewhere: ChangeElsewhere(w.Path(), QStringLiteral("продан")); break;
        case Refusal::Locked:
            if (jet) {
                fd = ::open(QFile::encodeName(w.Path()).constData(), O_RDWR);
                jetLock.emplace(fd, std::chrono::milliseconds(1000));
            } else {
                sqliteLock.emplace(w.Path());
            }
            break;
        case Refusal::Replaced: {
            const QString copy = elsewhere.filePath("copy.mdb");
            QVERIFY(QFile::copy(w.Path(), copy));
            QCOMPARE(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(w.Path()).constData()), 0);
            break;
        }
        default: break;
        }

        const bool closing = Leave(leave) == Leave::Close;
        const QString field = memo ? "comment" : conversion ? "state" : "reg";
        const QString fieldBefore = w.Current(qPrintable(field));
        w.Do(Leave(leave));
        QCOMPARE(w.boxes.texts.size(), qsizetype(1));
        QVERIFY2(w.boxes.texts[0].contains(message, Qt::CaseInsensitive), qPrintable(w.boxes.texts[0]));
        QVERIFY(w.form->Widget()->isVisible());
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsEdit);
        QCOMPARE(w.form->ADODataSet2->RecordCount(), 1);
        QCOMPARE(w.Current("id"), QString("1"));
        // A refused text stays in its view; an accepted one is in the row.
        QCOMPARE(w.Current(qPrintable(field)), conversion ? fieldBefore : typed);
        if (memo) {
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.form->DBMemo1->Memo()));
            QCOMPARE(w.form->DBMemo1->Memo()->toPlainText(), typed);
        } else {
            QTRY_VERIFY(w.form->DBGrid2->Focused());
            if (conversion) {
                QVERIFY(w.form->DBGrid2->EditorOpen());
                QCOMPARE(w.form->DBGrid2->Editor()->text(), typed);
            }
        }
        jetLock.reset();
        if (fd >= 0) ::close(fd);
        sqliteLock.reset();
        QCOMPARE(StoredCell(w.Path(), "reg", 1).toString(), reg);
        QCOMPARE(StoredCell(w.Path(), "comment", 1).toString(), comment);
        // Esc in the view drops the text it holds; in the item grid, Esc then drops the row's
        // change. The gesture then goes ahead and writes nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::mouseClick(w.ItemGrid(), Qt::LeftButton, Qt::NoModifier,
                          w.form->DBGrid2->CellRect(0, 0).center() - QPoint(w.form->DBGrid2->CellRect(0, 0).width(), 0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
        w.boxes.Clear();
        QVERIFY(w.Do(Leave(leave)));
        QCOMPARE(w.boxes.texts.join('|'), QString());
        QCOMPARE(StoredCell(w.Path(), "reg", 1).toString(), reg);
        QCOMPARE(StoredCell(w.Path(), "comment", 1).toString(), comment);
        if (closing) QVERIFY(!w.form->Widget()->isVisible());
        else QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
    }
};

int main(int argc, char** argv) {
    TestPendingRows t;
    return RunUnderApplication(argc, argv, &t);
}
#include "test_pending_rows.moc"
