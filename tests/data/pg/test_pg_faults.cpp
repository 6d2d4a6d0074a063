// Faults of the server and the connection before, during and after a post: each gives a clear
// engine error, leaves the snapshot row as it was (so the row stays in editing), writes
// nothing twice, and the next command connects again. No wait outlasts its bound.
#include "data/engine/Engine.h"
#include "data/pg/support/PgRegister.h"
#include "data/pg/support/PgSocketProxy.h"
#include "main/RegisterQueries.h"
#include "support/ErrorOf.h"
#include "support/SnapshotColumns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace tv;
using namespace tv::test;

namespace {

std::vector<RowSpec> Rows() {
    return {{u"Ан-2"_qs, u"СССР-1"_qs, u"1"_qs, u"СССР-1"_qs}, {u"Ан-2"_qs, u"СССР-2"_qs, u"2"_qs, u"СССР-2"_qs}};
}

std::vector<BoundParam> Model(const QString& m) { return {{u"producer"_qs, m}}; }

// Ends every session of the database but the test's own, and waits until they are gone.
void TerminateSessions(const PgTestDatabase& db, const QString& condition = u"true"_qs) {
    db.Rows(
        u"SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
        "pg_backend_pid() AND %1"_qs.arg(condition));
}

// Runs the test server script; its output (the settings) on success, "" on failure.
QString ServerScript(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(TALVORENT_SOURCE_DIR "/tools/pg-test-server"), args);
    p.waitForFinished(120000);
    if (p.exitCode() != 0) qWarning("pg-test-server: %s", p.readAllStandardError().constData());
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

}  // namespace

class TestPgFaults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void backendKilledBeforePost();
    void backendKilledDuringPost();
    void backendKilledAfterPost();
    void connectionLostAfterSending_data();
    void connectionLostAfterSending();
    void socketCut();
    void serverSilent();
    void serverStoppedAndStartedAgain();

private:
    std::unique_ptr<PgTestDatabase> db_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString link_;
};

void TestPgFaults::init() {
    QVERIFY2(PgTestServerKnown(), qPrintable(PgTestServerMissing()));
    db_ = std::make_unique<PgTestDatabase>(u"faults"_qs);
    QVERIFY2(db_->Error().isEmpty(), qPrintable(db_->Error()));
    QCOMPARE(LoadPgItems(*db_, Rows()), QString());
    dir_ = std::make_unique<QTemporaryDir>();
    link_ = WriteLink(dir_->path(), db_->Uri());
}

// The post that finds the connection gone fails and adds nothing; the next one connects again
// and adds the row once.
void TestPgFaults::backendKilledBeforePost() {
    auto c = OpenDatabase(link_);
    auto s = c->Execute(kItemsOfModelQuery, Model(u"Ми-8"_qs));
    TerminateSessions(*db_);
    const std::vector<CellChange> row{{1, u"Ми-8"_qs}};
    const QString error = ErrorOf<EEngineError>([&] { c->InsertRow(*s, 0, row); });
    QVERIFY2(error.contains(u"was lost"_qs) && error.contains(u"nothing was written"_qs), qPrintable(error));
    QVERIFY2(error.contains(db_->Name()), qPrintable(error));
    QCOMPARE(s->RowCount(), 0);
    QCOMPARE(db_->Rows(u"SELECT count(*) FROM items"_qs), QStringList{u"2"_qs});
    c->InsertRow(*s, 0, row);
    QCOMPARE(s->RowCount(), 1);
    QCOMPARE(db_->Rows(u"SELECT count(*) FROM items WHERE producer = 'Ми-8'"_qs), QStringList{u"1"_qs});
}

