// Two programs on one register, each a process of its own (the test runs itself again as the
// other one): each sees the other's writes at its next reload, a post or delete of a row the
// other changed is refused with the row kept, a post waits for the other's write lock up to
// the command time-out; and a process posting in a loop, killed at random moments, leaves a
// sound file holding every post it acknowledged.
//
// TALVORENT_CRASH_ROUNDS sets how many times the posting process is killed (default 30).
#include "data/engine/Engine.h"
#include "data/sqlite/SqliteConnection.h"
#include "support/FakeEngine.h"
#include "support/OtherProcess.h"
#include "support/RegisterFixture.h"
#include "support/SqliteShell.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sqlite3.h>
#include <thread>

using namespace tv;
using tv::test::ErrorOf;
using tv::test::QueryRows;
using tv::test::QueryValue;

using tv::test::RunOther;
using tv::test::Say;
using tv::test::StartOther;
using tv::test::WaitFor;

namespace {

const QString kById = u"select * from items where id = ?"_qs;
constexpr int kState = 5, kComment = 6, kProducer = 1, kReg = 2;

// --- The other process ---------------------------------------------------------------------

// "update PATH ID VALUE": sets the row's state. "delete PATH ID". Prints "ok" or the error.
int ChangeRow(const QStringList& a) {
    try {
        auto db = OpenDatabase(a[1]);
        auto s = db->Execute(kById, {{{}, a[2].toLongLong()}});
        if (a[0] == u"delete") db->DeleteRow(*s, 0);
        else db->UpdateRow(*s, 0, {{kState, a[3]}});
        Say(u"ok"_qs);
    } catch (const EEngineError& e) {
        Say(e.Message());
    }
    return 0;
}

// "hold PATH MS": takes the write lock with a change of its own, says "locked", keeps the
// lock MS milliseconds, then commits.
int HoldLock(const QStringList& a) {
    sqlite3* db = nullptr;
    sqlite3_open(a[1].toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE items SET serial = 'held' WHERE id = 1", nullptr, nullptr, nullptr);
    Say(u"locked"_qs);
    std::this_thread::sleep_for(std::chrono::milliseconds(a[2].toInt()));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

// "posts PATH TAG": says "ready", then for n = 1, 2, ... inserts a row with reg TAG-n and
// says "i n", then writes "TAG:n:" and a long text into row 1's comment and says "u n".
int PostForEver(const QStringList& a) {
    auto db = OpenDatabase(a[1]);
    auto inserted = db->Execute(u"select * from items where id < 0"_qs, {});
    auto updated = db->Execute(kById, {{{}, 1}});
    Say(u"ready"_qs);
    const QString filler(3000, u'ж');
    for (int n = 1;; ++n) {
        db->InsertRow(*inserted, 0, {{kProducer, u"crash"_qs}, {kReg, u"%1-%2"_qs.arg(a[2]).arg(n)}});
        Say(u"i %1"_qs.arg(n));
        db->UpdateRow(*updated, 0, {{kComment, u"%1:%2:"_qs.arg(a[2]).arg(n) + filler}});
        Say(u"u %1"_qs.arg(n));
    }
}

int RunOther(int argc, char** argv) {
    QStringList a;
    for (int i = 2; i < argc; ++i) a << QString::fromLocal8Bit(argv[i]);
    if (a.value(0) == u"update" || a.value(0) == u"delete") return ChangeRow(a);
    if (a.value(0) == u"hold") return HoldLock(a);
    if (a.value(0) == u"posts") return PostForEver(a);
    return 2;
}

// --- This process --------------------------------------------------------------------------

QString Shell(const QString& path, const QString& sql) { return tv::test::RunSqliteShell(path, sql).out.trimmed(); }

}  // namespace

class TestSqliteTwoProcesses : public QObject {
    Q_OBJECT
private slots:
    void init();
    void eachSeesTheOthersWritesAtTheNextReload();
    void rowTheOtherChangedIsRefused_data();
    void rowTheOtherChangedIsRefused();
    void postWaitsForTheOthersLock_data();
    void postWaitsForTheOthersLock();
    void killedWhilePostingLosesNothing_data();
    void killedWhilePostingLosesNothing();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

void TestSqliteTwoProcesses::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = tv::test::MakeRegister(dir_->path(), {{u"Ан-2"_qs, u"СССР-01"_qs, u"1"_qs, {}, u"летает"_qs},
                                                  {u"Ан-2"_qs, u"СССР-02"_qs, u"2"_qs, {}, u"хранение"_qs}});
}

void TestSqliteTwoProcesses::eachSeesTheOthersWritesAtTheNextReload() {
    auto db = OpenDatabase(path_);
    auto s = db->Execute(kById, {{{}, 1}});
    QCOMPARE(RunOther({u"update"_qs, path_, u"1"_qs, u"от другого"_qs}), u"ok"_qs);
    QCOMPARE(s->Value(0, kState), QVariant(u"летает"_qs));  // a snapshot stays as it was read
    s = db->Execute(kById, {{{}, 1}});
    QCOMPARE(s->Value(0, kState), QVariant(u"от другого"_qs));
    db->UpdateRow(*s, 0, {{kComment, u"отсюда"_qs}});
    // The other process's next reading is guarded by what it reads: it changes the row again.
    QCOMPARE(RunOther({u"update"_qs, path_, u"1"_qs, u"снова"_qs}), u"ok"_qs);
    QCOMPARE(QueryRows(path_, u"select state, comment from items where id = 1"_qs),
             (std::vector<std::vector<QVariant>>{{u"снова"_qs, u"отсюда"_qs}}));
}

void TestSqliteTwoProcesses::rowTheOtherChangedIsRefused_data() {
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("deleting");
    QTest::newRow("post after the other's post") << u"update"_qs << false;
    QTest::newRow("delete after the other's post") << u"update"_qs << true;
    QTest::newRow("post after the other's delete") << u"delete"_qs << false;
    QTest::newRow("delete after the other's delete") << u"delete"_qs << true;
}

void TestSqliteTwoProcesses::rowTheOtherChangedIsRefused() {
    QFETCH(QString, other);
    QFETCH(bool, deleting);
    auto db = OpenDatabase(path_);
    auto s = db->Execute(u"select * from items order by id"_qs, {});
    QCOMPARE(RunOther({other, path_, u"2"_qs, u"другой"_qs}), u"ok"_qs);
    const QString error = ErrorOf([&] {
        if (deleting) db->DeleteRow(*s, 1);
        else db->UpdateRow(*s, 1, {{kState, u"мой"_qs}});
    });
    QVERIFY2(error.startsWith(u"Row cannot be located for %1"_qs.arg(deleting ? u"deleting" : u"updating")),
             qPrintable(error));
    QCOMPARE(s->RowCount(), 2);
    QCOMPARE(s->Value(1, kState), QVariant(u"хранение"_qs));
    const auto stored = QueryRows(path_, u"select state from items where id = 2"_qs);
    QCOMPARE(stored,
             other == u"delete" ? std::vector<std::vector<QVariant>>{} : std::vector<std::vector<QVariant>>{{u"другой"_qs}});
    db->UpdateRow(*s, 0, {{kState, u"мой"_qs}});  // the row nobody else changed is written
    QCOMPARE(QueryValue(path_, u"select state from items where id = 1"_qs), QVariant(u"мой"_qs));
}

// The other process holds the write lock for `holdMs`; a post waits for it up to the command
// time-out: it is written after the other's change, or fails and is written once tried again.
void TestSqliteTwoProcesses::postWaitsForTheOthersLock_data() {
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("lock let go in time") << 1500 << 30000;
    QTest::newRow("lock held too long") << 3000 << 300;
}

void TestSqliteTwoProcesses::postWaitsForTheOthersLock() {
    QFETCH(int, holdMs);
    QFETCH(int, timeoutMs);
    SqliteTimeouts t;
    t.command = std::chrono::milliseconds(timeoutMs);
    auto mine = SqliteConnection::OpenFile(path_, t);
    auto s = mine->Execute(kById, {{{}, 2}});
    auto other = StartOther({u"hold"_qs, path_, QString::number(holdMs)});
    QByteArray seen;
    QVERIFY(WaitFor(*other, "locked", seen));
    const QString error = ErrorOf([&] { mine->UpdateRow(*s, 0, {{kState, u"дождался"_qs}}); });
    const bool inTime = holdMs < timeoutMs;
    QCOMPARE(error, inTime ? u"no exception"_qs : u"database is locked"_qs);
    QCOMPARE(s->Value(0, kState), QVariant(inTime ? u"дождался"_qs : u"хранение"_qs));
    QVERIFY(other->waitForFinished(60000));
    if (!inTime) mine->UpdateRow(*s, 0, {{kState, u"дождался"_qs}});
    QCOMPARE(QueryRows(path_, u"select serial, state from items order by id"_qs),
             (std::vector<std::vector<QVariant>>{{u"held"_qs, u"летает"_qs}, {u"2"_qs, u"дождался"_qs}}));
}

// Every post the process acknowledged is in the file, and at most the one it was making when
// it was killed besides; the file is sound for the plain shell.
// With SQLite's rollback journal (the register's own setting) and with the write-ahead log
// another tool may have turned on.
void TestSqliteTwoProcesses::killedWhilePostingLosesNothing_data() {
    QTest::addColumn<QString>("journal");
    QTest::newRow("rollback journal") << u"delete"_qs;
    QTest::newRow("write-ahead log") << u"wal"_qs;
}

void TestSqliteTwoProcesses::killedWhilePostingLosesNothing() {
    QFETCH(QString, journal);
    QCOMPARE(Shell(path_, u"PRAGMA journal_mode = %1"_qs.arg(journal)), journal);
    const int rounds = qEnvironmentVariableIntValue("TALVORENT_CRASH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("TALVORENT_CRASH_ROUNDS")
                           : 30;
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    qint64 acknowledged = 0;
    int journalsLeft = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString tag = u"r%1"_qs.arg(round);
        auto p = StartOther({u"posts"_qs, path_, tag});
        QByteArray seen;
        QVERIFY(WaitFor(*p, "ready", seen));
        // After a random number of acknowledged posts, at a random moment of the next ones.
        const int posts = int(random.bounded(16));
        QVERIFY(posts == 0 || WaitFor(*p, (posts % 2 ? "i " : "u ") + QByteArray::number((posts + 1) / 2), seen));
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(8000)));
        ::kill(pid_t(p->processId()), SIGKILL);
        p->waitForFinished(60000);
        seen += p->readAllStandardOutput();
        if (QFileInfo(path_ + u"-journal"_qs).size() > 0) ++journalsLeft;  // killed inside a commit
        int lastInsert = 0, lastUpdate = 0;
        for (const QByteArray& line : seen.split('\n')) {
            if (line.startsWith("i ")) lastInsert = line.mid(2).toInt();
            if (line.startsWith("u ")) lastUpdate = line.mid(2).toInt();
        }
        acknowledged += lastInsert + lastUpdate;
        const QString context = u"seed %1, round %2, %3 inserts and %4 updates acknowledged"_qs.arg(seed)
                                    .arg(round)
                                    .arg(lastInsert)
                                    .arg(lastUpdate);
        QVERIFY2(Shell(path_, u"PRAGMA integrity_check"_qs) == u"ok"_qs, qPrintable(context));
        const int stored = Shell(path_, u"select count(*) from items where reg like '%1-%'"_qs.arg(tag)).toInt();
        const int maxStored =
            Shell(path_, u"select coalesce(max(cast(substr(reg, %1) as integer)), 0) from items where reg like '%2-%'"_qs
                             .arg(tag.size() + 2)
                             .arg(tag))
                .toInt();
        QVERIFY2(stored == maxStored && (stored == lastInsert || stored == lastInsert + 1), qPrintable(context));
        // The comment is the last acknowledged update's, or the one in flight.
        const QStringList comment = Shell(path_, u"select substr(comment, 1, 20) from items where id = 1"_qs).split(u':');
        const int update = comment.value(0) == tag ? comment.value(1).toInt() : 0;
        QVERIFY2(update == lastUpdate || update == lastUpdate + 1, qPrintable(context));
    }
    qInfo("%s: %d kills (%d left a journal to roll back), %lld acknowledged posts, none lost (seed %u)", qPrintable(journal),
          rounds, journalsLeft, acknowledged, seed);
}

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--other") == 0) return RunOther(argc, argv);
    QCoreApplication app(argc, argv);
    TestSqliteTwoProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_sqlite_two_processes.moc"
