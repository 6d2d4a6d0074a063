// Two programs on one register, each a process of its own (the test runs itself again as the
// other one), on each file engine: each sees the other's writes at its next reload; a post or
// delete of a row the other changed is refused with the row kept; a post waits for the
// other's write lock up to the command time-out; a process posting in a loop, killed at random
// moments, leaves a sound file holding every post it acknowledged.
//
// Cases of the Jet engine's own mechanism have a row for Jet alone, saying why: its readers'
// view of a write in flight (a query never reads a write half-done, however many pages it
// changes, nor a mix when the writer is killed half-way), the journal a crashed writer left
// (rolled back before anything is read), and a query waiting for the write lock.
//
// TALVORENT_CRASH_ROUNDS sets how many times a writer is killed (default 10 for Jet's
// generations, 30 for the posting loop).
#include "data/engine/Engine.h"
#include "data/jet/format/JetTableScan.h"
#include "data/jet/sql/JetEngine.h"
#include "data/jet/write/JetFileLock.h"
#include "data/jet/write/JetJournal.h"
#include "data/jet/write/JetWriteStore.h"
#include "data/jet/write/JetWriteTransaction.h"
#include "data/sqlite/SqliteConnection.h"
#include "support/ErrorOf.h"
#include "support/JetCheckTool.h"
#include "support/OtherProcess.h"
#include "support/RegisterFixture.h"
#include "support/SqliteShell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

using namespace tv;
using namespace std::chrono_literals;
using tv::test::ErrorOf;

using tv::test::RunOther;
using tv::test::Say;
using tv::test::StartOther;
using tv::test::WaitFor;

