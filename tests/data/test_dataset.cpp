// TDataSet over a stand-in engine: opening and closing, moving, the editing states, write-back
// of posted rows and the events the views get.
#include "core/Exception.h"
#include "data/ADO.h"
#include "support/FakeEngine.h"

#include <QtTest>

using namespace tv;
using namespace tv::test;

namespace {

// Every test builds its own Fixture: a fake register, a data source on its data set, and a link
// that writes the events it receives into a trace. A test drives the data set through ds() and
// F(), then compares Take() with the expected events and reg.engine->writes with the expected
// engine calls. Nothing carries over between tests, so each starts from the same three rows with
// keys 1 to 3 and a closed data set.
struct Fixture {
    Fixture() {
        FillItems(*reg.engine);
        source = new TDataSource(&reg.owner);
        source->SetName(QStringLiteral("DataSource1"));
        source->SetDataSet(reg.dataSet);
        // The link is attached while the data set is still closed, so the events of the first
        // Open() are in the trace too.
        link.SetDataSource(source);
    }
    TADODataSet& ds() { return *reg.dataSet; }
    // Hands over the trace and leaves it empty, so each call returns only the events since the one
    // before. Tests call it and ignore the result to discard the events of their preparation.
    QString Take() { return std::exchange(link.trace, QString()); }
    // Looks the field up anew on each call. Close() releases the fields, so a pointer kept across
    // a close and reopen must not be used.
    TField* F(const char* name) { return ds().FieldByName(QString::fromLatin1(name)); }

    // Members are destroyed in reverse order: link goes before reg, which holds the data set and
    // the owner that source was created with.
    FakeRegister reg;
    TDataSource* source;
    TraceLink link;
};

}  // namespace

// Qt Test runs the private slots one by one and calls a slot repeatedly, once per row, when a slot
// of the same name with _data exists. Since each slot makes its own Fixture, their order has no
// effect on the results.
class TestDataSet : public QObject {
    Q_OBJECT
private slots:
    void openMakesFieldsAndFirstRowCurrent();
    void openFailureLeavesClosed();
    void closeReleasesFieldsAndNeverPosts();
    void fieldByNameNamesTheDataSet();
    void moves_data();
    void moves();
    void moveIntoEmptyResult();
    void editAndPostWritesOnlyChangedFields();
    void fieldSetTwicePostsTheSecondValue();
    void movingPostsChangedRowCancelsUnchanged();
    void failedPostLeavesEverythingAsBefore();
    void insertPlacesNewRowBeforeCurrent();
    void movingOffNewRowCountsFromWhereItStood_data();
    void movingOffNewRowCountsFromWhereItStood();
    void insertedRowGetsKeyAndCounter();
    void appendedRowWithoutChangesVanishesOnMove();
    void deleteMovesToNextOrPrevious();
    void deleteOfNewRowOnlyDropsIt();
    void failedDeleteLeavesRow();
    void editOnEmptyDataSetInserts();
    void readOnlyDataSetAndField();
    void postAsksViewsForTheirText();
    void nonVisualLinksAreToldFirst();
    void rowReadsIncludePendingChange();
    void activeWhileLoadingIsOnlyNoted();
};

void TestDataSet::openMakesFieldsAndFirstRowCurrent() {
    Fixture f;
    f.ds().Open();
    // In a trace, an event name ends with a semicolon, and a bracketed word is the link's own
    // reaction to it. [Active] or [Editing] follows deUpdateState when that state has flipped. The
    // order matters: layout is announced before data.
    QCOMPARE(f.Take(), QStringLiteral("deUpdateState;[Active]deLayoutChange;deDataSetChange;"));
    QCOMPARE(f.ds().State(), TDataSetState::dsBrowse);
    QCOMPARE(f.ds().FieldCount(), 4);
    QCOMPARE(f.ds().Fields()[1]->FieldName(), QStringLiteral("producer"));
    QCOMPARE(f.ds().RecordCount(), 3);
    QCOMPARE(f.ds().RecNo(), 1);
    QVERIFY(f.ds().Bof());
    QVERIFY(!f.ds().Eof());
    QCOMPARE(f.F("producer")->AsString(), QStringLiteral("Ан-2"));
    QCOMPARE(f.reg.engine->lastSql, QStringLiteral("select * from items"));
}

