// The SQLite engine's time limits, injected short: a command that runs past the command
// time-out fails with the engine's message and leaves the connection usable; opening waits at
// most the connection time-out for another program's lock.
#include "data/sqlite/SqliteConnection.h"
#include "support/FakeEngine.h"
#include "support/RegisterFixture.h"
#include "support/SqliteLock.h"

#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace tv;
using tv::test::ErrorOf;
using tv::test::LockHolder;
using namespace std::chrono_literals;

namespace {

// A query that counts for many seconds.
const QString kLongQuery =
    u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200000000) SELECT count(*) FROM c"_qs;

}  // namespace

class TestSqliteTimeouts : public QObject {
    Q_OBJECT
private slots:
    void init();
    void longCommandFails();
    void zeroTimeoutSetsNoLimit();
    void lockWaitEndsWithTheCommandTimeout();
    void failedCommitKeepsTheRowAsRead();
    void openingWaitsAtMostTheConnectionTimeout();

private:
    // The register opened with the given command time-out and the default connection one.
    std::unique_ptr<SqliteConnection> OpenWithCommandTimeout(std::chrono::milliseconds command) const;
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

void TestSqliteTimeouts::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = tv::test::MakeRegister(dir_->path(), {{u"Ан-2"_qs, u"СССР-01"_qs}});
}

std::unique_ptr<SqliteConnection> TestSqliteTimeouts::OpenWithCommandTimeout(std::chrono::milliseconds command) const {
    SqliteTimeouts t;
    t.command = command;
    return SqliteConnection::OpenFile(path_, t);
}

void TestSqliteTimeouts::longCommandFails() {
    auto db = OpenWithCommandTimeout(200ms);
    QCOMPARE(ErrorOf([&] { db->Execute(kLongQuery, {}); }), u"Query timeout expired"_qs);
    // The next command has its own time and the register's lock was let go.
    QCOMPARE(db->Execute(u"select count(*) from items"_qs, {})->Value(0, 0), QVariant(qlonglong(1)));
    QVERIFY(tv::test::ExecSql(path_, u"update items set state = 'x'"_qs));
}

// A command time-out of 0 waits for no lock and sets no limit on running.
void TestSqliteTimeouts::zeroTimeoutSetsNoLimit() {
    auto db = OpenWithCommandTimeout(0ms);
    const QString counting =
        u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000) SELECT count(*) FROM c"_qs;
    QCOMPARE(db->Execute(counting, {})->Value(0, 0), QVariant(qlonglong(100000)));
    LockHolder other(path_);
    QCOMPARE(ErrorOf([&] { db->Execute(u"select * from items"_qs, {}); }), u"database is locked"_qs);
}

// Waiting for a lock counts into the command's time: past it the command gives up.
void TestSqliteTimeouts::lockWaitEndsWithTheCommandTimeout() {
    auto db = OpenWithCommandTimeout(200ms);
    auto s = db->Execute(u"select * from items"_qs, {});
    LockHolder other(path_);
    QCOMPARE(ErrorOf([&] { db->UpdateRow(*s, 0, {{5, u"y"_qs}}); }), u"database is locked"_qs);
    QCOMPARE(ErrorOf([&] { db->Execute(u"select * from items"_qs, {}); }), u"database is locked"_qs);
}

// Another program reading past the time-out fails the post at its commit: nothing is written
// and the snapshot keeps the row as it was read, so the post goes through once tried again.
void TestSqliteTimeouts::failedCommitKeepsTheRowAsRead() {
    auto db = OpenWithCommandTimeout(200ms);
    auto s = db->Execute(u"select * from items"_qs, {});
    sqlite3* reader = nullptr;
    QCOMPARE(sqlite3_open(path_.toUtf8().constData(), &reader), SQLITE_OK);
    QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM items", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(ErrorOf([&] { db->UpdateRow(*s, 0, {{5, u"y"_qs}}); }), u"database is locked"_qs);
    QVERIFY(s->IsNull(0, 5));
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    QVERIFY(tv::test::QueryValue(path_, u"select state from items"_qs).isNull());
    db->UpdateRow(*s, 0, {{5, u"y"_qs}});
    QCOMPARE(tv::test::QueryValue(path_, u"select state from items"_qs), QVariant(u"y"_qs));
}

// A lock held longer than the connection time-out fails the opening, however long the
// command time-out is; the lock is let go only later, so a longer wait would have opened.
void TestSqliteTimeouts::openingWaitsAtMostTheConnectionTimeout() {
    SqliteTimeouts t;
    t.command = 60s;
    t.connection = 200ms;
    LockHolder other(path_);
    other.ReleaseAfter(3s);
    QCOMPARE(ErrorOf([&] { SqliteConnection::OpenFile(path_, t); }),
             u"Cannot open database '%1': database is locked"_qs.arg(path_));
}

QTEST_GUILESS_MAIN(TestSqliteTimeouts)
#include "test_sqlite_timeouts.moc"
