// The real main window on a register link (offscreen): the model list, a click on a model and
// the search read the server's rows as on a register file; a link to a missing database gives
// the two error reports and an empty window, as a missing file does.
#include "data/ADO.h"
#include "data/pg/support/PgRegister.h"
#include "main/Main.h"
#include "support/MainWindowFixture.h"
#include "vcl/DBCtrls.h"
#include "vcl/DBGrids.h"
#include "vcl/StdCtrls.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QPlainTextEdit>
#include <QtTest>

using namespace tv;
using namespace tv::test;

namespace {

// Drives the real form against a PostgreSQL database filled from these rows. LinkWindow writes the
// link into a temporary folder, makes that the current directory and then creates the form, so the
// form finds the register at start-up. The tests click and type through the form's own controls
// and read the results out of its two data sets, while the box recorder collects the messages
// shown. The histories mix Cyrillic СССР with Latin cccp, which look alike but must not match each
// other.
const std::vector<RowSpec> kRows = {
    {u"Ан-2"_qs, u"СССР-07845"_qs, u"1G185-14"_qs, u"СССР-07845, RA-07845"_qs, u"летает"_qs, u"химработы"_qs},
    {u"ан-2"_qs, u"СССР-33127"_qs, u"1G211-05"_qs, u"СССР-33127"_qs, u"хранение"_qs, u"строчными"_qs},
    {u"Ил-62"_qs, u"СССР-86512"_qs, u"4648414"_qs, u"СССР-86512"_qs, u"списан"_qs, u"Аэрофлот"_qs},
    {u"Ту-134"_qs, u"RA-65000"_qs, u"0350920"_qs, u"cccp-65000, RA-65000"_qs, u"музей"_qs, u"Первый\nвторой"_qs},
};

// The main window started in a folder holding a register link to `uri`.
class LinkWindow {
public:
    // boxes is a member, so it exists before this body runs and catches the reports raised while
    // the form is being created.
    explicit LinkWindow(const QString& uri) : oldCwd_(QDir::currentPath()) {
        WriteLink(dir_.path(), uri);
        QDir::setCurrent(dir_.path());
        form = new TForm1(nullptr);
        form->Create();
        form->Widget()->show();
        form->Widget()->activateWindow();
        if (!QTest::qWaitForWindowActive(form->Widget()))
            QTest::qFail("the main window did not become active", __FILE__, __LINE__);
        form->FocusFirstControl();
        QCoreApplication::processEvents();
    }
    ~LinkWindow() {
        // The form goes first, while its folder still exists. The old directory is restored before
        // dir_ removes the folder, as members are destroyed after this body.
        delete form;
        QDir::setCurrent(oldCwd_);
    }
    void ClickModel(int row) {
        QTest::mouseClick(form->DBGrid1->View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          form->DBGrid1->CellRect(row, 0).center());
        QCoreApplication::processEvents();
    }
    void Search(const QString& text) {
        form->Edit1->SetText(text);
        QTest::mouseClick(form->Button1->Button(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    QStringList Values(TADODataSet* ds, const QString& field) const {
        QStringList out;
        // A closed data set gives an empty list, the same as an open one without rows; check
        // Active() where the difference matters.
        if (!ds->Active()) return out;
        for (int r = 0; r < ds->RecordCount(); ++r) out << ds->FieldByName(field)->ValueAt(r).toString();
        return out;
    }

    BoxRecorder boxes;
    TForm1* form = nullptr;

private:
    QTemporaryDir dir_;
    QString oldCwd_;
};

}  // namespace

class TestPgWindow : public QObject {
    Q_OBJECT
private slots:
    void browsesAndSearchesTheServer() {
        QVERIFY2(PgTestServerKnown(), qPrintable(PgTestServerMissing()));
        PgTestDatabase db(u"window"_qs, u"LOCALE_PROVIDER icu ICU_LOCALE 'ru-RU' LOCALE 'C.UTF-8'"_qs);
        QVERIFY2(db.Error().isEmpty(), qPrintable(db.Error()));
        QCOMPARE(LoadPgItems(db, kRows), QString());
        LinkWindow w(db.Uri());
        QCOMPARE(w.boxes.texts, QStringList());
        // Four rows give three models, as Ан-2 and ан-2 count as one.
        QCOMPARE(w.Values(w.form->ADODataSet1, u"producer"_qs).size(), 3);
        w.ClickModel(1);  // Ил-62 (a click on the current model opens its editor instead)
        QCOMPARE(w.Values(w.form->ADODataSet2, u"reg"_qs), QStringList{u"СССР-86512"_qs});
        w.ClickModel(0);  // Ан-2, in both spellings
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(w.Values(w.form->ADODataSet2, u"reg"_qs), (QStringList{u"СССР-07845"_qs, u"СССР-33127"_qs}));
        QCOMPARE(w.form->DBMemo1->Memo()->toPlainText(), u"химработы"_qs);
        w.Search(u"ссср"_qs);
        // The Cyrillic search ignores case but leaves out RA-65000, whose history has Latin cccp.
        QCOMPARE(w.Values(w.form->ADODataSet2, u"reg"_qs),
                 (QStringList{u"СССР-07845"_qs, u"СССР-33127"_qs, u"СССР-86512"_qs}));
        w.Search(u"CCCP"_qs);
        QCOMPARE(w.Values(w.form->ADODataSet2, u"reg"_qs), QStringList{u"RA-65000"_qs});
        QCOMPARE(w.boxes.texts, QStringList());
    }

    void missingDatabaseGivesTwoReports() {
        QVERIFY2(PgTestServerKnown(), qPrintable(PgTestServerMissing()));
        LinkWindow w(PgTestUri(u"t_no_such_database"_qs));
        // Both reports come while the window is being built, before the test touches a control.
        QCOMPARE(w.boxes.texts.size(), 2);
        for (const QString& text : w.boxes.texts) {
            QVERIFY2(text.contains(u"the database does not exist"_qs), qPrintable(text));
            QVERIFY2(text.contains(u"t_no_such_database"_qs), qPrintable(text));
        }
        QVERIFY(!w.form->ADODataSet1->Active());
        QVERIFY(!w.form->ADODataSet2->Active());
    }
};

int main(int argc, char** argv) {
    TestPgWindow t;
    return RunUnderApplication(argc, argv, &t);
}
#include "test_pg_window.moc"