namespace {

enum class Engine { Sqlite, Jet };

const QString kById = QStringLiteral("select * from items where id = ?");
const QString kGenerations = QStringLiteral("select count(*), min(state), max(state) from items");
constexpr int kProducer = 1, kReg = 2, kSerial = 3, kState = 5, kComment = 6;
constexpr int kRows = 60;  // the airframes of jet4-small.mdb

QString Generation(int k) { return QStringLiteral("g%1").arg(k, 5, 10, QChar(u'0')); }

int CrashRounds(int fallback) {
    const int rounds = qEnvironmentVariableIntValue("TALVORENT_CRASH_ROUNDS");
    return rounds > 0 ? rounds : fallback;
}

// Sets the state of every airframe to generation `k` in one write: a change of every data
// page of the table, committed at once. With `slowly`, the pages are written one by one under
// the write lock, a millisecond apart, as on a slow disk, and without a journal.
void SetGeneration(const QString& path, int k, bool slowly = false) {
    JetWriteTransaction txn(path, 30000ms);
    JetTableWriter writer(txn, QStringLiteral("items"));
    std::vector<uint32_t> homes;
    {
        JetReadBudget budget(txn.Database().File());
        JetRowCursor cursor(txn.Database().File(), writer.Table(), budget);
        while (cursor.Next()) homes.push_back(cursor.Key());
    }
    for (uint32_t home : homes) {
        std::vector<JetCell> before = *writer.Read(home);
        std::vector<JetCell> after = before;
        after[kState].null = false;
        after[kState].text = Generation(k).toUtf8();
        writer.Update(home, before, after);
    }
    if (!slowly) return txn.Commit();
    int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    for (const auto& [number, page] : txn.Store().Pending()) {
        if (::pwrite(fd, page.constData(), size_t(page.size()), off_t(number) * 4096) != page.size()) qFatal("cannot write");
        std::this_thread::sleep_for(1ms);
    }
    ::close(fd);
}

// --- The other process ---------------------------------------------------------------------

// "generations PATH FIRST LAST [committed]" (Jet): writes each generation in turn, saying its
// number; slowly and without a journal, or committed through the journal.
int WriteGenerations(const QStringList& a) {
    for (int k = a[2].toInt(); k <= a[3].toInt(); ++k) {
        SetGeneration(a[1], k, a.value(4) != u"committed");
        Say(QString::number(k));
    }
    return 0;
}

// "update PATH ID VALUE": sets the row's state. "delete PATH ID". Prints "ok" or the error.
int ChangeRow(const QStringList& a) {
    try {
        auto db = OpenDatabase(a[1]);
        auto s = db->Execute(kById, {{{}, a[2].toLongLong()}});
        if (a[0] == u"delete") db->DeleteRow(*s, 0);
        else db->UpdateRow(*s, 0, {{kState, a[3]}});
        Say(QStringLiteral("ok"));
    } catch (const EEngineError& e) {
        Say(e.Message());
    }
    return 0;
}

// "hold-jet PATH MS": takes the Jet write lock, says "locked", keeps it MS milliseconds.
int HoldJetLock(const QStringList& a) {
    int fd = ::open(QFile::encodeName(a[1]).constData(), O_RDWR);
    {
        JetFileLock lock(fd, 1000ms);
        Say(QStringLiteral("locked"));
        std::this_thread::sleep_for(std::chrono::milliseconds(a[2].toInt()));
    }
    ::close(fd);
    return 0;
}

// "hold-sqlite PATH MS": takes the SQLite write lock with a change of its own (row 1's serial
// "held"), says "locked", keeps the lock MS milliseconds, then commits.
int HoldSqliteLock(const QStringList& a) {
    sqlite3* db = nullptr;
    sqlite3_open(a[1].toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE items SET serial = 'held' WHERE id = 1", nullptr, nullptr, nullptr);
    Say(QStringLiteral("locked"));
    std::this_thread::sleep_for(std::chrono::milliseconds(a[2].toInt()));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

// "posts PATH TAG": says "ready", then for n = 1, 2, ... inserts a row with reg TAG-n and
// says "i n", then writes "TAG:n:" and a long text into row 1's comment and says "u n".
int PostForEver(const QStringList& a) {
    auto db = OpenDatabase(a[1]);
    auto inserted = db->Execute(QStringLiteral("select * from items where id < 0"), {});
    auto updated = db->Execute(kById, {{{}, 1}});
    Say(QStringLiteral("ready"));
    const QString filler(3000, u'ж');
    for (int n = 1;; ++n) {
        db->InsertRow(*inserted, 0, {{kProducer, QStringLiteral("crash")}, {kReg, QStringLiteral("%1-%2").arg(a[2]).arg(n)}});
        Say(QStringLiteral("i %1").arg(n));
        db->UpdateRow(*updated, 0, {{kComment, QStringLiteral("%1:%2:").arg(a[2]).arg(n) + filler}});
        Say(QStringLiteral("u %1").arg(n));
    }
}

int RunOther(int argc, char** argv) {
    QStringList a;
    for (int i = 2; i < argc; ++i) a << QString::fromLocal8Bit(argv[i]);
    if (a.value(0) == u"generations") return WriteGenerations(a);
    if (a.value(0) == u"update" || a.value(0) == u"delete") return ChangeRow(a);
    if (a.value(0) == u"hold-jet") return HoldJetLock(a);
    if (a.value(0) == u"hold-sqlite") return HoldSqliteLock(a);
    if (a.value(0) == u"posts") return PostForEver(a);
    return 2;
}

// --- This process --------------------------------------------------------------------------

// A register of `engine` at `dir`/merovane.mdb: for Jet a copy of the small Jet register, for
// SQLite one of two airframes. Both have airframes with ids 1 and 2.
QString MakeFile(Engine engine, const QString& dir) {
    if (engine == Engine::Sqlite)
        return tv::test::MakeRegister(dir, {{QStringLiteral("Ан-2"), QStringLiteral("СССР-01"), QStringLiteral("1"), {},
                                             QStringLiteral("летает")},
                                            {QStringLiteral("Ан-2"), QStringLiteral("СССР-02"), QStringLiteral("2"), {},
                                             QStringLiteral("хранение")}});
    const QString path = QDir(dir).filePath(QStringLiteral("merovane.mdb"));
    QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-small.mdb"), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Column `column` of row `id` as a fresh connection reads it; "<gone>" when there is no row.
QVariant Stored(const QString& path, int id, int column = kState) {
    auto s = OpenDatabase(path)->Execute(kById, {{{}, id}});
    return s->RowCount() ? s->Value(0, column) : QVariant(QStringLiteral("<gone>"));
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A copy of a Jet register a case wrote, for the independent checker; SQLite files are not kept.
void Keep(Engine engine, const QString& path, const QString& name) {
    if (engine != Engine::Jet) return;
    const QString kept = QStringLiteral(TALVORENT_JET_OUT "/test_two_processes-%1.mdb").arg(name);
    QDir().mkpath(QStringLiteral(TALVORENT_JET_OUT));
    QFile::remove(kept);
    QFile::copy(path, kept);
}

// A connection to the register whose commands time out after `timeout`.
std::unique_ptr<EngineConnection> OpenWithTimeout(Engine engine, const QString& path, std::chrono::milliseconds timeout) {
    if (engine == Engine::Jet) return OpenJetDatabase(path, timeout);
    SqliteTimeouts t;
    t.command = timeout;
    return SqliteConnection::OpenFile(path, t);
}

// What is wrong with the register's structure after a killed writer ("" when it is sound):
// SQLite's own integrity check in the plain shell, or jet-check.
QString Unsound(Engine engine, const QString& path) {
    if (engine == Engine::Jet) {
        const QString verdict = tv::test::JetCheckVerdict(path);
        return verdict == u"ok\n0" ? QString() : verdict;
    }
    const QString check = tv::test::RunSqliteShell(path, QStringLiteral("PRAGMA integrity_check")).out.trimmed();
    return check == u"ok" ? QString() : check;
}

// Whether a killed writer left a journal to roll back.
bool JournalLeft(Engine engine, const QString& path) {
    if (engine == Engine::Jet) return JetJournalExists(path);
    return QFileInfo(path + QStringLiteral("-journal")).size() > 0;
}

}  // namespace

Q_DECLARE_METATYPE(Engine)

class TestTwoProcesses : public QObject {
    Q_OBJECT
private slots:
    void engines_data();
    void jetOnly_data();
    void queryNeverReadsHalfAWrite_data() { jetOnly_data(); }
    void queryNeverReadsHalfAWrite();
    void writerKilledMidWriteLeavesAWholeGeneration_data() { jetOnly_data(); }
    void writerKilledMidWriteLeavesAWholeGeneration();
    void crashedWritersJournalIsRolledBackFirst_data();
    void crashedWritersJournalIsRolledBackFirst();
    void eachSeesTheOthersWritesAtTheNextReload_data() { engines_data(); }
    void eachSeesTheOthersWritesAtTheNextReload();
    void rowTheOtherChangedIsRefused_data();
    void rowTheOtherChangedIsRefused();
    void othersLockIsWaitedFor_data();
    void othersLockIsWaitedFor();
    void killedWhilePostingLosesNothing_data();
    void killedWhilePostingLosesNothing();

private:
    // A fresh register of `engine` for the case; its path.
    QString Fresh(Engine engine);

    std::unique_ptr<QTemporaryDir> dir_;
};

QString TestTwoProcesses::Fresh(Engine engine) {
    dir_ = std::make_unique<QTemporaryDir>();
    return MakeFile(engine, dir_->path());
}

void TestTwoProcesses::engines_data() {
    QTest::addColumn<Engine>("engine");
    QTest::newRow("sqlite") << Engine::Sqlite;
    QTest::newRow("jet") << Engine::Jet;
}

void TestTwoProcesses::jetOnly_data() {
    QTest::addColumn<Engine>("engine");
    QTest::newRow("jet") << Engine::Jet;
}

// The other process rewrites every data page of the table, write after write and slowly,
// while this one queries: every query sees one whole generation, never a mix, and never fails.
// Jet's alone: the slow write is the Jet writer's pages put in place one by one under its
// lock, which only Jet's readers must see past; SQLite's pages are its own library's.
void TestTwoProcesses::queryNeverReadsHalfAWrite() {
    QFETCH(Engine, engine);
    const QString path = Fresh(engine);
    SetGeneration(path, 0);
    QCOMPARE(OpenDatabase(path)->Execute(kGenerations, {})->Value(0, 0).toInt(), kRows);
    constexpr int kLast = 200;
    auto db = OpenDatabase(path);
    auto other = StartOther({QStringLiteral("generations"), path, QStringLiteral("1"), QString::number(kLast)});
    QSet<QString> seen;
    int queries = 0;
    while (other->state() != QProcess::NotRunning || queries == 0) {
        auto s = db->Execute(kGenerations, {});
        ++queries;
        QCOMPARE(s->Value(0, 0).toInt(), kRows);
        QCOMPARE(s->Value(0, 1).toString(), s->Value(0, 2).toString());
        seen.insert(s->Value(0, 1).toString());
        other->waitForFinished(0);
    }
    QCOMPARE(other->exitCode(), 0);
    QCOMPARE(db->Execute(kGenerations, {})->Value(0, 1).toString(), Generation(kLast));
    qInfo("%d queries saw %lld of %d generations, each whole", queries, qlonglong(seen.size()), kLast + 1);
    Keep(engine, path, QStringLiteral("queryNeverReadsHalfAWrite"));
}

// The other process commits generation after generation and is killed at a random moment:
// the next query of a connection that was open all along sees a whole generation, the last
// one acknowledged or the one in flight. Jet's alone: a generation is a write of the Jet
// writer's own (every page of the table at once); for SQLite, killedWhilePostingLosesNothing
// kills the writer in its posts.
void TestTwoProcesses::writerKilledMidWriteLeavesAWholeGeneration() {
    QFETCH(Engine, engine);
    const QString path = Fresh(engine);
    SetGeneration(path, 0);
    auto db = OpenDatabase(path);
    QCOMPARE(db->Execute(kGenerations, {})->Value(0, 1).toString(), Generation(0));
    const int rounds = CrashRounds(10);
    QRandomGenerator random(20261224);
    int last = 0, journals = 0;
    for (int round = 0; round < rounds; ++round) {
        auto other = StartOther({QStringLiteral("generations"), path, QString::number(last + 1), QStringLiteral("1000000"),
                                 QStringLiteral("committed")});
        QVERIFY(other->waitForStarted());
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random.bounded(300)));
        other->kill();
        QVERIFY(other->waitForFinished());
        for (const QByteArray& line : other->readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) last = line.toInt();
        journals += JetJournalExists(path);
        auto s = db->Execute(kGenerations, {});
        QCOMPARE(s->Value(0, 0).toInt(), kRows);
        QCOMPARE(s->Value(0, 1).toString(), s->Value(0, 2).toString());
        const int stored = s->Value(0, 1).toString().mid(1).toInt();
        QVERIFY2(stored == last || stored == last + 1,
                 qPrintable(QStringLiteral("round %1: %2 after %3").arg(round).arg(stored).arg(last)));
        last = stored;
    }
    qInfo("%d kills, %d left a journal, %d generations", rounds, journals, last);
    Keep(engine, path, QStringLiteral("writerKilledMidWrite"));
}

// Jet's alone: the journal is the Jet writer's own; SQLite's hot journal is its library's.
void TestTwoProcesses::crashedWritersJournalIsRolledBackFirst_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("openBefore");  // a connection had read the file before the crash
    QTest::addColumn<bool>("finished");    // the journal was finished (else: torn, file untouched)
    QTest::newRow("jet: fresh connection, finished journal") << Engine::Jet << false << true;
    QTest::newRow("jet: open connection, finished journal") << Engine::Jet << true << true;
    QTest::newRow("jet: fresh connection, torn journal") << Engine::Jet << false << false;
    QTest::newRow("jet: open connection, torn journal") << Engine::Jet << true << false;
}

// A writer died after its journal was finished and while its pages were half written: here
// every page after the header is garbage. A query rolls the register back before it reads a
// page (reading any first would fail), and sees it as it was.
// A torn journal means the writer never touched the register: it is read as it is.
void TestTwoProcesses::crashedWritersJournalIsRolledBackFirst() {
    QFETCH(Engine, engine);
    QFETCH(bool, openBefore);
    QFETCH(bool, finished);
    const QString path = Fresh(engine);
    const QByteArray original = Bytes(path);
    std::unique_ptr<EngineConnection> db;
    if (openBefore) {
        db = OpenDatabase(path);
        QCOMPARE(db->Execute(kGenerations, {})->Value(0, 0).toInt(), kRows);
    }
    // Every page but the header (which holds nothing a write changes).
    JetPageImages old;
    std::map<uint32_t, QByteArray> written;
    for (qsizetype page = 1; page < original.size() / 4096; ++page) {
        old.emplace_back(uint32_t(page), original.mid(page * 4096, 4096));
        written[uint32_t(page)] = QByteArray(4096, '\x5a');
    }
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        JetWriteJournal(path, f.handle(), original.size(), original.size() + 3 * 4096, old, written, 4096);
    }
    if (finished) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        for (const auto& [page, bytes] : old)
            QVERIFY(f.seek(qint64(page) * 4096) && f.write(QByteArray(4096, '\x5a')) == 4096);
        QVERIFY(f.resize(original.size() + 3 * 4096));  // pages it had added
    } else {
        QFile j(JetJournalPath(path));
        QVERIFY(j.open(QIODevice::ReadWrite) && j.resize(j.size() - 20));
    }
    if (!db) db = OpenDatabase(path);
    QCOMPARE(db->Execute(kGenerations, {})->Value(0, 0).toInt(), kRows);
    QVERIFY(Bytes(path) == original);
    QCOMPARE(JetJournalExists(path), !finished);  // a torn one is left to the next writer
    SetGeneration(path, 7);
    QVERIFY(!JetJournalExists(path));
    QCOMPARE(db->Execute(kGenerations, {})->Value(0, 2).toString(), Generation(7));
}

