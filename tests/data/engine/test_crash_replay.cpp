// Power loss at every point of a series of posts to an SQLite register, in both of SQLite's
// journal modes (a rollback journal, deleted at commit, and a write-ahead log), rebuilt from
// the posts' logged I/O (tests/support/IoReplay.h, CrashPosts.h); a failure injected at every
// write, truncation and flush of a post; and a register behind a symbolic link, whose journal
// and log go beside the file itself.
//
// everyCrashPoint: every image opens as the register after the posts acknowledged, or those
//   and the one in flight, and SQLite's integrity check passes. TALVORENT_REPLAY_ROUNDS sets
//   the random choices per point (default 2).
// injectedFault: EIO and ENOSPC at each counted operation: the post fails, the snapshot keeps
//   the row, the register holds what it held, and the next post succeeds; except that SQLite
//   ignores a failed flush of the folder and acknowledges the post (a finding of this test: its
//   unix layer does so on purpose; the register stays sound).
#include "data/engine/Engine.h"
#include "support/CrashPosts.h"
#include "support/IoReplay.h"
#include "support/RegisterFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

using namespace tv;
using namespace tv::test;

namespace {

const QString kRegister = QStringLiteral("merovane.mdb");

// A folder (resolved) holding a small SQLite register in the journal mode given.
QString Fresh(const QTemporaryDir& dir, const QString& name, const QString& mode) {
    const QString folder = QDir(dir.path()).canonicalPath() + u'/' + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    std::vector<RowSpec> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back({QStringLiteral("Ту-134"), QStringLiteral("СССР-%1").arg(65000 + i), QString::number(i), {},
                        QStringLiteral("в строю"), QString(300, u'ж')});
    const QString path = MakeRegister(folder, rows);
    ExecSql(path, QStringLiteral("PRAGMA journal_mode=%1").arg(mode));
    return folder;
}

std::vector<IoOp> Logged(const QString& folder, int first, int count, QStringList* out = nullptr) {
    const QString log = folder + QStringLiteral(".log");
    QFile::remove(log);
    QStringList lines = RunCrashPosts(folder + u'/' + kRegister, first, count, IoShimEnvironment(folder, log));
    if (out) *out = lines;
    return ReadIoLog(log);
}

}  // namespace

class TestSqliteCrashReplay : public QObject {
    Q_OBJECT

private slots:
    void everyCrashPoint_data();
    void everyCrashPoint();
    void injectedFault_data();
    void injectedFault();
    void symlinkedRegister_data();
    void symlinkedRegister();

private:
    QTemporaryDir dir_;
};

void TestSqliteCrashReplay::everyCrashPoint_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("rollback journal") << "DELETE";
    QTest::newRow("write-ahead log") << "WAL";
}

void TestSqliteCrashReplay::everyCrashPoint() {
    QFETCH(QString, mode);
    const QString folder = Fresh(dir_, QStringLiteral("replay-") + mode, mode);
    const auto initial = ReadFolder(folder);
    std::vector<CrashRows> states(1, ReadCrashRows(folder + u'/' + kRegister));
    constexpr int kPosts = 4;
    QStringList lines;
    IoReplay replay(initial, Logged(folder, kFirstCrashPost, kPosts, &lines));
    QCOMPARE(lines.size(), kPosts);
    QCOMPARE(replay.MarksBefore(replay.Size()), kPosts);
    for (int n = kFirstCrashPost; n < kFirstCrashPost + kPosts; ++n) {
        states.push_back(states.back());
        ApplyCrashPost(states.back(), n);
    }
    ReplayCounts counts;
    const QString wrong = ReplayEveryPoint(
        replay, dir_.path() + QStringLiteral("/images-") + mode, ReplayRounds(2), 20270102,
        [&](const QString& image, int acknowledged) -> QString {
            const QString path = image + u'/' + kRegister;
            CrashRows rows;
            try {
                rows = ReadCrashRows(path);
            } catch (const EEngineError& e) {
                return QStringLiteral("cannot be read: %1").arg(e.Message());
            }
            if (rows != states[size_t(acknowledged)] &&
                (acknowledged == kPosts || rows != states[size_t(acknowledged) + 1]))
                return QStringLiteral("holds %1 of the posts' rows after %2 acknowledged posts, neither state allowed")
                    .arg(rows.size())
                    .arg(acknowledged);
            const QVariant check = QueryValue(path, QStringLiteral("PRAGMA integrity_check"));
            if (check.toString() != u"ok") return QStringLiteral("integrity check: %1").arg(check.toString());
            return QString();
        },
        counts);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    qInfo("%s: %zu operations logged, %d crash points, %d images", qPrintable(mode), replay.Size(), counts.points,
          counts.images);
}

