// The main window's named fields come from its form description: a description that lacks
// one of them fails to build instead of leaving the handlers a missing component.
#include "core/Exception.h"
#include "main/Main.h"
#include "support/ErrorOf.h"
#include "support/RegisterFixture.h"
#include "vcl/FormReader.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace tv;
using tv::test::ErrorOf;

// Builds the main window from its own description, where every pointer checked must be set, and
// then from altered copies of that text, where CreateFrom must throw EReadError. The copies are
// changed in memory, one component at a time. Qt Test runs initTestCase before the other slots, so
// each form is created with a one-row register in the current directory.
class TestFormFields : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        tv::test::MakeRegister(dir_.path(), {{"Ан-2", "СССР-01", "1", "СССР-01", "a", "c"}});
        // The current directory belongs to the whole process, so it holds for the later tests;
        // dir_ is a member because QTemporaryDir removes its folder when destroyed.
        QVERIFY(QDir::setCurrent(dir_.path()));
    }

    void everyFieldIsBound() {
        TForm1 form(nullptr);
        form.Create();
        // Pointers of different classes all convert to const void*, a null staying null, so one
        // loop can check them.
        const std::initializer_list<const void*> fields = {
            form.ADOConnection1, form.ADODataSet1, form.DBGrid1, form.DataSource1, form.DataSource2, form.DBGrid2,
            form.ADODataSet2,    form.GroupBox1,   form.Edit1,   form.Button1,     form.DBMemo1,     form.Label1};
        for (const void* field : fields) QVERIFY(field);
    }

    // The description with one component renamed (nothing else names these) or given
    // another class.
    void aLackingComponentFails_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("message");
        // The message names the field left unbound, Label1, not the Label9 put in its place.
        QTest::newRow("label") << "object Label1: TLabel"
                               << "object Label9: TLabel"
                               << "Component Label1 not found";
        QTest::newRow("model grid") << "object DBGrid1: TDBGrid"
                                    << "object DBGrid9: TDBGrid"
                                    << "Component DBGrid1 not found";
        QTest::newRow("memo") << "object DBMemo1: TDBMemo"
                              << "object DBMemo9: TDBMemo"
                              << "Component DBMemo1 not found";
        QTest::newRow("group box") << "object GroupBox1: TGroupBox"
                                   << "object GroupBox9: TGroupBox"
                                   << "Component GroupBox1 not found";
        QTest::newRow("button") << "object Button1: TButton"
                                << "object Button9: TButton"
                                << "Component Button1 not found";
        // The name still matches here: a component of the wrong class counts as not found.
        QTest::newRow("another class") << "object Label1: TLabel"
                                       << "object Label1: TGroupBox"
                                       << "Component Label1 not found";
    }
    void aLackingComponentFails() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, message);
        QString text = FormResourceText(QStringLiteral("TForm1"));
        // replace() changes nothing when there is no match, so a reworded description would
        // otherwise be built unaltered.
        QVERIFY(text.contains(from));
        text.replace(from, to);
        TForm1 form(nullptr);
        QCOMPARE(ErrorOf<EReadError>([&] { form.CreateFrom(text); }), message);
    }
};

QTEST_MAIN(TestFormFields)
#include "test_form_fields.moc"
