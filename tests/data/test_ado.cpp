// TADOConnection and TADODataSet: the connection string, opening the connection, loading,
// the command text and its parameters, over a stand-in engine.
#include "core/Exception.h"
#include "data/ADO.h"
#include "data/CommandParams.h"
#include "data/ConnectionString.h"
#include "support/FakeEngine.h"
#include "support/FormCommands.h"
#include "support/PropValues.h"

#include <QtTest>

using namespace tv;
using namespace tv::test;

namespace {

// The ConnectionString value of the form description.
QString ConnectionStringOfForm() {
    return FormPropertyText(QStringLiteral("ADOConnection1"), QStringLiteral("ConnectionString"));
}

// The data set of `r` being loaded with Active = True, its engine failing the command with
// `message`.
void LoadFailing(FakeRegister& r, const QString& message) {
    // The failure is only prepared here. SetActive during loading just notes the wish to open, so
    // the command runs, and fails, when the caller calls Loaded.
    r.engine->failExecute = message;
    r.dataSet->SetLoading(true);
    r.dataSet->SetActive(true);
}

}  // namespace

class TestAdo : public QObject {
    Q_OBJECT
private slots:
    void formConnectionStringHasItsEighteenPairs();
    void connectionStringValues_data();
    void connectionStringValues();
    void connectionProperties();
    void providerMustBeJet();
    void databasePasswordIsRefused();
    void connectedWhileLoadingOpensInLoaded();
    void loadFailureGoesToHandlerOrOn();
    void commandTextOnlyWhileClosed();
    void paramMarkers_data();
    void paramMarkers();
    void parametersAreBound();
    void parameterByName();
    void dataSetLoadedFailureIsReported();
    void dataSetPropertiesOfTheForm();
    void closingConnectionClosesDataSets();
    void registeredClasses();
};

// The pairs are compared in order, then joined again and compared with the source text, so an
// extra separator or blank in the form's string would also be noticed.
void TestAdo::formConnectionStringHasItsEighteenPairs() {
    const QString cs = ConnectionStringOfForm();
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"Provider", "Microsoft.Jet.OLEDB.4.0"},
        {"User ID", "Admin"},
        {"Data Source", "merovane.mdb"},
        {"Mode", "Share Deny None"},
        {"Extended Properties", ""},
        {"Jet OLEDB:System database", ""},
        {"Jet OLEDB:Registry Path", ""},
        {"Jet OLEDB:Database Password", ""},
        {"Jet OLEDB:Engine Type", "5"},
        {"Jet OLEDB:Database Locking Mode", "1"},
        {"Jet OLEDB:Global Partial Bulk Ops", "2"},
        {"Jet OLEDB:Global Bulk Transactions", "1"},
        {"Jet OLEDB:New Database Password", ""},
        {"Jet OLEDB:Create System Database", "False"},
        {"Jet OLEDB:Encrypt Database", "False"},
        {"Jet OLEDB:Don't Copy Locale on Compact", "False"},
        {"Jet OLEDB:Compact Without Replica Repair", "False"},
        {"Jet OLEDB:SFP", "False"},
    };
    const auto pairs = ParseConnectionString(cs);
    // Checked before the loop, which indexes both lists by the same counter.
    QCOMPARE(pairs.size(), expected.size());
    QStringList written;
    for (size_t i = 0; i < pairs.size(); ++i) {
        QCOMPARE(pairs[i].name, QString::fromUtf8(expected[i].first));
        QCOMPARE(pairs[i].value, QString::fromUtf8(expected[i].second));
        // The parser drops the quotes, so an empty value has to get them back to match the form,
        // as in Extended Properties="".
        const QString value = pairs[i].value.isEmpty() ? QStringLiteral("\"\"") : pairs[i].value;
        written << pairs[i].name + u'=' + value;
    }
    QCOMPARE(written.join(u';'), cs);  // the pairs as written: nothing else in the string
}