// Killed while the post waits for another editor's lock: the post's statement had been sent,
// so the error says its outcome is unknown; the server wrote nothing, and a reload shows it.
void TestPgFaults::backendKilledDuringPost() {
    PgTestSession other(db_->Name());
    QCOMPARE(other.Exec(u"BEGIN; UPDATE items SET state = 'занят' WHERE id = 1"_qs), QString());
    auto c = OpenDatabase(link_, 20);
    auto s = c->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs));
    std::thread killer([&] {
        for (int i = 0; i < 100 && db_->Rows(u"SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                             "AND wait_event_type = 'Lock'"_qs) == QStringList{u"0"_qs};
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        TerminateSessions(*db_, u"wait_event_type = 'Lock'"_qs);
    });
    QElapsedTimer t;
    t.start();
    const QString error = ErrorOf<EEngineError>([&] { c->UpdateRow(*s, 0, {{2, u"RA-1"_qs}}); });
    killer.join();
    QVERIFY2(error.contains(u"was lost"_qs) && error.contains(u"may or may not have written"_qs), qPrintable(error));
    QVERIFY(t.elapsed() < 10000);
    QCOMPARE(s->Value(0, 2).toString(), u"СССР-1"_qs);
    QCOMPARE(other.Exec(u"ROLLBACK"_qs), QString());
    QCOMPARE(db_->Rows(u"SELECT reg, state FROM items WHERE id = 1"_qs), QStringList{u"СССР-1|<null>"_qs});
    s = c->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs));
    QCOMPARE(ColumnValues(*s, u"reg"_qs), (QStringList{u"СССР-1"_qs, u"СССР-2"_qs}));
}

// A connection lost after the post: the next reload connects again without an error.
void TestPgFaults::backendKilledAfterPost() {
    auto c = OpenDatabase(link_);
    auto s = c->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs));
    c->UpdateRow(*s, 0, {{2, u"RA-1"_qs}});
    TerminateSessions(*db_);
    s = c->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs));
    QCOMPARE(ColumnValues(*s, u"reg"_qs), (QStringList{u"RA-1"_qs, u"СССР-2"_qs}));
}

// The connection goes after the statement that commits was sent: the post alone, or the COMMIT
// of a post that needed a transaction. The outcome is unknown, so the error says so and
// nothing is tried again; the snapshot keeps the row as it was, and a reload shows what the
// server holds: the post once, or not at all.
void TestPgFaults::connectionLostAfterSending_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("written");  // whether the server got the post
    QTest::addColumn<QString>("setup");
    QTest::newRow("insert lost on the way") << int(PgSocketProxy::DropAtPost) << false << QString();
    QTest::newRow("insert's answer lost") << int(PgSocketProxy::DropAfterPost) << true << QString();
    // A time finer than a cell holds takes the guarded path, whose COMMIT is lost.
    QTest::newRow("update's COMMIT lost")
        << int(PgSocketProxy::DropAtCommit) << false
        << u"ALTER TABLE items ADD COLUMN seen timestamp DEFAULT '2000-01-02 03:04:05.123456'"_qs;
}

void TestPgFaults::connectionLostAfterSending() {
    QFETCH(int, mode);
    QFETCH(bool, written);
    QFETCH(QString, setup);
    const bool updating = !setup.isEmpty();
    if (updating) QCOMPARE(db_->Exec(setup), QString());
    PgSocketProxy proxy;
    QTemporaryDir dir;
    auto c = OpenDatabase(WriteLink(dir.path(), proxy.Uri(db_->Name())));
    auto s = c->Execute(kItemsOfModelQuery, Model(updating ? u"Ан-2"_qs : u"Ми-8"_qs));
    const int rows = s->RowCount();
    proxy.SetMode(PgSocketProxy::Mode(mode));
    try {
        if (updating) c->UpdateRow(*s, 0, {{2, u"RA-1"_qs}});
        else c->InsertRow(*s, 0, {{1, u"Ми-8"_qs}});
        QFAIL("the post went through");
    } catch (const EEngineError& e) {
        QVERIFY2(e.Message().contains(u"may or may not have written"_qs), qPrintable(e.Message()));
    }
    QCOMPARE(s->RowCount(), rows);
    if (updating) QCOMPARE(s->Value(0, 2).toString(), u"СССР-1"_qs);
    proxy.SetMode(PgSocketProxy::Forward);
    // The server finishes a post whose answer it could not send, then ends the session.
    const QString ended =
        u"SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
        "pg_backend_pid() AND backend_type = 'client backend'"_qs;
    for (int i = 0; i < 200 && db_->Rows(ended) != QStringList{u"0"_qs}; ++i) QTest::qWait(25);
    const QString stored = updating ? u"SELECT reg FROM items WHERE id = 1"_qs : u"SELECT count(*) FROM items"_qs;
    QCOMPARE(db_->Rows(stored), QStringList{updating ? u"СССР-1"_qs : written ? u"3"_qs : u"2"_qs});
    s = c->Execute(kItemsOfModelQuery, Model(updating ? u"Ан-2"_qs : u"Ми-8"_qs));
    QCOMPARE(s->RowCount(), updating ? 2 : written ? 1 : 0);
    QCOMPARE(db_->Rows(stored), QStringList{updating ? u"СССР-1"_qs : written ? u"3"_qs : u"2"_qs});
}

