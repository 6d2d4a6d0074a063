// TADOConnection and TADODataSet over a real register file: the reload protocol, the missing
// file and its retry, write-back read back with a fresh connection, two connections on one file.
#include "core/Exception.h"
#include "data/ADO.h"
#include "data/sqlite/SqliteConnection.h"
#include "main/RegisterQueries.h"
#include "support/FakeEngine.h"
#include "support/FormCommands.h"
#include "support/RegisterFixture.h"
#include "support/SqliteLock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

using namespace tv;
using namespace tv::test;

namespace {

// Runs the ADO components against a register file in a temporary directory and checks both what
// the data set shows and what the file holds. A typical test builds a Window, fills its directory
// with MakeRegister, loads rows through Reload, changes one through its fields and then reads the
// file by path with QueryValue, outside the window's own connection. The connection opens on first
// use and its Data Source is a relative name, so the current directory at that moment decides
// which file is opened. Expected failures go through ErrorOf, which returns the message, or "no
// exception" when the call succeeds.
const char kConnectionString[] =
    "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=merovane.mdb;Mode=Share Deny None;"
    "Jet OLEDB:Database Password=\"\"";

// A form-like owner with ADOConnection1, ADODataSet1 (model list) and ADODataSet2 (items),
// the data sets with the form's commands, working in a temporary directory that is the
// current one while it lives.
struct Window {
    // The old directory is stored in the initializer list, before the body changes it; stored any
    // later, the destructor would restore the temporary directory instead.
    Window() : previous(QDir::currentPath()) {
        QDir::setCurrent(dir.path());
        connection = new TADOConnection(&owner);
        connection->SetName(QStringLiteral("ADOConnection1"));
        connection->SetConnectionString(QString::fromLatin1(kConnectionString));
        models = DataSet(QStringLiteral("ADODataSet1"));
        items = DataSet(QStringLiteral("ADODataSet2"));
    }
    ~Window() {
        // The components go first, while the directory still exists, and the current directory is
        // restored before the members are destroyed. QTemporaryDir removes its directory in its
        // own destructor, after this body, so by then the process no longer stands in it.
        owner.DestroyComponents();
        QDir::setCurrent(previous);
    }
    // The data set is created with the window's owner and is destroyed through it, so callers do
    // not delete the result. The name does more than label it: FormCommandText picks the command
    // by it, and the data set's own error messages begin with it.
    TADODataSet* DataSet(const QString& name) {
        auto* ds = new TADODataSet(&owner);
        ds->SetName(name);
        ds->SetConnection(connection);
        ds->SetCommandText(FormCommandText(name));
        return ds;
    }
    // Close, replace the command and its parameter, open: as the window's handlers do.
    void Reload(const QString& sql, const QVariant& value) {
        // Closing comes first and drops an edit that was not posted. It also means that when Open
        // fails, the data set stays closed and does not fall back to the old rows.
        items->Close();
        items->SetCommandText(sql);
        // The parameter is addressed by position, so its name in the query is free (the tests use
        // :m and :k), but the query must have at least one.
        items->Parameters()[0].SetValue(value);
        items->Open();
    }
    // A full path, so checks made on the file do not depend on the current directory, unlike the
    // connection's relative Data Source.
    QString File() const { return dir.filePath(QStringLiteral("merovane.mdb")); }

    QTemporaryDir dir;
    QString previous;
    TComponent owner{nullptr};
    TADOConnection* connection;
    TADODataSet* models;
    TADODataSet* items;
};

// Three rows whose keys come out as 1, 2 and 3 in this order. Two share the model Ан-2, so a
// reload for it yields ids 1 and 3, and the Ил-14 row carries the nulls. The tests rely on these
// positions: index 4 of a row, for example, is its state.
std::vector<RowSpec> Airframes() {
    return {
        {QStringLiteral("Ан-2"), QStringLiteral("СССР-01"), QStringLiteral("1"), QStringLiteral("СССР-01"),
         QStringLiteral("flies"), QStringLiteral("first")},
        {QStringLiteral("Ил-14"), QStringLiteral("СССР-02"), QStringLiteral("2"), QVariant(), QStringLiteral("museum"),
         QVariant()},
        {QStringLiteral("Ан-2"), QStringLiteral("СССР-03"), QStringLiteral("3"), QStringLiteral("СССР-03"),
         QStringLiteral("scrap"), QStringLiteral("third")},
    };
}

}  // namespace