void TestAdo::connectionStringValues_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "Provider=X;Data Source=a.mdb"
                           << "Data Source"
                           << "a.mdb";
    // Names match in any case, and blanks around name and value are dropped, while the one inside
    // "a b.mdb" stays.
    QTest::newRow("any case and blanks") << "Provider=X; data source = a b.mdb ;"
                                         << "Data Source"
                                         << "a b.mdb";
    QTest::newRow("empty quoted") << "Extended Properties=\"\";Mode=1"
                                  << "Extended Properties"
                                  << "";
    // A semicolon inside quotes is part of the value and does not end the pair.
    QTest::newRow("quoted with ;") << "Data Source=\"a;b.mdb\";Mode=1"
                                   << "Data Source"
                                   << "a;b.mdb";
    // Within a quoted value a doubled quote stands for one: 'it''s.mdb' reads as it's.mdb.
    QTest::newRow("single quotes, doubled") << "Data Source='it''s.mdb'"
                                            << "Data Source"
                                            << "it's.mdb";
    // A missing name gives an empty string, the same answer as a name whose value is empty.
    QTest::newRow("missing") << "Provider=X"
                             << "Data Source"
                             << "";
    QTest::newRow("last wins") << "Mode=1;Mode=2"
                               << "Mode"
                               << "2";
    // A piece without an equals sign must not swallow or shift the pair after it.
    QTest::newRow("name without value") << "Persist Security Info;Mode=3"
                                        << "Mode"
                                        << "3";
}

void TestAdo::connectionStringValues() {
    QFETCH(QString, text);
    QFETCH(QString, name);
    // QTEST compares with the column called "value" in the current data row.
    QTEST(ConnectionStringValue(text, name), "value");
}

