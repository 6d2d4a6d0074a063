// Browsing by model through the real window: a click on a model lists its airframes, and each
// failure reaches the error report with its exact text, leaving the item list closed.
#include "data/ADO.h"
#include "main/Main.h"
#include "support/MainWindowFixture.h"
#include "vcl/DBGrids.h"
#include "vcl/StdCtrls.h"

#include <QtTest>

using namespace tv;
using namespace tv::test;

namespace {

// Model list order: null, Douglas..., Ан-2 (3 spellings), Ил-62, Ту-134.
const std::vector<RowSpec> kRows = {
    {"Ан-2", "СССР-07845", "1G185-14", "СССР-07845, RA-07845", "эксплуатируется", "Авиахимработы"},
    {"ан-2", "СССР-33127", "1G211-05", "СССР-33127", "хранение", "строчными"},
    {"АН-2", "СССР-17955", "1G164-38", "СССР-17955, RA-17955", "музей", "заглавными"},
    {"Ил-62", "СССР-86512", "4648414", "СССР-86512", "списан", "Аэрофлот"},
    {"Douglas DC-3 'Dakota'", "СССР-Л1234", "4321", "СССР-Л1234", "музей", "ленд-лиз"},
    {QVariant(), "СССР-00001", "1", QVariant(), "неизвестно", QVariant()},
    {"Ту-134", "СССР-65000", "0350920", "СССР-65000, RA-65000", "музей", "Первый\nвторая строка"},
};

}  // namespace

// Each slot builds its own window over a fresh register, so slots share no state and can run in
// any order. Clicks and searches go in through the fixture, and results are read from the two
// datasets and from the texts caught in w.boxes. Row ids follow the order of kRows, counted from
// 1, while ClickModel counts rows of the sorted model list from 0.
class TestBrowse : public QObject {
    Q_OBJECT
private slots:
    void clickListsTheModelsAirframes_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("ids");
        // The quotes in this name would end an SQL string literal early, so the row is found only
        // if the model reaches the query intact.
        QTest::newRow("apostrophe in the model") << 1 << QStringList{"5"};
        QTest::newRow("every spelling of a model") << 2 << QStringList{"1", "2", "3"};
        QTest::newRow("one airframe") << 4 << QStringList{"7"};
    }
    void clickListsTheModelsAirframes() {
        QFETCH(int, row);
        QFETCH(QStringList, ids);
        MainWindow w(kRows);
        // Seven register rows make five models: the three spellings of Ан-2 share one entry and
        // null has its own.
        QCOMPARE(w.form->ADODataSet1->RecordCount(), 5);
        w.ClickModel(row);
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(w.Items(), ids);
        QCOMPARE(w.form->ADODataSet2->RecNo(), 1);
        // RecNo counts from 1 and the clicked row from 0, so a click on row 4 gives record 5.
        QCOMPARE(w.form->ADODataSet1->RecNo(), row + 1);
        QVERIFY(w.form->DBGrid1->Focused());
    }

    // A list is opened first, so that the closed list at the end proves the failed click closed
    // it. The null model still becomes the current one.
    void nullModelIsAConversionError() {
        MainWindow w(kRows);
        w.ClickModel(2);
        QVERIFY(w.ItemsOpen());
        w.ClickModel(0);  // the null model, not current before the press
        QCOMPARE(w.boxes.captions, QStringList{"test_browse"});
        QCOMPARE(w.boxes.texts, QStringList{"Could not convert variant of type (Null) into type (OleStr)"});
        QVERIFY(!w.ItemsOpen());
        QCOMPARE(w.CurrentModel(), QString("<null>"));
    }

    void closedModelListIsAMissingField() {
        MainWindow w({}, false);
        QCOMPARE(w.boxes.texts.size(), 2);  // the connection, then the model list
        // Clearing the two startup messages leaves only what the click reports.
        w.boxes.Clear();
        w.ClickModel(-1);  // the blank row; no editor opens on a closed list
        QCOMPARE(w.boxes.texts, QStringList{"ADODataSet1: Field 'producer' not found."});
        QVERIFY(!w.ItemsOpen());
    }

    void engineFailureReportsItsMessage() {
        MainWindow w(kRows);
        w.ClickModel(2);
        QVERIFY(w.ItemsOpen());
        // The rename makes the next query fail inside the engine, after one click has already
        // worked. The wording is the engine's, so only the table name is looked for in it.
        QVERIFY(ExecSql(w.RegisterPath(), "ALTER TABLE items RENAME TO gone"));
        w.ClickModel(3);
        QCOMPARE(w.boxes.texts.size(), 1);
        QVERIFY2(w.boxes.texts[0].contains("items"), qPrintable(w.boxes.texts[0]));
        QVERIFY(!w.ItemsOpen());
        QCOMPARE(w.Items(), QStringList());
    }

    void clickAfterSearchReplacesTheResult() {
        MainWindow w(kRows);
        w.Search("65000");
        QCOMPARE(w.Items(), QStringList{"7"});
        w.ClickModel(3);
        QCOMPARE(w.Items(), QStringList{"4"});
        // The click replaces the rows found but leaves the search text in its box.
        QCOMPARE(w.form->Edit1->Text(), QString("65000"));
    }

    void reloadReadsTheRegisterAfresh() {
        MainWindow w(kRows);
        w.ClickModel(3);
        QCOMPARE(w.Items("state"), QStringList{"списан"});
        QVERIFY(ExecSql(w.RegisterPath(), "UPDATE items SET state = 'музей' WHERE id = 4"));
        // Going through another model makes the second click on row 3 a change of model, which
        // runs the query again and picks up the new state.
        w.ClickModel(2);
        w.ClickModel(3);
        QCOMPARE(w.Items("state"), QStringList{"музей"});
    }
};

int main(int argc, char** argv) {
    TestBrowse t;
    return RunUnderApplication(argc, argv, &t);
}
#include "test_browse.moc"