void TestTwoProcesses::eachSeesTheOthersWritesAtTheNextReload() {
    QFETCH(Engine, engine);
    const QString path = Fresh(engine);
    auto db = OpenDatabase(path);
    auto s = db->Execute(kById, {{{}, 1}});
    const QVariant before = s->Value(0, kState);
    QCOMPARE(RunOther({QStringLiteral("update"), path, QStringLiteral("1"), QStringLiteral("от другого")}),
             QStringLiteral("ok"));
    QCOMPARE(s->Value(0, kState), before);  // a snapshot stays as it was read
    s = db->Execute(kById, {{{}, 1}});
    QCOMPARE(s->Value(0, kState), QVariant(QStringLiteral("от другого")));
    db->UpdateRow(*s, 0, {{kComment, QStringLiteral("отсюда")}});
    // The other process's next reading is guarded by what it reads: it changes the row again.
    QCOMPARE(RunOther({QStringLiteral("update"), path, QStringLiteral("1"), QStringLiteral("снова")}),
             QStringLiteral("ok"));
    s = db->Execute(kById, {{{}, 1}});
    QCOMPARE(s->Value(0, kState), QVariant(QStringLiteral("снова")));
    QCOMPARE(s->Value(0, kComment), QVariant(QStringLiteral("отсюда")));
    // A fresh connection reads the same: both writes reached the file.
    QCOMPARE(Stored(path, 1), QVariant(QStringLiteral("снова")));
    QCOMPARE(Stored(path, 1, kComment), QVariant(QStringLiteral("отсюда")));
    Keep(engine, path, QStringLiteral("eachSeesTheOthersWrites"));
}