// Qt Test runs the private slots in the order declared. Each slot builds its own Window with its
// own directory and register, so none depends on what an earlier one left behind.
class TestAdoRegister : public QObject {
    Q_OBJECT
private slots:
    void modelListIsReadOnlyAndSorted();
    void reloadRunsTheQueryAfresh();
    void missingFileFailsTwiceThenRetryOpens();
    void failedReloadLeavesItemsClosed();
    void fieldKindsFromTheRegister();
    void plainTextIsTextLongTextIsMemo();
    void postedChangeReadBack();
    void insertedRowReadBackWithItsKey();
    void deletedRowLeavesTheFile();
    void closingDropsTheChange();
    void otherProcessChangeIsNotOverwritten();
    void lockedRegisterFailsThePostAndKeepsTheChange();
    void registerReplacedWhileOpen();
    void jetRegisterReadsAndIsChanged();
    void missingTableFailsOnlyTheModelList();
};

void TestAdoRegister::modelListIsReadOnlyAndSorted() {
    Window w;
    MakeRegister(w.dir.path(), Airframes());
    w.models->Open();
    QCOMPARE(w.models->FieldCount(), 1);
    // Three airframes but two models: Ан-2 occurs twice and is listed once, ahead of Ил-14.
    QCOMPARE(w.models->RecordCount(), 2);
    QCOMPARE(w.models->FieldByName(QStringLiteral("producer"))->AsString(), QStringLiteral("Ан-2"));
    QVERIFY(!w.models->CanModify());
    // The refusal comes from the data set itself, which is why its name stands in front; an
    // engine's error comes without it.
    QCOMPARE(ErrorOf([&] { w.models->Edit(); }), QStringLiteral("ADODataSet1: Cannot modify a read-only dataset"));
    QVERIFY(!w.models->FieldByName(QStringLiteral("producer"))->CanModify());
}

void TestAdoRegister::reloadRunsTheQueryAfresh() {
    Window w;
    MakeRegister(w.dir.path(), Airframes());
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    QCOMPARE(w.items->State(), TDataSetState::dsBrowse);
    QCOMPARE(w.items->RecordCount(), 2);
    QCOMPARE(w.items->RecNo(), 1);
    // The row is changed behind the data set's back. The next reload repeats the same query with
    // the same value, so a result kept from the first run would still show "flies".
    QVERIFY(ExecSql(w.File(), QStringLiteral("UPDATE items SET state = 'restored' WHERE id = 1")));
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));  // the same model again
    QCOMPARE(w.items->FieldByName(QStringLiteral("state"))->AsString(), QStringLiteral("restored"));
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ту-154"));
    QVERIFY(w.items->Active());  // nothing found: open and empty
    QCOMPARE(w.items->RecordCount(), 0);
}