void TestDataSet::openFailureLeavesClosed() {
    Fixture f;
    f.reg.engine->failExecute =
        QStringLiteral("The Microsoft Jet database engine cannot find the input table or query 'items'");
    QCOMPARE(ErrorOf([&] { f.ds().Open(); }),
             QStringLiteral("The Microsoft Jet database engine cannot find the input table or query 'items'"));
    QVERIFY(!f.ds().Active());
    QCOMPARE(f.ds().FieldCount(), 0);
    // A failed opening must stay invisible to the views: the trace is empty, not an activation
    // followed by a deactivation.
    QCOMPARE(f.Take(), QString());
    f.ds().Open();  // the next opening runs the command again
    QVERIFY(f.ds().Active());
}

void TestDataSet::closeReleasesFieldsAndNeverPosts() {
    Fixture f;
    f.ds().Open();
    // Setting text on a browsing data set starts the edit by itself, so no Edit() call is needed
    // before it.
    f.F("reg")->SetText(QStringLiteral("СССР-9"));
    f.Take();
    f.ds().Close();
    // One deUpdateState carries both flips, Active and Editing. There is no deUpdateRecord, so the
    // views are not asked for their text and the pending change is dropped without reaching the
    // engine.
    QCOMPARE(f.Take(), QStringLiteral("deUpdateState;[Active][Editing]deLayoutChange;"));
    QCOMPARE(f.ds().State(), TDataSetState::dsInactive);
    QCOMPARE(f.ds().FieldCount(), 0);
    QCOMPARE(f.ds().RecordCount(), 0);
    QVERIFY(f.reg.engine->writes.isEmpty());
    f.ds().Close();  // closing a closed data set does nothing
    QCOMPARE(f.Take(), QString());
    f.ds().Open();  // opened again: read afresh, the dropped change is not there
    QCOMPARE(f.F("reg")->AsString(), QStringLiteral("СССР-1"));
}

void TestDataSet::fieldByNameNamesTheDataSet() {
    Fixture f;
    // A closed data set has no fields, so even a column that exists in the register is not found.
    QCOMPARE(ErrorOf([&] { f.F("producer"); }), QStringLiteral("ADODataSet1: Field 'producer' not found"));
    f.ds().Open();
    // The lookup ignores case but returns the field with the column's own spelling. For an unknown
    // name FieldByName throws, while FindField returns null.
    QCOMPARE(f.F("PRODUCER")->FieldName(), QStringLiteral("producer"));
    QCOMPARE(ErrorOf([&] { f.F("serial"); }), QStringLiteral("ADODataSet1: Field 'serial' not found"));
    QVERIFY(!f.ds().FindField(QStringLiteral("serial")));
}

// Each character of "moves" is one call, decoded by the switch in moves(); a digit is a record
// number. "scrolls" lists the distances reported by the scroll events, in order, joined by commas.
void TestDataSet::moves_data() {
    QTest::addColumn<QString>("moves");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<bool>("bof");
    QTest::addColumn<bool>("eof");
    QTest::addColumn<QString>("scrolls");
    QTest::newRow("next") << "N" << 2 << false << false << "1";
    // From row 1 the first two steps reach row 3, each reporting 1. The third cannot move: it
    // reports no scroll and only sets Eof, which is why merely standing on the last row is not yet
    // Eof.
    QTest::newRow("next past the end") << "NNN" << 3 << false << true << "1,1";
    QTest::newRow("prior at the start") << "P" << 1 << true << false << "";
    QTest::newRow("last") << "L" << 3 << false << true << "2";
    QTest::newRow("last then first") << "LF" << 1 << true << false << "2,-2";
    QTest::newRow("move by too far") << "+" << 3 << false << true << "2";
    QTest::newRow("back by too far") << "L-" << 1 << true << false << "2,-2";
    QTest::newRow("row number") << "2" << 2 << false << false << "1";
    // The number is clamped to the last row, 3, a scroll of 2 from row 1. Unlike Last(), which
    // ends on the same row, this leaves Eof false.
    QTest::newRow("row number beyond") << "9" << 3 << false << false << "2";
}