void TestTwoProcesses::rowTheOtherChangedIsRefused_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("deleting");
    for (const auto& [name, engine] : {std::pair{"sqlite", Engine::Sqlite}, std::pair{"jet", Engine::Jet}}) {
        QTest::addRow("%s: post after the other's post", name) << engine << QStringLiteral("update") << false;
        QTest::addRow("%s: delete after the other's post", name) << engine << QStringLiteral("update") << true;
        QTest::addRow("%s: post after the other's delete", name) << engine << QStringLiteral("delete") << false;
        QTest::addRow("%s: delete after the other's delete", name) << engine << QStringLiteral("delete") << true;
    }
}

void TestTwoProcesses::rowTheOtherChangedIsRefused() {
    QFETCH(Engine, engine);
    QFETCH(QString, other);
    QFETCH(bool, deleting);
    const QString path = Fresh(engine);
    auto db = OpenDatabase(path);
    // In stored order: a sorted Jet result has no row keys to write back by.
    auto s = db->Execute(QStringLiteral("select * from items where id in (1, 2)"), {});
    QCOMPARE(s->RowCount(), 2);
    const int theirs = s->Value(0, 0).toInt() == 2 ? 0 : 1, kept = 1 - theirs;
    const QVariant mine = s->Value(theirs, kState);
    QCOMPARE(RunOther({other, path, QStringLiteral("2"), QStringLiteral("другой")}), QStringLiteral("ok"));
    const QString error = ErrorOf([&] {
        if (deleting) db->DeleteRow(*s, theirs);
        else db->UpdateRow(*s, theirs, {{kState, QStringLiteral("мой")}});
    });
    QVERIFY2(error.startsWith(QStringLiteral("Row cannot be located for %1").arg(deleting ? u"deleting" : u"updating")),
             qPrintable(error));
    QCOMPARE(s->RowCount(), 2);
    QCOMPARE(s->Value(theirs, kState), mine);
    QCOMPARE(Stored(path, 2), QVariant(other == u"delete" ? QStringLiteral("<gone>") : QStringLiteral("другой")));
    db->UpdateRow(*s, kept, {{kState, QStringLiteral("мой")}});  // the row nobody else changed is written
    QCOMPARE(Stored(path, 1), QVariant(QStringLiteral("мой")));
}