void TestAdoRegister::missingFileFailsTwiceThenRetryOpens() {
    Window w;
    QStringList reports;
    {
        LoadErrorProbe probe;
        // Imitates form loading: while the components are marked as loading, setting Connected or
        // Active is only noted, and Loaded then acts on it. Errors at that stage go to the probe
        // as reports and do not stop the loop, so the components after a failed one still get
        // their turn.
        for (TComponent* c : w.owner.Components()) c->SetLoading(true);
        w.connection->SetConnected(true);
        w.models->SetActive(true);
        for (TComponent* c : w.owner.Components()) c->Loaded();
        // The list is copied out because the probe lives only to the end of this block.
        reports = probe.reports;
    }
    // The items data set adds no report, since nobody set it active. The model list makes the
    // connection try again, so the same text appears twice.
    QCOMPARE(reports.size(), 2);  // the connection's, then the model list's second try
    QCOMPARE(reports[0], reports[1]);
    QVERIFY2(reports[0].contains(QLatin1String("merovane.mdb")), qPrintable(reports[0]));
    QVERIFY(!w.connection->Connected());
    QVERIFY(!w.models->Active());
    QVERIFY(!w.items->Active());
    // Outside loading the same failure is thrown to the caller, not reported.
    QCOMPARE(ErrorOf([&] { w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2")); }), reports[0]);
    QVERIFY(!w.items->Active());
    MakeRegister(w.dir.path(), Airframes());  // the file appears: the next reload opens it
    // No call reconnects explicitly: opening the data set opens the connection, so a failed
    // attempt must not leave it in a state that blocks a later one.
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    QVERIFY(w.connection->Connected());
    QCOMPARE(w.items->RecordCount(), 2);
    QVERIFY(!w.models->Active());  // nothing opens the model list again
}

void TestAdoRegister::failedReloadLeavesItemsClosed() {
    Window w;
    MakeRegister(w.dir.path(), Airframes());
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    // The register has no column called model, so the engine rejects the query. Two rows were
    // showing before, and the checks below make sure that none of them, nor their fields, survive
    // the failed reload.
    const QString message = ErrorOf([&] { w.Reload(QStringLiteral("select * from items where model = :m"), 1); });
    QVERIFY2(message.contains(QLatin1String("model")), qPrintable(message));
    QVERIFY(!message.startsWith(QLatin1String("ADODataSet2")));  // the engine's text, no name in front
    QVERIFY(!w.items->Active());
    QCOMPARE(w.items->FieldCount(), 0);
    QCOMPARE(w.items->RecordCount(), 0);
    // A bad query closes the data set only; the connection stays usable for the next one.
    QVERIFY(w.connection->Connected());
}

void TestAdoRegister::fieldKindsFromTheRegister() {
    Window w;
    MakeRegister(w.dir.path(), Airframes());
    // Ил-14 is chosen because its single row has null in both reg_history and comment.
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ил-14"));
    TField* id = w.items->FieldByName(QStringLiteral("id"));
    QVERIFY(id->ReadOnly());
    QVERIFY(!id->CanModify());
    TField* producer = w.items->FieldByName(QStringLiteral("producer"));
    QCOMPARE(producer->DataType(), FieldKind::String);
    QCOMPARE(producer->Size(), 50);
    QCOMPARE(producer->DisplayWidth(), 50);
    QVERIFY(producer->CanModify());
    TField* comment = w.items->FieldByName(QStringLiteral("comment"));
    // The spelling tells the two cases apart: "(Memo)" is shown for a null memo and "(MEMO)" for
    // one with content.
    QCOMPARE(comment->DisplayText(), QStringLiteral("(Memo)"));
    QVERIFY(comment->IsNull());
    QVERIFY(w.items->FieldByName(QStringLiteral("reg_history"))->IsNull());
    // The limit counts characters, not bytes: 60 letters are cut to 50, although each Ж takes two
    // bytes in UTF-8. The edit is never posted, so nothing reaches the file.
    producer->SetText(QString(60, u'Ж'));  // cut to the declared length
    QCOMPARE(producer->AsString().size(), 50);
}

// A register made by another tool: TEXT without a length is shown and edited like any text;
// only a long-text declaration makes a memo, shown as its kind's name in a grid.
void TestAdoRegister::plainTextIsTextLongTextIsMemo() {
    Window w;
    MakeRegister(w.dir.path(), Airframes());
    // The declarations mix upper and lower case and add a COLLATE clause, so the field kind must
    // follow from the type name whatever its case and whatever comes after it.
    QVERIFY(ExecSql(w.File(),
                    QStringLiteral("CREATE TABLE notes(k INTEGER PRIMARY KEY, plain TEXT, lower_text text COLLATE NOCASE,"
                                   " long_text LONGTEXT, clob CLOB);"
                                   "INSERT INTO notes VALUES (1, 'Ан-2', 'ил-14', 'Як-40', 'Ту-134')")));
    w.Reload(QStringLiteral("select * from notes where k = :k"), 1);
    for (const char* name : {"plain", "lower_text"}) {
        TField* f = w.items->FieldByName(QString::fromLatin1(name));
        QCOMPARE(f->DataType(), FieldKind::String);
        QVERIFY(!f->IsBlob());
        QVERIFY(f->CanModify());
        QCOMPARE(f->DisplayText(), f->AsString());
    }
    for (const char* name : {"long_text", "clob"}) {
        TField* f = w.items->FieldByName(QString::fromLatin1(name));
        QCOMPARE(f->DataType(), FieldKind::Memo);
        QVERIFY(f->IsBlob());
        QCOMPARE(f->DisplayText(), QStringLiteral("(MEMO)"));
    }
    // Write-back has to work for the table named in the query, here notes with its key k, and not
    // only for items.
    w.items->FieldByName(QStringLiteral("plain"))->SetText(QStringLiteral("Ан-2М"));
    w.items->Post();
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT plain FROM notes WHERE k = 1")), QVariant(QStringLiteral("Ан-2М")));
}

void TestAdoRegister::postedChangeReadBack() {
    Window w;
    MakeRegister(w.dir.path(), Airframes());
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    // Setting text on a browsed row starts the edit by itself, so no call to Edit is needed.
    w.items->FieldByName(QStringLiteral("comment"))->SetText(QStringLiteral("строка 1\nстрока 2"));
    w.items->Next();  // the move posts
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT comment FROM items WHERE id = 1")),
             QVariant(QStringLiteral("строка 1\nстрока 2")));
    // A neighbouring column is checked too, to show that the post left the untouched fields as
    // they were.
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT reg FROM items WHERE id = 1")),
             QVariant(QStringLiteral("СССР-01")));
    QCOMPARE(w.items->RecNo(), 2);
    // Row 2 of this list is the one with id 3, because id 2 belongs to the other model; hence the
    // id in the check below.
    w.items->FieldByName(QStringLiteral("reg"))->SetText(QString());  // empty text stores null
    w.items->Post();
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT reg IS NULL FROM items WHERE id = 3")), QVariant(qlonglong(1)));
}

void TestAdoRegister::insertedRowReadBackWithItsKey() {
    Window w;
    MakeRegister(w.dir.path(), Airframes());
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    w.items->Append();
    w.items->FieldByName(QStringLiteral("producer"))->SetText(QStringLiteral("Ан-2"));
    w.items->FieldByName(QStringLiteral("reg"))->SetText(QStringLiteral("СССР-04"));
    // Moving off the new row posts it. The count becomes 3 (two Ан-2 rows and the new one), while
    // the key is 4, because the file already holds three rows.
    w.items->Prior();
    QCOMPARE(w.items->RecordCount(), 3);
    w.items->Last();
    QCOMPARE(w.items->FieldByName(QStringLiteral("id"))->AsString(), QStringLiteral("4"));
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT reg FROM items WHERE id = 4")),
             QVariant(QStringLiteral("СССР-04")));
    w.items->Append();
    w.items->First();  // a new row without changes writes nothing
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT count(*) FROM items")), QVariant(qlonglong(4)));
}

