// Two programs on one Jet register, each a process of its own (the test runs itself again as
// the other one): a query never reads a write half-done, however many pages the write
// changes, nor a mix when the writer is killed half-way; a journal a crashed writer left is
// rolled back before anything is read; each sees the other's writes at its next reload; a
// post or delete of a row the other changed is refused with the row kept; a post, and a
// query, wait for the other's write lock up to the command time-out.
//
// TALVORENT_CRASH_ROUNDS sets how many times the writer is killed (default 10).
#include "data/engine/Engine.h"
#include "data/jet/sql/JetEngine.h"
#include "data/jet/write/JetFileLock.h"
#include "data/jet/write/JetJournal.h"
#include "data/jet/format/JetTableScan.h"
#include "data/jet/write/JetWriteStore.h"
#include "data/jet/write/JetWriteTransaction.h"
#include "support/ErrorOf.h"
#include "support/OtherProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <cstdio>
#include <fcntl.h>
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

const QString kById = QStringLiteral("select * from items where id = ?");
const QString kGenerations = QStringLiteral("select count(*), min(state), max(state) from items");
constexpr int kState = 5, kComment = 6;
constexpr int kRows = 60;  // the airframes of jet4-small.mdb

QString Generation(int k) { return QStringLiteral("g%1").arg(k, 5, 10, QChar(u'0')); }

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

// "generations PATH FIRST LAST [committed]": writes each generation in turn, saying its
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

// "hold PATH MS": takes the write lock, says "locked", keeps it MS milliseconds.
int HoldLock(const QStringList& a) {
    int fd = ::open(QFile::encodeName(a[1]).constData(), O_RDWR);
    {
        JetFileLock lock(fd, 1000ms);
        Say(QStringLiteral("locked"));
        std::this_thread::sleep_for(std::chrono::milliseconds(a[2].toInt()));
    }
    ::close(fd);
    return 0;
}

int RunOther(int argc, char** argv) {
    QStringList a;
    for (int i = 2; i < argc; ++i) a << QString::fromLocal8Bit(argv[i]);
    if (a.value(0) == u"generations") return WriteGenerations(a);
    if (a.value(0) == u"update" || a.value(0) == u"delete") return ChangeRow(a);
    if (a.value(0) == u"hold") return HoldLock(a);
    return 2;
}

// --- This process --------------------------------------------------------------------------

QVariant StoredState(const QString& path, int id) {
    auto s = OpenDatabase(path)->Execute(kById, {{{}, id}});
    return s->RowCount() ? s->Value(0, kState) : QVariant(QStringLiteral("<gone>"));
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Keep(const QString& path, const QString& name) {
    const QString kept = QStringLiteral(TALVORENT_JET_OUT "/test_jet_two_processes-%1.mdb").arg(name);
    QDir().mkpath(QStringLiteral(TALVORENT_JET_OUT));
    QFile::remove(kept);
    QFile::copy(path, kept);
}

}  // namespace