// Sets the properties the way a form description does, with texts as strings and True, False or cm
// names as identifiers, then reads them back through the typed getters.
void TestAdo::connectionProperties() {
    TADOConnection c(nullptr);
    const QString cs = ConnectionStringOfForm();
    c.SetProperty(QStringLiteral("ConnectionString"), StrValue(cs));
    c.SetProperty(QStringLiteral("LoginPrompt"), IdentValue(QStringLiteral("False")));
    c.SetProperty(QStringLiteral("Mode"), IdentValue(QStringLiteral("cmShareDenyNone")));
    c.SetProperty(QStringLiteral("Provider"), StrValue(QStringLiteral("Microsoft.Jet.OLEDB.4.0")));
    QCOMPARE(c.ConnectionString(), cs);
    QVERIFY(!c.LoginPrompt());
    // cmShareDenyNone is stored as the number ADO uses for that mode, 16.
    QCOMPARE(c.ModeValue(), 16);
    QCOMPARE(c.Provider(), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    QCOMPARE(c.ConnectionStringValue(QStringLiteral("Data Source")), QStringLiteral("merovane.mdb"));
    // Never set here, so this is the default.
    QCOMPARE(c.CommandTimeout(), 30);
    QVERIFY(!c.Connected());
    // An identifier that is not one of the known modes raises.
    QCOMPARE(ErrorOf([&] { c.SetProperty(QStringLiteral("Mode"), IdentValue(QStringLiteral("cmNothing"))); }),
             QStringLiteral("Invalid property value"));
}

// Both a foreign provider and an absent one are refused, with the same message, and the connection
// stays closed.
void TestAdo::providerMustBeJet() {
    TADOConnection c(nullptr);
    c.SetConnectionString(QStringLiteral("Provider=SQLOLEDB;Data Source=merovane.mdb"));
    QCOMPARE(ErrorOf([&] { c.Open(); }), QStringLiteral("Provider cannot be found. It may not be properly installed"));
    c.SetConnectionString(QStringLiteral("Data Source=merovane.mdb"));  // the Provider property's default
    QCOMPARE(ErrorOf([&] { c.Open(); }), QStringLiteral("Provider cannot be found. It may not be properly installed"));
    QVERIFY(!c.Connected());
}

// The password pair makes Open fail with a message of its own.
void TestAdo::databasePasswordIsRefused() {
    TADOConnection c(nullptr);
    c.SetConnectionString(
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=merovane.mdb;Jet OLEDB:Database Password=secret"));
    const QString message = ErrorOf([&] { c.Open(); });
    QVERIFY2(message.startsWith(QLatin1String("Database passwords are not supported")), qPrintable(message));
    // The message may be shown to the user, so it must not repeat the password from the connection
    // string.
    QVERIFY(!message.contains(QLatin1String("secret")));
    QVERIFY(!c.Connected());
}

void TestAdo::connectedWhileLoadingOpensInLoaded() {
    // Connected = True is noted while loading; Loaded opens the file, which here is missing.
    TADOConnection c(nullptr);
    c.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/nonexistent/merovane.mdb"));
    // Must come before Connected is set; outside loading, setting it would not be put off until
    // Loaded.
    c.SetLoading(true);
    c.SetProperty(QStringLiteral("Connected"), IdentValue(QStringLiteral("True")));
    QVERIFY(!c.Connected());
    // While the probe exists, load errors are collected in its reports, so the failing Loaded
    // below returns normally.
    LoadErrorProbe probe;
    c.Loaded();
    QCOMPARE(probe.reports.size(), 1);
    QVERIFY(!c.Connected());
    // A failed opening still ends the loading state; otherwise later property changes would go on
    // being only noted.
    QVERIFY(!c.Loading());
}

// The counterpart of dataSetLoadedFailureIsReported: with no probe in place, the same kind of
// failure leaves Loaded as an exception.
void TestAdo::loadFailureGoesToHandlerOrOn() {
    FakeRegister r;
    LoadFailing(r, QStringLiteral("no table items"));
    QCOMPARE(ErrorOf([&] { r.dataSet->Loaded(); }), QStringLiteral("no table items"));  // no handler: it goes on
    QVERIFY(!r.dataSet->Active());
}

// A refused change must alter nothing: the data set stays open with its old command. After Close
// the same text is accepted, and its :reg marker yields one parameter.
void TestAdo::commandTextOnlyWhileClosed() {
    FakeRegister r;
    FillItems(*r.engine);
    r.dataSet->Open();
    QCOMPARE(ErrorOf([&] { r.dataSet->SetCommandText(QStringLiteral("select * from items where reg = :reg")); }),
             QStringLiteral("ADODataSet1: Cannot perform this operation on an open dataset"));
    QCOMPARE(r.dataSet->CommandText(), QStringLiteral("select * from items"));
    QVERIFY(r.dataSet->Active());
    r.dataSet->Close();
    r.dataSet->SetCommandText(QStringLiteral("select * from items where reg = :reg"));
    QCOMPARE(r.dataSet->Parameters().size(), size_t(1));
}

void TestAdo::paramMarkers_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("none") << "select  distinct(producer) from items ORDER BY producer" << QStringList{};
    QTest::newRow("named") << "select * from items where producer = :producer" << QStringList{"producer"};
    // A question mark gives a parameter with an empty name, to be found by its position.
    QTest::newRow("positional") << "select * from items where reg_history like ?" << QStringList{""};
    // Unlike repeated names, positional markers are not merged: each one is a separate value.
    QTest::newRow("two positional") << "select ? , ?" << QStringList{"", ""};
    // Names are compared without case and the first spelling is kept, so :p and :P share one
    // parameter.
    QTest::newRow("repeated name once") << "where a = :p or b = :P or c = :q" << QStringList{"p", "q"};
    // Single quotes, double quotes and square brackets all hide a colon; only the one in the open
    // counts.
    QTest::newRow("inside quotes") << "where a = ':no' and b = \":no\" and c = [x:no] and d = :yes" << QStringList{"yes"};
    // The doubled quote does not end the literal. If it did, :no would be taken for a marker.
    QTest::newRow("doubled quote") << "where a = 'it''s :no' and b = :yes" << QStringList{"yes"};
    // Two colons together are not a marker, so ::text adds no name.
    QTest::newRow("double colon") << "select a::text, b from t where c = :c" << QStringList{"c"};
    // A colon needs a name directly after it. The one before the blank is skipped, while _x1 shows
    // that a name may begin with an underscore.
    QTest::newRow("lone colon") << "select 'a' : 1, :_x1" << QStringList{"_x1"};
    QTest::newRow("question mark in quotes") << "where a = '?' and b = ?" << QStringList{""};
}

void TestAdo::paramMarkers() {
    QFETCH(QString, sql);
    QTEST(CommandParamNames(sql), "names");
}

// Values reach the engine beside the command, not pasted into it. The test also follows the
// parameter list through two more changes of text, with ParamCheck on and then off.
void TestAdo::parametersAreBound() {
    FakeRegister r;
    FillItems(*r.engine);
    r.dataSet->SetCommandText(QStringLiteral("select * from items where producer = :producer"));
    // The quotes in this value would change the meaning of the command if it were inserted as
    // text.
    r.dataSet->Parameters()[0].SetValue(QStringLiteral("Ан-2' or '1'='1"));
    r.dataSet->Open();
    QCOMPARE(r.engine->lastSql, QStringLiteral("select * from items where producer = :producer"));  // text untouched
    QCOMPARE(r.engine->lastParams.size(), size_t(1));
    QCOMPARE(r.engine->lastParams[0].name, QStringLiteral("producer"));
    QCOMPARE(r.engine->lastParams[0].value, QVariant(QStringLiteral("Ан-2' or '1'='1")));
    r.dataSet->Close();
    // The same text again makes the parameter anew: its value is set at every replacement.
    r.dataSet->SetCommandText(QStringLiteral("select * from items where producer = :producer"));
    // A freshly made parameter holds an invalid QVariant, so the value set before the change is
    // gone.
    QVERIFY(!r.dataSet->Parameters()[0].Value().isValid());
    // With ParamCheck off the command text is no longer scanned, and the parameter list stays that
    // of the previous command.
    r.dataSet->SetParamCheck(false);
    r.dataSet->SetCommandText(QStringLiteral("select * from items where reg = :reg"));
    QCOMPARE(r.dataSet->Parameters()[0].Name(), QStringLiteral("producer"));  // left as they were
}

// The lookup ignores case and gives access to the stored parameter itself, so the 7 set through it
// shows up in Parameters(). An unknown name raises, with the data set's name in front.
void TestAdo::parameterByName() {
    FakeRegister r;
    r.dataSet->SetCommandText(QStringLiteral("select * from items where producer = :Producer"));
    r.dataSet->ParamByName(QStringLiteral("producer")).SetValue(7);
    QCOMPARE(r.dataSet->Parameters()[0].Value(), QVariant(7));
    QCOMPARE(ErrorOf([&] { r.dataSet->ParamByName(QStringLiteral("reg")); }),
             QStringLiteral("ADODataSet1: Parameter 'reg' not found"));
}

// With a probe in place the failure ends up in its reports and Loaded returns; the data set is
// left closed.
void TestAdo::dataSetLoadedFailureIsReported() {
    FakeRegister r;
    LoadFailing(r, QStringLiteral("Could not find file 'merovane.mdb'"));
    LoadErrorProbe probe;
    r.dataSet->Loaded();
    QCOMPARE(probe.reports, QStringList{QStringLiteral("Could not find file 'merovane.mdb'")});
    QVERIFY(!r.dataSet->Active());
    // Has neither a connection nor a connection string. Open must say so, under the component's
    // own name.
    TADODataSet lone(nullptr);
    lone.SetName(QStringLiteral("ADODataSet2"));
    QCOMPARE(ErrorOf([&] { lone.Open(); }), QStringLiteral("ADODataSet2: Missing Connection or ConnectionString"));
}

// Walks through the steps of form loading: properties, then references, then Loaded. The command
// must reach the engine unchanged.
void TestAdo::dataSetPropertiesOfTheForm() {
    FakeRegister r;
    FillItems(*r.engine);
    const TPropValue command = StrValue(ModelListQuery());
    // Belongs to r.owner, which is also where the connection is looked up by name.
    TADODataSet* ds = new TADODataSet(&r.owner);
    ds->SetName(QStringLiteral("ADODataSet1"));
    // Comes first because Active is set below before Connection and CommandText are known; loading
    // holds the opening back until Loaded.
    ds->SetLoading(true);
    ds->SetProperty(QStringLiteral("Active"), IdentValue(QStringLiteral("True")));
    // Only a name at this point. It becomes a pointer in ResolveReferences, since the component it
    // names may be created later.
    ds->SetProperty(QStringLiteral("Connection"), IdentValue(QStringLiteral("ADOConnection1")));
    ds->SetProperty(QStringLiteral("CursorType"), IdentValue(QStringLiteral("ctStatic")));
    ds->SetProperty(QStringLiteral("CommandText"), command);
    ds->SetProperty(QStringLiteral("Parameters"), CollectionValue());
    // A design-time position is accepted without error, in contrast to Filter, which is refused as
    // unknown.
    ds->SetProperty(QStringLiteral("Left"), TPropValue{});
    QCOMPARE(ErrorOf([&] { ds->SetProperty(QStringLiteral("Filter"), command); }),
             QStringLiteral("Property Filter does not exist"));
    QVERIFY(!ds->Active());
    // A minimal resolver that looks components up in the owner and answers each method name with
    // an empty TMethod, as no events are set here.
    struct : TResolver {
        TComponent* owner;
        TComponent* FindComponent(const QString& name) const override { return owner->FindComponent(name); }
        TMethod FindMethod(const QString&) const override { return {}; }
    } resolver;
    resolver.owner = &r.owner;
    // Has to come before Loaded, which opens the data set and needs the connection for that.
    ds->ResolveReferences(resolver);
    QCOMPARE(ds->Connection(), r.connection);
    ds->Loaded();
    QVERIFY(ds->Active());
    QCOMPARE(r.engine->lastSql, command.text);  // run exactly as written
    // The form's query has no markers, so nothing may be bound.
    QVERIFY(r.engine->lastParams.empty());
}

// Covers the two ways a connection goes away under an open data set: by being closed and by being
// destroyed.
void TestAdo::closingConnectionClosesDataSets() {
    FakeRegister r;
    FillItems(*r.engine);
    r.dataSet->Open();
    // Leaves a changed field behind, so the connection is closed in the middle of an edit; the
    // data set must close all the same.
    r.dataSet->FieldByName(QStringLiteral("reg"))->SetText(QStringLiteral("not written"));
    r.connection->Close();
    QVERIFY(!r.dataSet->Active());
    QVERIFY(!r.connection->Connected());
    {
        auto* c = new TADOConnection(nullptr);
        auto* engine = new FakeEngine;
        FillItems(*engine);
        // The connection takes ownership of the engine, so deleting c frees it as well.
        c->SetEngine(std::unique_ptr<EngineConnection>(engine));
        // Outlives the connection on purpose. If it kept its pointer, its own destructor would
        // later work with a deleted object.
        TADODataSet ds(nullptr);
        ds.SetConnection(c);
        ds.Open();
        delete c;  // destroying the connection closes its data sets first
        QVERIFY(!ds.Active());
        // Closing alone is not enough: the data set must also forget the connection.
        QVERIFY(!ds.Connection());
    }
}

void TestAdo::registeredClasses() {
    // FindClass looks names up among the registered classes, so registration has to come first.
    RegisterDataClasses();
    for (const char* name : {"TADOConnection", "TADODataSet", "TDataSource"}) {
        // FindClass returns a creating function, called here with no owner; the unique_ptr
        // therefore has to delete the component.
        std::unique_ptr<TComponent> c(FindClass(QString::fromLatin1(name))(nullptr));
        QVERIFY(c);
    }
    std::unique_ptr<TComponent> ds(FindClass(QStringLiteral("TADODataSet"))(nullptr));
    // Checks the actual type, as a component of another class under this name would pass the loop
    // above.
    QVERIFY(dynamic_cast<TADODataSet*>(ds.get()));
}

QTEST_GUILESS_MAIN(TestAdo)
#include "test_ado.moc"