void TestDataSet::moves() {
    QFETCH(QString, moves);
    QFETCH(QString, scrolls);
    Fixture f;
    f.ds().Open();
    f.Take();
    for (QChar m : moves) {
        switch (m.unicode()) {
        case 'N': f.ds().Next(); break;
        case 'P': f.ds().Prior(); break;
        case 'F': f.ds().First(); break;
        case 'L': f.ds().Last(); break;
        case '+': f.ds().MoveBy(5); break;
        case '-': f.ds().MoveBy(-5); break;
        default: f.ds().SetRecNo(m.digitValue());
        }
    }
    QTEST(f.ds().RecNo(), "recNo");
    QTEST(f.ds().Bof(), "bof");
    QTEST(f.ds().Eof(), "eof");
    QStringList got;
    // The prefix "deDataSetScroll:" is 16 characters long, so mid(16) leaves the bare distance,
    // for example "-2".
    for (const QString& e : f.Take().split(u';', Qt::SkipEmptyParts))
        if (e.startsWith(QLatin1String("deDataSetScroll:"))) got << e.mid(16);
    QCOMPARE(got.join(u','), scrolls);
}

void TestDataSet::moveIntoEmptyResult() {
    Fixture f;
    // Rows and keys are separate lists in the fake engine and are emptied together, so that they
    // still match.
    f.reg.engine->rows.clear();
    f.reg.engine->keys.clear();
    f.ds().Open();
    // RecNo() counts from 1, so 0 means there is no current row; CurrentRow() counts from 0 and
    // says the same with -1. Reading a field then gives null and does not throw.
    QCOMPARE(f.ds().RecNo(), 0);
    QVERIFY(f.ds().Bof() && f.ds().Eof());
    QCOMPARE(f.ds().MoveBy(1), 0);
    f.ds().Last();
    QCOMPARE(f.ds().CurrentRow(), -1);
    QVERIFY(f.F("reg")->IsNull());
}

void TestDataSet::editAndPostWritesOnlyChangedFields() {
    Fixture f;
    f.ds().Open();
    f.ds().Next();
    f.Take();
    f.F("reg")->SetText(QStringLiteral("СССР-22"));
    QCOMPARE(f.Take(), QStringLiteral("deUpdateState;[Editing]deFieldChange;[Record]"));
    QCOMPARE(f.ds().State(), TDataSetState::dsEdit);
    QVERIFY(f.ds().Modified());
    f.ds().Post();
    // Post() asks the views for their text first, then writes, and only then leaves the editing
    // state. The write list names the row by its key and holds only the changed field.
    QCOMPARE(f.Take(), QStringLiteral("deUpdateRecord;[Update]deUpdateState;[Editing]deDataSetChange;"));
    QCOMPARE(f.reg.engine->writes, QStringList{QStringLiteral("update 2: reg=СССР-22")});
    QCOMPARE(f.ds().State(), TDataSetState::dsBrowse);
    QCOMPARE(f.ds().RecNo(), 2);
    QCOMPARE(f.F("reg")->AsString(), QStringLiteral("СССР-22"));
}

// A cell edited, left and corrected within one edit of the row: the correction is what is
// written, once.
void TestDataSet::fieldSetTwicePostsTheSecondValue() {
    Fixture f;
    f.ds().Open();
    f.ds().Next();
    f.F("reg")->SetText(QStringLiteral("СССР-2x"));
    f.F("reg")->SetText(QStringLiteral("СССР-22"));
    QCOMPARE(f.F("reg")->AsString(), QStringLiteral("СССР-22"));
    f.ds().Post();
    QCOMPARE(f.reg.engine->writes, QStringList{QStringLiteral("update 2: reg=СССР-22")});
    QCOMPARE(f.F("reg")->AsString(), QStringLiteral("СССР-22"));
}