// The other process holds the write lock for `holdMs`: a post, or a query, waits for it up to
// the command time-out; it then succeeds after the other's change, or fails with the
// engine's message and succeeds once tried again.
void TestTwoProcesses::othersLockIsWaitedFor_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("posting");
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("error");
    const QString none = QStringLiteral("no exception");
    QTest::newRow("sqlite: post, lock let go in time") << Engine::Sqlite << true << 1500 << 30000 << none;
    QTest::newRow("sqlite: post, lock held too long")
        << Engine::Sqlite << true << 3000 << 300 << QStringLiteral("database is locked");
    QTest::newRow("jet: post, lock let go in time") << Engine::Jet << true << 1500 << 30000 << none;
    QTest::newRow("jet: post, lock held too long")
        << Engine::Jet << true << 3000 << 300 << QString::fromLatin1(kJetLockedMessage);
    // Jet's alone: an SQLite reader is not held up by a writer's lock until its commit, so a
    // query has nothing to wait for.
    QTest::newRow("jet: query, lock let go in time") << Engine::Jet << false << 1500 << 30000 << none;
    QTest::newRow("jet: query, lock held too long")
        << Engine::Jet << false << 3000 << 300 << QString::fromLatin1(kJetReadLockedMessage);
}

void TestTwoProcesses::othersLockIsWaitedFor() {
    QFETCH(Engine, engine);
    QFETCH(bool, posting);
    QFETCH(int, holdMs);
    QFETCH(int, timeoutMs);
    QFETCH(QString, error);
    const QString path = Fresh(engine);
    auto mine = OpenWithTimeout(engine, path, std::chrono::milliseconds(timeoutMs));
    auto s = mine->Execute(kById, {{{}, 2}});
    const QVariant before = s->Value(0, kState);
    auto other = StartOther(
        {engine == Engine::Jet ? QStringLiteral("hold-jet") : QStringLiteral("hold-sqlite"), path, QString::number(holdMs)});
    QByteArray seen;
    QVERIFY(WaitFor(*other, "locked", seen));
    auto act = [&] {
        if (posting) mine->UpdateRow(*s, 0, {{kState, QStringLiteral("дождался")}});
        else s = mine->Execute(kById, {{{}, 2}});
    };
    QCOMPARE(ErrorOf(act), error);
    if (posting) QCOMPARE(s->Value(0, kState), error == u"no exception" ? QVariant(QStringLiteral("дождался")) : before);
    QVERIFY(other->waitForFinished(60000));
    if (error != u"no exception") act();
    if (!posting) mine->UpdateRow(*s, 0, {{kState, QStringLiteral("дождался")}});
    QCOMPARE(Stored(path, 2), QVariant(QStringLiteral("дождался")));
    // The SQLite holder changed row 1 under its lock: the waiting post wrote over nothing of it.
    if (engine == Engine::Sqlite) QCOMPARE(Stored(path, 1, kSerial), QVariant(QStringLiteral("held")));
}