void TestAdoRegister::deletedRowLeavesTheFile() {
    Window w;
    MakeRegister(w.dir.path(), Airframes());
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    // The first row, id 1, is current after a reload. Once it is gone the next row of the list, id
    // 3, takes its place.
    w.items->Delete();
    QCOMPARE(w.items->RecordCount(), 1);
    QCOMPARE(w.items->FieldByName(QStringLiteral("reg"))->AsString(), QStringLiteral("СССР-03"));
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT count(*) FROM items WHERE id = 1")), QVariant(qlonglong(0)));
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT count(*) FROM items")), QVariant(qlonglong(2)));
}

void TestAdoRegister::closingDropsTheChange() {
    Window w;
    MakeRegister(w.dir.path(), Airframes());
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    // The edit is left pending on purpose. Reload begins with Close, and if closing posted as
    // moving does, the text would land in the file.
    w.items->FieldByName(QStringLiteral("state"))->SetText(QStringLiteral("never written"));
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    QCOMPARE(w.items->FieldByName(QStringLiteral("state"))->AsString(), QStringLiteral("flies"));
    w.items->Insert();
    w.items->FieldByName(QStringLiteral("reg"))->SetText(QStringLiteral("СССР-99"));
    // The data set was created with the window's owner, which destroys its components when the
    // window goes. Deleting it here relies on the owner no longer listing it by then.
    delete w.items;  // destroying the data set closes it without posting
    w.items = nullptr;
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT count(*) FROM items")), QVariant(qlonglong(3)));
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT state FROM items WHERE id = 1")),
             QVariant(QStringLiteral("flies")));
}