void TestDataSet::movingPostsChangedRowCancelsUnchanged() {
    Fixture f;
    f.ds().Open();
    f.ds().Edit();
    f.Take();
    f.ds().Next();  // no change: cancelled, nothing written
    // deUpdateRecord comes even though nothing has changed yet, because a view may still hold
    // typed text. Only after that is the edit found unchanged and cancelled; the scroll is
    // reported last, once the data set is browsing again.
    QCOMPARE(f.Take(),
             QStringLiteral(
                 "deCheckBrowseMode;deUpdateRecord;[Update]deUpdateState;[Editing]deDataSetChange;deDataSetScroll:1;"));
    QVERIFY(f.reg.engine->writes.isEmpty());
    f.F("producer")->SetText(QStringLiteral("Ил-18"));
    f.ds().Prior();  // a change: posted, then the move
    QCOMPARE(f.reg.engine->writes, QStringList{QStringLiteral("update 2: producer=Ил-18")});
    QCOMPARE(f.ds().RecNo(), 1);
    QCOMPARE(f.ds().State(), TDataSetState::dsBrowse);
}

void TestDataSet::failedPostLeavesEverythingAsBefore() {
    Fixture f;
    f.ds().Open();
    f.F("reg")->SetText(QStringLiteral("СССР-11"));
    const QString refusal = QStringLiteral("Row cannot be located for updating");
    // The refusal applies to one write only: the second Next() below succeeds without resetting
    // it.
    f.reg.engine->failWrite = refusal;
    // The write comes before the move, so its exception leaves Next() with the row, the state and
    // the pending text untouched. The same call can simply be repeated.
    QCOMPARE(ErrorOf([&] { f.ds().Next(); }), refusal);
    QCOMPARE(f.ds().State(), TDataSetState::dsEdit);
    QCOMPARE(f.ds().RecNo(), 1);
    QVERIFY(f.ds().Modified());
    QCOMPARE(f.F("reg")->AsString(), QStringLiteral("СССР-11"));
    QVERIFY(f.reg.engine->writes.isEmpty());
    f.ds().Next();  // the engine accepts it now
    QCOMPARE(f.reg.engine->writes, QStringList{QStringLiteral("update 1: reg=СССР-11")});
    QCOMPARE(f.ds().RecNo(), 2);
}

void TestDataSet::insertPlacesNewRowBeforeCurrent() {
    Fixture f;
    f.ds().Open();
    f.ds().Next();
    f.Take();
    // The new row takes position 2 and counts in RecordCount(); the former current row moves to
    // position 3, which is index 2 for DisplayTextAt(). Cancel() removes it and makes that former
    // row current again.
    f.ds().Insert();
    QCOMPARE(f.Take(), QStringLiteral("deCheckBrowseMode;deUpdateState;[Editing]deDataSetChange;"));
    QCOMPARE(f.ds().State(), TDataSetState::dsInsert);
    QCOMPARE(f.ds().RecordCount(), 4);
    QCOMPARE(f.ds().RecNo(), 2);
    QVERIFY(f.F("producer")->IsNull());
    QCOMPARE(f.F("producer")->DisplayTextAt(2), QStringLiteral("Ил-14"));  // the old current row, moved down
    f.ds().Cancel();
    QCOMPARE(f.ds().RecordCount(), 3);
    QCOMPARE(f.ds().RecNo(), 2);
    QCOMPARE(f.F("producer")->AsString(), QStringLiteral("Ил-14"));
    QVERIFY(f.reg.engine->writes.isEmpty());
}