class TestJetTwoProcesses : public QObject {
    Q_OBJECT
private slots:
    void init();
    void queryNeverReadsHalfAWrite();
    void writerKilledMidWriteLeavesAWholeGeneration();
    void crashedWritersJournalIsRolledBackFirst_data();
    void crashedWritersJournalIsRolledBackFirst();
    void eachSeesTheOthersWritesAtTheNextReload();
    void rowTheOtherChangedIsRefused_data();
    void rowTheOtherChangedIsRefused();
    void othersLockIsWaitedFor_data();
    void othersLockIsWaitedFor();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

void TestJetTwoProcesses::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = dir_->filePath(QStringLiteral("merovane.mdb"));
    QVERIFY(QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-small.mdb"), path_));
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
}

// The other process rewrites every data page of the table, write after write and slowly,
// while this one queries: every query sees one whole generation, never a mix, and never fails.
void TestJetTwoProcesses::queryNeverReadsHalfAWrite() {
    SetGeneration(path_, 0);
    QCOMPARE(OpenDatabase(path_)->Execute(kGenerations, {})->Value(0, 0).toInt(), kRows);
    constexpr int kLast = 200;
    auto db = OpenDatabase(path_);
    auto other = StartOther({QStringLiteral("generations"), path_, QStringLiteral("1"), QString::number(kLast)});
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
    Keep(path_, QStringLiteral("queryNeverReadsHalfAWrite"));
}

// The other process commits generation after generation and is killed at a random moment:
// the next query of a connection that was open all along sees a whole generation, the last
// one acknowledged or the one in flight.
void TestJetTwoProcesses::writerKilledMidWriteLeavesAWholeGeneration() {
    SetGeneration(path_, 0);
    auto db = OpenDatabase(path_);
    QCOMPARE(db->Execute(kGenerations, {})->Value(0, 1).toString(), Generation(0));
    const int rounds = qEnvironmentVariableIntValue("TALVORENT_CRASH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("TALVORENT_CRASH_ROUNDS")
                           : 10;
    QRandomGenerator random(20261224);
    int last = 0, journals = 0;
    for (int round = 0; round < rounds; ++round) {
        auto other = StartOther({QStringLiteral("generations"), path_, QString::number(last + 1), QStringLiteral("1000000"),
                                 QStringLiteral("committed")});
        QVERIFY(other->waitForStarted());
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random.bounded(300)));
        other->kill();
        QVERIFY(other->waitForFinished());
        for (const QByteArray& line : other->readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) last = line.toInt();
        journals += JetJournalExists(path_);
        auto s = db->Execute(kGenerations, {});
        QCOMPARE(s->Value(0, 0).toInt(), kRows);
        QCOMPARE(s->Value(0, 1).toString(), s->Value(0, 2).toString());
        const int stored = s->Value(0, 1).toString().mid(1).toInt();
        QVERIFY2(stored == last || stored == last + 1,
                 qPrintable(QStringLiteral("round %1: %2 after %3").arg(round).arg(stored).arg(last)));
        last = stored;
    }
    qInfo("%d kills, %d left a journal, %d generations", rounds, journals, last);
    Keep(path_, QStringLiteral("writerKilledMidWrite"));
}

void TestJetTwoProcesses::crashedWritersJournalIsRolledBackFirst_data() {
    QTest::addColumn<bool>("openBefore");  // a connection had read the file before the crash
    QTest::addColumn<bool>("finished");    // the journal was finished (else: torn, file untouched)
    QTest::newRow("fresh connection, finished journal") << false << true;
    QTest::newRow("open connection, finished journal") << true << true;
    QTest::newRow("fresh connection, torn journal") << false << false;
    QTest::newRow("open connection, torn journal") << true << false;
}