// Every post the process acknowledged is in the file, and at most the one it was making when
// it was killed besides; the file is sound for its engine's own checker (SQLite's integrity
// check in the plain shell, jet-check). SQLite runs with its rollback journal (the
// register's own setting) and with the write-ahead log another tool may have turned on.
void TestTwoProcesses::killedWhilePostingLosesNothing_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("journal");  // SQLite's journal mode
    QTest::newRow("sqlite: rollback journal") << Engine::Sqlite << QStringLiteral("delete");
    QTest::newRow("sqlite: write-ahead log") << Engine::Sqlite << QStringLiteral("wal");
    QTest::newRow("jet") << Engine::Jet << QString();
}

void TestTwoProcesses::killedWhilePostingLosesNothing() {
    QFETCH(Engine, engine);
    QFETCH(QString, journal);
    const QString path = Fresh(engine);
    if (!journal.isEmpty())
        QCOMPARE(tv::test::RunSqliteShell(path, QStringLiteral("PRAGMA journal_mode = %1").arg(journal)).out.trimmed(),
                 journal);
    const int rounds = CrashRounds(30);
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    qint64 acknowledged = 0;
    int journalsLeft = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString tag = QStringLiteral("r%1").arg(round);
        auto p = StartOther({QStringLiteral("posts"), path, tag});
        QByteArray seen;
        QVERIFY(WaitFor(*p, "ready", seen));
        // After a random number of acknowledged posts, at a random moment of the next ones.
        const int posts = int(random.bounded(16));
        QVERIFY(posts == 0 || WaitFor(*p, (posts % 2 ? "i " : "u ") + QByteArray::number((posts + 1) / 2), seen));
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(8000)));
        ::kill(pid_t(p->processId()), SIGKILL);
        p->waitForFinished(60000);
        seen += p->readAllStandardOutput();
        if (JournalLeft(engine, path)) ++journalsLeft;  // killed inside a commit
        int lastInsert = 0, lastUpdate = 0;
        for (const QByteArray& line : seen.split('\n')) {
            if (line.startsWith("i ")) lastInsert = line.mid(2).toInt();
            if (line.startsWith("u ")) lastUpdate = line.mid(2).toInt();
        }
        acknowledged += lastInsert + lastUpdate;
        const QString context = QStringLiteral("seed %1, round %2, %3 inserts and %4 updates acknowledged")
                                    .arg(seed)
                                    .arg(round)
                                    .arg(lastInsert)
                                    .arg(lastUpdate);
        // The reading rolls back what the killed writer left; the file is then sound.
        auto s = OpenDatabase(path)->Execute(
            QStringLiteral("select count(*), coalesce(max(cast(substr(reg, %1) as integer)), 0) from items where reg like '%2-%'")
                .arg(tag.size() + 2)
                .arg(tag),
            {});
        const QString unsound = Unsound(engine, path);
        QVERIFY2(unsound.isEmpty(), qPrintable(context + QStringLiteral(": ") + unsound));
        const int stored = s->Value(0, 0).toInt(), maxStored = s->Value(0, 1).toInt();
        QVERIFY2(stored == maxStored && (stored == lastInsert || stored == lastInsert + 1), qPrintable(context));
        // The comment is the last acknowledged update's, or the one in flight.
        const QStringList comment = Stored(path, 1, kComment).toString().left(20).split(u':');
        const int update = comment.value(0) == tag ? comment.value(1).toInt() : 0;
        QVERIFY2(update == lastUpdate || update == lastUpdate + 1, qPrintable(context));
    }
    qInfo("%s: %d kills (%d left a journal to roll back), %lld acknowledged posts, none lost (seed %u)",
          qPrintable(journal.isEmpty() ? QStringLiteral("jet") : journal), rounds, journalsLeft, acknowledged, seed);
    Keep(engine, path, QStringLiteral("killedWhilePosting"));
}

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--other") == 0) return RunOther(argc, argv);
    QCoreApplication app(argc, argv);
    TestTwoProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_two_processes.moc"