// The rows stand as Ан-2, the new row, Ил-14, and a third one without a producer. The new row
// vanishes on the move, yet distances count from its place: one down is Ил-14, although that row
// then has record number 2 again.
void TestDataSet::movingOffNewRowCountsFromWhereItStood_data() {
    QTest::addColumn<int>("distance");
    QTest::addColumn<QString>("producer");
    QTest::addColumn<int>("moved");
    QTest::newRow("up: the row above") << -1 << "Ан-2" << -1;
    QTest::newRow("down: the row below") << 1 << "Ил-14" << 1;
    QTest::newRow("two down") << 2 << "" << 2;
    // Two rows lie below the new one, so 9 is cut to 2; below, -9 is cut to -1 as there is only
    // one above. MoveBy() returns the distance really moved.
    QTest::newRow("far down") << 9 << "" << 2;
    QTest::newRow("far up") << -9 << "Ан-2" << -1;
}

void TestDataSet::movingOffNewRowCountsFromWhereItStood() {
    QFETCH(int, distance);
    Fixture f;
    f.ds().Open();
    f.ds().Next();
    f.ds().Insert();  // stands between Ан-2 and Ил-14
    QTEST(f.ds().MoveBy(distance), "moved");
    QTEST(f.F("producer")->AsString(), "producer");
    QCOMPARE(f.ds().RecordCount(), 3);
}

void TestDataSet::insertedRowGetsKeyAndCounter() {
    Fixture f;
    f.ds().Open();
    f.ds().Insert();
    f.F("producer")->SetText(QStringLiteral("Ту-134"));
    f.ds().Post();
    // Only the field that was set is passed to the insert. The key 4 comes from the engine's
    // counter and is read back into "id", while the row stays at position 1 where it was inserted.
    QCOMPARE(f.reg.engine->writes, QStringList{QStringLiteral("insert 4: producer=Ту-134")});
    QCOMPARE(f.ds().State(), TDataSetState::dsBrowse);
    QCOMPARE(f.ds().RecordCount(), 4);
    QCOMPARE(f.ds().RecNo(), 1);
    QCOMPARE(f.F("id")->AsString(), QStringLiteral("4"));
    QCOMPARE(f.F("producer")->DisplayTextAt(1), QStringLiteral("Ан-2"));
}

void TestDataSet::appendedRowWithoutChangesVanishesOnMove() {
    Fixture f;
    f.ds().Open();
    f.ds().Append();
    QCOMPARE(f.ds().RecNo(), 4);
    QVERIFY(f.ds().Eof());
    f.Take();
    // The unchanged new row is dropped during the move, and the distance still counts from it:
    // from position 4 to row 3 is -1, the same number the scroll event carries.
    QCOMPARE(f.ds().MoveBy(-1), -1);
    QCOMPARE(f.Take(),
             QStringLiteral(
                 "deCheckBrowseMode;deUpdateRecord;[Update]deUpdateState;[Editing]deDataSetChange;deDataSetScroll:-1;"));
    QCOMPARE(f.ds().RecordCount(), 3);
    QCOMPARE(f.ds().RecNo(), 3);  // the row above the vanished one: the last
    QVERIFY(!f.ds().Bof() && !f.ds().Eof());
    QVERIFY(f.reg.engine->writes.isEmpty());
    f.ds().Append();
    f.F("reg")->SetText(QStringLiteral("СССР-4"));
    f.ds().First();
    QCOMPARE(f.reg.engine->writes, QStringList{QStringLiteral("insert 4: reg=СССР-4")});
    QCOMPARE(f.F("reg")->DisplayTextAt(3), QStringLiteral("СССР-4"));
}

void TestDataSet::deleteMovesToNextOrPrevious() {
    Fixture f;
    f.ds().Open();
    f.ds().Next();
    f.F("reg")->SetText(QStringLiteral("dropped with the row"));
    f.Take();
    f.ds().Delete();
    // Neither deCheckBrowseMode nor deUpdateRecord is sent: the pending text goes with the row, so
    // asking the views for more would be pointless. No scroll is reported either, although another
    // row is now current.
    QCOMPARE(f.Take(), QStringLiteral("deUpdateState;[Editing]deDataSetChange;"));
    QCOMPARE(f.reg.engine->writes, QStringList{QStringLiteral("delete 2")});
    QCOMPARE(f.ds().RecordCount(), 2);
    QCOMPARE(f.F("reg")->AsString(), QStringLiteral("СССР-3"));
    f.ds().Delete();  // the last row: the one before becomes current
    QCOMPARE(f.F("reg")->AsString(), QStringLiteral("СССР-1"));
    f.ds().Delete();
    QCOMPARE(f.ds().RecNo(), 0);
    QCOMPARE(ErrorOf([&] { f.ds().Delete(); }),
             QStringLiteral("ADODataSet1: Cannot perform this operation on an empty dataset"));
}