void TestSqliteCrashReplay::injectedFault_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("error");
    QTest::newRow("rollback journal, EIO") << "DELETE" << EIO;
    QTest::newRow("rollback journal, ENOSPC") << "DELETE" << ENOSPC;
    QTest::newRow("write-ahead log, EIO") << "WAL" << EIO;
    QTest::newRow("write-ahead log, ENOSPC") << "WAL" << ENOSPC;
}

void TestSqliteCrashReplay::injectedFault() {
    QFETCH(QString, mode);
    QFETCH(int, error);
    std::vector<IoOp::Kind> kinds;
    // The post's operations: those before its mark (the log's checkpoint at closing follows).
    for (const IoOp& op : Logged(Fresh(dir_, QStringLiteral("count"), mode), kFirstCrashPost, 1)) {
        if (op.kind == IoOp::Mark) break;
        if (op.kind == IoOp::Write || op.kind == IoOp::Truncate || op.kind == IoOp::Sync || op.kind == IoOp::SyncFolder)
            kinds.push_back(op.kind);
    }
    const int counted = int(kinds.size());
    QVERIFY(counted >= 3);
    int ignored = 0, failedButDone = 0;
    CrashRows after = ReadCrashRows(Fresh(dir_, QStringLiteral("after"), mode) + u'/' + kRegister);
    ApplyCrashPost(after, kFirstCrashPost);
    for (int at = 0; at < counted; ++at) {
        const QString folder = Fresh(dir_, QStringLiteral("fault"), mode);
        const QString path = folder + u'/' + kRegister;
        const CrashRows before = ReadCrashRows(path);
        const QStringList lines = RunCrashPosts(path, kFirstCrashPost, 1,
                                                IoShimEnvironment(folder, {}, QStringLiteral("%1:%2").arg(at).arg(error)));
        const QString where = QStringLiteral("fault at operation %1 of %2: %3").arg(at).arg(counted).arg(lines.join(u'|'));
        // SQLite ignores a failed flush of the folder after it creates the journal or log (its
        // unix layer does, as some file systems cannot flush one): the post is acknowledged. A
        // failed flush after it deletes the journal fails the commit that has taken effect.
        // The file is sound either way.
        if (kinds[size_t(at)] == IoOp::SyncFolder) {
            const bool acknowledged = lines == QStringList{QStringLiteral("ok %1").arg(kFirstCrashPost)};
            QVERIFY2(acknowledged || (lines.value(0).startsWith(QLatin1String("error: ")) && ReadCrashRows(path) == after),
                     qPrintable(where));
            (acknowledged ? ignored : failedButDone) += 1;
            QCOMPARE(QueryValue(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
            continue;
        }
        QVERIFY2(lines.size() == 2 && lines[0].startsWith(QLatin1String("error: ")) && lines[1] == u"kept",
                 qPrintable(where));
        QVERIFY2(ReadCrashRows(path) == before, qPrintable(where));
        QCOMPARE(QueryValue(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(RunCrashPosts(path, kFirstCrashPost, 1, QProcessEnvironment::systemEnvironment()),
                 QStringList{QStringLiteral("ok %1").arg(kFirstCrashPost)});
    }
    qInfo("%d faults injected; failed folder flushes: %d ignored by SQLite, %d failing a commit that took effect",
          counted, ignored, failedButDone);
}

void TestSqliteCrashReplay::symlinkedRegister_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("rollback journal") << "DELETE";
    QTest::newRow("write-ahead log") << "WAL";
}

// The link's folder holds directories where a journal or log beside the link would go: a
// post that put one there would fail.
void TestSqliteCrashReplay::symlinkedRegister() {
    QFETCH(QString, mode);
    const QString real = Fresh(dir_, QStringLiteral("real-") + mode, mode) + u'/' + kRegister;
    const QString linkFolder = dir_.path() + QStringLiteral("/link-") + mode;
    QDir().mkpath(linkFolder);
    const QString link = linkFolder + u'/' + kRegister;
    QVERIFY(QFile::link(real, link));
    for (const char* beside : {"-journal", "-wal", "-shm"}) QVERIFY(QDir().mkdir(link + QLatin1String(beside)));
    const QStringList posted = RunCrashPosts(link, kFirstCrashPost, 4, QProcessEnvironment::systemEnvironment());
    QVERIFY2(posted.size() == 4 && posted.last() == QStringLiteral("ok %1").arg(kFirstCrashPost + 3),
             qPrintable(posted.join(u'|')));
    {
        auto db = OpenDatabase(link);
        QCOMPARE(db->Execute(QStringLiteral("select count(*) from items"), {})->Value(0, 0).toInt(), 40 + 1);
        if (mode == u"WAL") QVERIFY(QFile::exists(real + QStringLiteral("-wal")));
    }
    QCOMPARE(QDir(linkFolder).entryList(QDir::Files | QDir::System), QStringList{kRegister});
}

int main(int argc, char** argv) {
    int code = 0;
    if (IsCrashPostsChild(argc, argv, code)) return code;
    QCoreApplication app(argc, argv);
    TestSqliteCrashReplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_crash_replay.moc"