// A writer died after its journal was finished and while its pages were half written: here
// every page after the header is garbage. A query rolls the register back before it reads a
// page (reading any first would fail), and sees it as it was.
// A torn journal means the writer never touched the register: it is read as it is.
void TestJetTwoProcesses::crashedWritersJournalIsRolledBackFirst() {
    QFETCH(bool, openBefore);
    QFETCH(bool, finished);
    const QByteArray original = Bytes(path_);
    std::unique_ptr<EngineConnection> db;
    if (openBefore) {
        db = OpenDatabase(path_);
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
        QFile f(path_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        JetWriteJournal(path_, f.handle(), original.size(), original.size() + 3 * 4096, old, written, 4096);
    }
    if (finished) {
        QFile f(path_);
        QVERIFY(f.open(QIODevice::ReadWrite));
        for (const auto& [page, bytes] : old)
            QVERIFY(f.seek(qint64(page) * 4096) && f.write(QByteArray(4096, '\x5a')) == 4096);
        QVERIFY(f.resize(original.size() + 3 * 4096));  // pages it had added
    } else {
        QFile j(JetJournalPath(path_));
        QVERIFY(j.open(QIODevice::ReadWrite) && j.resize(j.size() - 20));
    }
    if (!db) db = OpenDatabase(path_);
    QCOMPARE(db->Execute(kGenerations, {})->Value(0, 0).toInt(), kRows);
    QVERIFY(Bytes(path_) == original);
    QCOMPARE(JetJournalExists(path_), !finished);  // a torn one is left to the next writer
    SetGeneration(path_, 7);
    QVERIFY(!JetJournalExists(path_));
    QCOMPARE(db->Execute(kGenerations, {})->Value(0, 2).toString(), Generation(7));
}

void TestJetTwoProcesses::eachSeesTheOthersWritesAtTheNextReload() {
    auto db = OpenDatabase(path_);
    auto s = db->Execute(kById, {{{}, 1}});
    const QVariant before = s->Value(0, kState);
    QCOMPARE(RunOther({QStringLiteral("update"), path_, QStringLiteral("1"), QStringLiteral("от другого")}),
             QStringLiteral("ok"));
    QCOMPARE(s->Value(0, kState), before);  // a snapshot stays as it was read
    s = db->Execute(kById, {{{}, 1}});
    QCOMPARE(s->Value(0, kState), QVariant(QStringLiteral("от другого")));
    db->UpdateRow(*s, 0, {{kComment, QStringLiteral("отсюда")}});
    // The other process's next reading is guarded by what it reads: it changes the row again.
    QCOMPARE(RunOther({QStringLiteral("update"), path_, QStringLiteral("1"), QStringLiteral("снова")}),
             QStringLiteral("ok"));
    s = db->Execute(kById, {{{}, 1}});
    QCOMPARE(s->Value(0, kState), QVariant(QStringLiteral("снова")));
    QCOMPARE(s->Value(0, kComment), QVariant(QStringLiteral("отсюда")));
    Keep(path_, QStringLiteral("eachSeesTheOthersWrites"));
}

void TestJetTwoProcesses::rowTheOtherChangedIsRefused_data() {
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("deleting");
    QTest::newRow("post after the other's post") << QStringLiteral("update") << false;
    QTest::newRow("delete after the other's post") << QStringLiteral("update") << true;
    QTest::newRow("post after the other's delete") << QStringLiteral("delete") << false;
    QTest::newRow("delete after the other's delete") << QStringLiteral("delete") << true;
}

void TestJetTwoProcesses::rowTheOtherChangedIsRefused() {
    QFETCH(QString, other);
    QFETCH(bool, deleting);
    auto db = OpenDatabase(path_);
    auto s = db->Execute(QStringLiteral("select * from items where id in (1, 2)"), {});
    QCOMPARE(s->RowCount(), 2);
    const int theirs = s->Value(0, 0).toInt() == 2 ? 0 : 1, kept = 1 - theirs;  // stored order
    const QVariant mine = s->Value(theirs, kState);
    QCOMPARE(RunOther({other, path_, QStringLiteral("2"), QStringLiteral("другой")}), QStringLiteral("ok"));
    const QString error = ErrorOf([&] {
        if (deleting) db->DeleteRow(*s, theirs);
        else db->UpdateRow(*s, theirs, {{kState, QStringLiteral("мой")}});
    });
    QVERIFY2(error.startsWith(QStringLiteral("Row cannot be located for %1").arg(deleting ? u"deleting" : u"updating")),
             qPrintable(error));
    QCOMPARE(s->RowCount(), 2);
    QCOMPARE(s->Value(theirs, kState), mine);
    QCOMPARE(StoredState(path_, 2), QVariant(other == u"delete" ? QStringLiteral("<gone>") : QStringLiteral("другой")));
    db->UpdateRow(*s, kept, {{kState, QStringLiteral("мой")}});  // the row nobody else changed is written
    QCOMPARE(StoredState(path_, 1), QVariant(QStringLiteral("мой")));
}

// The other process holds the write lock for `holdMs`: a post, or a query, waits for it up to
// the command time-out; it then succeeds after the other's change, or fails with the
// engine's message and succeeds once tried again.
void TestJetTwoProcesses::othersLockIsWaitedFor_data() {
    QTest::addColumn<bool>("posting");
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("error");
    QTest::newRow("post, lock let go in time") << true << 1500 << 30000 << QStringLiteral("no exception");
    QTest::newRow("post, lock held too long") << true << 3000 << 300 << QString::fromLatin1(kJetLockedMessage);
    QTest::newRow("query, lock let go in time") << false << 1500 << 30000 << QStringLiteral("no exception");
    QTest::newRow("query, lock held too long") << false << 3000 << 300 << QString::fromLatin1(kJetReadLockedMessage);
}

void TestJetTwoProcesses::othersLockIsWaitedFor() {
    QFETCH(bool, posting);
    QFETCH(int, holdMs);
    QFETCH(int, timeoutMs);
    QFETCH(QString, error);
    auto mine = OpenJetDatabase(path_, std::chrono::milliseconds(timeoutMs));
    auto s = mine->Execute(kById, {{{}, 2}});
    const QVariant before = s->Value(0, kState);
    auto other = StartOther({QStringLiteral("hold"), path_, QString::number(holdMs)});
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
    QCOMPARE(StoredState(path_, 2), QVariant(QStringLiteral("дождался")));
}

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--other") == 0) return RunOther(argc, argv);
    QCoreApplication app(argc, argv);
    TestJetTwoProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_two_processes.moc"