void TestDataSet::deleteOfNewRowOnlyDropsIt() {
    Fixture f;
    f.ds().Open();
    f.ds().Insert();
    f.F("reg")->SetText(QStringLiteral("x"));
    f.ds().Delete();
    QCOMPARE(f.ds().RecordCount(), 3);
    QCOMPARE(f.ds().State(), TDataSetState::dsBrowse);
    QVERIFY(f.reg.engine->writes.isEmpty());
}

void TestDataSet::failedDeleteLeavesRow() {
    Fixture f;
    f.ds().Open();
    f.F("reg")->SetText(QStringLiteral("kept"));
    f.reg.engine->failWrite = QStringLiteral("Could not delete: the register is locked");
    // The pending change may only be discarded once the engine has deleted the row. Here it
    // refuses, so the edit goes on with the text "kept".
    QCOMPARE(ErrorOf([&] { f.ds().Delete(); }), QStringLiteral("Could not delete: the register is locked"));
    QCOMPARE(f.ds().RecordCount(), 3);
    QCOMPARE(f.ds().State(), TDataSetState::dsEdit);
    QCOMPARE(f.F("reg")->AsString(), QStringLiteral("kept"));
}

void TestDataSet::editOnEmptyDataSetInserts() {
    Fixture f;
    f.reg.engine->rows.clear();
    f.reg.engine->keys.clear();
    f.ds().Open();
    // There is no row to edit, so Edit() starts a new one, and Cancel() brings the count back to
    // 0.
    f.ds().Edit();
    QCOMPARE(f.ds().State(), TDataSetState::dsInsert);
    QCOMPARE(f.ds().RecordCount(), 1);
    f.ds().Cancel();
    QCOMPARE(f.ds().RecordCount(), 0);
    f.F("reg")->SetText(QStringLiteral("СССР-5"));  // typing into an empty list starts a new row
    QCOMPARE(f.ds().State(), TDataSetState::dsInsert);
    f.ds().Next();
    // The key is 4 although the list was emptied: the fake's counter does not depend on the rows
    // present.
    QCOMPARE(f.reg.engine->writes, QStringList{QStringLiteral("insert 4: reg=СССР-5")});
}

void TestDataSet::readOnlyDataSetAndField() {
    Fixture f;
    QCOMPARE(ErrorOf([&] { f.ds().Edit(); }),
             QStringLiteral("ADODataSet1: Cannot perform this operation on a closed dataset"));
    f.ds().Open();
    QVERIFY(f.F("reg")->CanModify());
    QVERIFY(f.F("id")->ReadOnly());
    QVERIFY(!f.F("id")->CanModify());
    // The refusal comes before any edit starts, so the data set is still browsing afterwards.
    QCOMPARE(ErrorOf([&] { f.F("id")->SetText(QStringLiteral("9")); }),
             QStringLiteral("ADODataSet1: Field 'id' cannot be modified"));
    QCOMPARE(f.ds().State(), TDataSetState::dsBrowse);
    f.ds().Close();
    // The flag is changed while the data set is closed, so the next opening works with it.
    f.reg.engine->canModify = false;
    f.ds().Open();
    QVERIFY(!f.ds().CanModify());
    QVERIFY(!f.F("reg")->CanModify());
    for (auto op : {&TDataSet::Edit, &TDataSet::Insert, &TDataSet::Append, &TDataSet::Delete})
        QCOMPARE(ErrorOf([&] { (f.ds().*op)(); }), QStringLiteral("ADODataSet1: Cannot modify a read-only dataset"));
    QCOMPARE(ErrorOf([&] { f.F("reg")->SetText(QStringLiteral("x")); }),
             QStringLiteral("ADODataSet1: Cannot modify a read-only dataset"));
    QCOMPARE(f.ds().State(), TDataSetState::dsBrowse);
}