void TestAdoRegister::otherProcessChangeIsNotOverwritten() {
    Window w;
    MakeRegister(w.dir.path(), Airframes());
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    Window other;  // a second connection on the same file
    // Building the second window moved the current directory to its own empty one. It is set back
    // before the first open, so that the relative Data Source finds the first window's file.
    QDir::setCurrent(w.dir.path());
    other.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    other.items->FieldByName(QStringLiteral("state"))->SetText(QStringLiteral("changed by the other"));
    other.items->Post();
    w.items->FieldByName(QStringLiteral("state"))->SetText(QStringLiteral("changed here"));
    // Next posts before it moves. The row was read while its state was "flies" and the file now
    // says otherwise, so the post is refused and the move does not happen.
    const QString message = ErrorOf([&] { w.items->Next(); });
    QVERIFY2(message != QLatin1String("no exception"), "the lost update went through");
    QCOMPARE(w.items->State(), TDataSetState::dsEdit);
    QCOMPARE(w.items->RecNo(), 1);
    QCOMPARE(w.items->FieldByName(QStringLiteral("state"))->AsString(), QStringLiteral("changed here"));
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT state FROM items WHERE id = 1")),
             QVariant(QStringLiteral("changed by the other")));
    // Cancel returns to the values read at opening, not to those in the file now. The row is
    // therefore still out of date, which is why the delete below is refused as well.
    w.items->Cancel();
    QCOMPARE(w.items->FieldByName(QStringLiteral("state"))->AsString(), QStringLiteral("flies"));
    // Deleting the row the other changed is refused too; the row stays in the list and the file.
    QVERIFY(ErrorOf([&] { w.items->Delete(); }).startsWith(QLatin1String("Row cannot be located for deleting")));
    QCOMPARE(w.items->RecordCount(), 2);
    QCOMPARE(w.items->RecNo(), 1);
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT count(*) FROM items WHERE id = 1")), QVariant(qlonglong(1)));
}

void TestAdoRegister::lockedRegisterFailsThePostAndKeepsTheChange() {
    Window w;
    MakeRegister(w.dir.path(), Airframes());
    // The engine waits for a lock up to the time-out given at opening; none here, so that the
    // test does not wait.
    w.connection->SetEngine(SqliteConnection::OpenFile(w.File(), 0));
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    // The lock is taken only after the reload, so that reading succeeds and the post is the first
    // thing to meet it.
    LockHolder other(w.File());
    w.items->FieldByName(QStringLiteral("state"))->SetText(QStringLiteral("waits"));
    const QString message = ErrorOf([&] { w.items->Post(); });
    QVERIFY2(message.contains(QLatin1String("locked"), Qt::CaseInsensitive), qPrintable(message));
    QCOMPARE(w.items->State(), TDataSetState::dsEdit);
    QCOMPARE(w.items->FieldByName(QStringLiteral("state"))->AsString(), QStringLiteral("waits"));
    other.Release();
    // The same pending edit is posted again without retyping, which works only because the failed
    // post kept both the text and the editing state.
    w.items->Post();
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT state FROM items WHERE id = 1")),
             QVariant(QStringLiteral("waits")));
}