void TestPgFaults::socketCut() {
    PgSocketProxy proxy;
    QTemporaryDir dir;
    auto c = OpenDatabase(WriteLink(dir.path(), proxy.Uri(db_->Name())));
    auto s = c->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs));
    proxy.CutAll();
    QTest::qWait(100);
    const QString error = ErrorOf<EEngineError>([&] { c->UpdateRow(*s, 0, {{2, u"RA-1"_qs}}); });
    QVERIFY2(error.contains(u"was lost"_qs), qPrintable(error));
    QCOMPARE(s->Value(0, 2).toString(), u"СССР-1"_qs);
    c->UpdateRow(*s, 0, {{2, u"RA-1"_qs}});
    QCOMPARE(db_->Rows(u"SELECT reg FROM items WHERE id = 1"_qs), QStringList{u"RA-1"_qs});
}

// A server that stops answering (and does not close the connection) ends the wait after the
// command time-out and a few seconds' grace.
void TestPgFaults::serverSilent() {
    PgSocketProxy proxy;
    QTemporaryDir dir;
    auto c = OpenDatabase(WriteLink(dir.path(), proxy.Uri(db_->Name())), 1);
    auto s = c->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs));
    proxy.SetMode(PgSocketProxy::Silent);
    QElapsedTimer t;
    t.start();
    const QString error = ErrorOf<EEngineError>([&] { c->UpdateRow(*s, 0, {{2, u"RA-1"_qs}}); });
    QVERIFY2(error.contains(u"no answer within the command time-out"_qs), qPrintable(error));
    QVERIFY2(t.elapsed() < 9000, qPrintable(QString::number(t.elapsed())));
    proxy.SetMode(PgSocketProxy::Forward);
    s = c->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs));
    QCOMPARE(s->RowCount(), 2);
}

// A server of this test's own, stopped under an open window's connection and started again.
void TestPgFaults::serverStoppedAndStartedAgain() {
    const QString host = u"/tmp/talvorent-pgf-%1"_qs.arg(QCoreApplication::applicationPid());
    const QStringList start{u"start"_qs, host, QString::number(QCoreApplication::applicationPid())};
    const QString uri = u"postgresql://talvorent@/postgres?host=%1&port=5432"_qs.arg(host);
    QTemporaryDir dir;
    const QString link = WriteLink(dir.path(), uri);
    QVERIFY(!ServerScript(start).isEmpty());
    // The items table, made through a session of the private server.
    {
        QProcess psql;
        psql.start(u"psql"_qs, {u"-X"_qs, u"-q"_qs, uri, u"-c"_qs, PgItemsTableSql(), u"-c"_qs,
                                u"INSERT INTO items (producer, reg) VALUES ('Ан-2', 'до')"_qs});
        QVERIFY(psql.waitForFinished(30000));
        QCOMPARE(psql.exitCode(), 0);
    }
    auto c = OpenDatabase(link, 5);
    auto s = c->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs));
    QCOMPARE(ColumnValues(*s, u"reg"_qs), QStringList{u"до"_qs});
    QCOMPARE(ServerScript({u"stop"_qs, host}), QString());
    QElapsedTimer t;
    t.start();
    QString error = ErrorOf<EEngineError>([&] { c->UpdateRow(*s, 0, {{2, u"после"_qs}}); });
    QVERIFY2(error.contains(u"was lost"_qs) && error.contains(u"nothing was written"_qs), qPrintable(error));
    QCOMPARE(s->Value(0, 2).toString(), u"до"_qs);
    error = ErrorOf<EEngineError>([&] { c->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs)); });
    QVERIFY2(error.contains(u"could not be reached"_qs) && error.contains(host), qPrintable(error));
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    // Started again (empty): the next command connects to it.
    QVERIFY(!ServerScript(start).isEmpty());
    error = ErrorOf<EEngineError>([&] { c->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs)); });
    QVERIFY2(error.contains(u"The table 'items' does not exist"_qs), qPrintable(error));
    QCOMPARE(ServerScript({u"stop"_qs, host}), QString());
}

QTEST_GUILESS_MAIN(TestPgFaults)
#include "test_pg_faults.moc"