void TestDataSet::postAsksViewsForTheirText() {
    Fixture f;
    f.ds().Open();
    // Stands for a control that hands over its typed text when asked. At the time of Post() the
    // row is still unchanged, so Post() must ask the views before it decides whether there is
    // anything to write.
    f.link.onUpdateData = [&] { f.F("comment")->SetText(QStringLiteral("typed")); };
    f.ds().Edit();
    f.Take();
    f.ds().Post();
    // The view's change during deUpdateRecord is not reported back to it (no "[Record]").
    QCOMPARE(f.Take(), QStringLiteral("deUpdateRecord;[Update]deFieldChange;deUpdateState;[Editing]deDataSetChange;"));
    QCOMPARE(f.reg.engine->writes, QStringList{QStringLiteral("update 1: comment=typed")});
    f.link.onUpdateData = [&] { f.F("id")->SetText(QStringLiteral("x")); };
    f.ds().Edit();
    // The exception thrown in the view's handler passes out through Post(). The row stays in edit,
    // so the entry can be corrected.
    QCOMPARE(ErrorOf([&] { f.ds().Post(); }), QStringLiteral("'x' is not a valid integer value for field 'id'"));
    QCOMPARE(f.ds().State(), TDataSetState::dsEdit);
}

void TestDataSet::nonVisualLinksAreToldFirst() {
    Fixture f;
    QString log;
    TraceLink nonVisual(false);
    f.link.log = &log;
    f.link.tag = QStringLiteral("grid");
    nonVisual.log = &log;
    nonVisual.tag = QStringLiteral("lookup");
    nonVisual.SetDataSource(f.source);
    f.ds().Open();
    // Opening sends three events, hence three pairs. The non-visual link comes first in each pair
    // although it was attached after the grid's link.
    QCOMPARE(log, QStringLiteral("lookup;grid;lookup;grid;lookup;grid;"));
}

void TestDataSet::rowReadsIncludePendingChange() {
    Fixture f;
    QCOMPARE(f.ds().TextAt(0, 0), QString());
    f.ds().Open();
    f.ds().Next();
    f.F("reg")->SetText(QStringLiteral("СССР-20"));
    // Arguments are row and field, both counted from 0. The pending text shows only in the current
    // row, index 1; row 0 keeps its stored value.
    QCOMPARE(f.ds().TextAt(1, 2), QStringLiteral("СССР-20"));
    QCOMPARE(f.ds().TextAt(0, 2), QStringLiteral("СССР-1"));
    QVERIFY(f.ds().FieldChanged(2));
    QVERIFY(!f.ds().FieldChanged(1));
    QCOMPARE(f.ds().TextAt(1, 3), QStringLiteral("(Memo)"));
    QCOMPARE(f.ds().TextAt(2, 3), QStringLiteral("(MEMO)"));
    QVERIFY(f.ds().IsNullAt(2, 1));
    // Reading a row out of range gives an empty value, but writing to a field out of range throws:
    // with four fields the last valid index is 3.
    QCOMPARE(f.ds().ValueAt(7, 1), QVariant());
    QCOMPARE(ErrorOf([&] { f.ds().SetFieldValue(4, 1); }), QStringLiteral("ADODataSet1: Field index out of range"));
    f.ds().Cancel();
    QCOMPARE(f.ds().TextAt(1, 2), QStringLiteral("СССР-2"));
}

void TestDataSet::activeWhileLoadingIsOnlyNoted() {
    Fixture f;
    f.ds().SetLoading(true);
    // While loading, the request is only remembered; Loaded() ends the loading state and then
    // carries out the opening.
    f.ds().SetActive(true);
    QVERIFY(!f.ds().Active());
    f.ds().Loaded();
    QVERIFY(f.ds().Active());
    QVERIFY(!f.ds().Loading());
}

QTEST_GUILESS_MAIN(TestDataSet)
#include "test_dataset.moc"