// Another program saves the register by writing a copy and renaming it over the file: the post
// is refused with the row kept in editing, and the next reload shows the file there now.
void TestAdoRegister::registerReplacedWhileOpen() {
    Window w;
    MakeRegister(w.dir.path(), Airframes());
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    QTemporaryDir elsewhere;
    auto rows = Airframes();
    rows[0][4] = QStringLiteral("saved elsewhere");
    const QString copy = MakeRegister(elsewhere.path(), rows);
    // On POSIX systems rename replaces the target in one step, and a handle that is already open
    // keeps pointing to the old file. A post accepted now would go into that old file and be lost,
    // so it has to be refused.
    QCOMPARE(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(w.File()).constData()), 0);
    w.items->FieldByName(QStringLiteral("state"))->SetText(QStringLiteral("typed here"));
    const QString message = ErrorOf([&] { w.items->Post(); });
    QVERIFY2(message.contains(QLatin1String("changed on disk")), qPrintable(message));
    QCOMPARE(w.items->State(), TDataSetState::dsEdit);
    QCOMPARE(w.items->FieldByName(QStringLiteral("state"))->AsString(), QStringLiteral("typed here"));
    // Closing and opening must reach the file now under that name, not the one opened before. The
    // post that follows shows that writing works again as well.
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    QCOMPARE(w.items->FieldByName(QStringLiteral("state"))->AsString(), QStringLiteral("saved elsewhere"));
    w.items->FieldByName(QStringLiteral("state"))->SetText(QStringLiteral("typed again"));
    w.items->Post();
    QCOMPARE(QueryValue(w.File(), QStringLiteral("SELECT state FROM items WHERE id = 1")),
             QVariant(QStringLiteral("typed again")));
}

void TestAdoRegister::jetRegisterReadsAndIsChanged() {
    Window w;
    // The test works on a copy, so the fixture stays unchanged. QFile::copy does not overwrite and
    // returns false if the target exists, which the fresh directory rules out.
    QVERIFY(QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-small.mdb"), w.File()));
    w.models->Open();
    QVERIFY(w.models->RecordCount() > 1);
    QVERIFY(!w.models->CanModify());
    // The model comes from the list's current row, so the query is fed a value just as the engine
    // returned it.
    w.Reload(kItemsOfModelQuery, w.models->FieldByName(QStringLiteral("producer"))->Value());
    QVERIFY(w.items->FindField(QStringLiteral("reg_history")));
    QVERIFY(w.items->CanModify());
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    // Comparing with "no exception" prints the actual error text when the change fails, which a
    // plain true or false check would not.
    QCOMPARE(ErrorOf([&] {
                 w.items->Edit();
                 w.items->FieldByName(QStringLiteral("state"))->SetValue(QStringLiteral("restored"));
                 w.items->Post();
             }),
             QStringLiteral("no exception"));
    // The value is read by a fresh query after a close, so it cannot come from the row still held
    // in the data set.
    w.Reload(kItemsOfModelQuery, QStringLiteral("Ан-2"));
    QCOMPARE(w.items->FieldByName(QStringLiteral("state"))->AsString(), QStringLiteral("restored"));
}

void TestAdoRegister::missingTableFailsOnlyTheModelList() {
    Window w;
    QVERIFY(QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-no-items.mdb"), w.File()));
    // Opening the connection does not look for the items table. Its absence shows only when a
    // command needs it, and the connection stays open after that failure.
    w.connection->Open();
    QVERIFY(w.connection->Connected());
    const QString message = ErrorOf([&] { w.models->Open(); });
    QVERIFY2(message.contains(QLatin1String("items")), qPrintable(message));
    QVERIFY(!w.models->Active());
    QVERIFY(w.connection->Connected());
}

// Makes a main function with a QCoreApplication, so no display is needed. The moc include is there
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAdoRegister)
#include "test_ado_register.moc"
