// Power loss at every point of a series of posts, and a failure injected at every write,
// truncation and flush of a post, on each file engine: an SQLite register in both of SQLite's
// journal modes (a rollback journal, deleted at commit, and a write-ahead log), the small Jet
// 4.0 register and an Access 97 one (2 KB pages). The images are rebuilt from the posts' logged
// I/O (tests/support/IoReplay.h, CrashPosts.h; the child posts through the engine under the
// I/O shim). SQLite registers are also opened behind a symbolic link.
//
// everyCrashPoint: every image a power loss could leave during four posts (an insert with a
//   memo of pages, another, a change of a memo, a delete) opens as the register after the posts
//   acknowledged, or those and the one in flight, and its engine's own checker finds it sound
//   (SQLite's integrity check, jet-check). TALVORENT_REPLAY_ROUNDS sets the random choices per
//   point (default 2).
// injectedFault: EIO and ENOSPC at each counted operation of a post: the post fails, the
//   snapshot keeps the row, the register holds what it held and is sound, and the next post
//   succeeds. On Jet the failure names the system's reason and the register is byte for byte as
//   before with no journal left. SQLite ignores a failed flush of the folder and acknowledges
//   the post (a finding of this test: its unix layer does so on purpose; the register stays
//   sound).
// symlinkedRegister (SQLite's alone: its journal and log are files of its library's own,
//   named after the path opened): they go beside the file itself, not beside the link.
//
// The Jet journal's own rollback, replayed at every point of it, and the order of a Jet post's
// I/O are the Jet writer's tests (test_jet_crash_replay).
#include "data/engine/Engine.h"
#include "support/CrashPosts.h"
#include "support/IoReplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstring>

using namespace tv;
using namespace tv::test;

Q_DECLARE_METATYPE(tv::test::CrashFormat)

namespace {

const QString kRegister = QStringLiteral("merovane.mdb");
const QString kJournal = QStringLiteral("merovane.mdb-journal");

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const struct {
    const char* name;
    CrashFormat format;
} kFormats[] = {
    {"sqlite: rollback journal", CrashFormat::SqliteRollback},
    {"sqlite: write-ahead log", CrashFormat::SqliteWal},
    {"jet: Jet 4.0", CrashFormat::Jet4},
    {"jet: Jet 3, 2 KB pages", CrashFormat::Jet3},
};

}  // namespace

class TestCrashReplay : public QObject {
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

void TestCrashReplay::everyCrashPoint_data() {
    QTest::addColumn<CrashFormat>("format");
    for (const auto& f : kFormats) QTest::newRow(f.name) << f.format;
}

void TestCrashReplay::everyCrashPoint() {
    QFETCH(CrashFormat, format);
    const QString folder = FreshCrashFolder(dir_.path(), QStringLiteral("replay"), format);
    const auto initial = ReadFolder(folder);
    std::vector<CrashRows> states(1, ReadCrashRows(folder + u'/' + kRegister));
    constexpr int kPosts = 4;
    QStringList lines;
    IoReplay replay(initial, LoggedCrashPosts(folder, kFirstCrashPost, kPosts, &lines));
    QCOMPARE(lines.size(), kPosts);
    QCOMPARE(replay.MarksBefore(replay.Size()), kPosts);
    for (int n = kFirstCrashPost; n < kFirstCrashPost + kPosts; ++n) {
        states.push_back(states.back());
        ApplyCrashPost(states.back(), n);
    }
    ReplayCounts counts;
    const QString wrong = ReplayEveryPoint(
        replay, dir_.path() + QStringLiteral("/images"), ReplayRounds(2), IsJet(format) ? 20270101 : 20270102,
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
            return UnsoundRegister(format, path);
        },
        counts);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    qInfo("%zu operations logged, %d crash points, %d images (%d with a journal)", replay.Size(), counts.points,
          counts.images, counts.withJournal);
}

void TestCrashReplay::injectedFault_data() {
    QTest::addColumn<CrashFormat>("format");
    QTest::addColumn<int>("error");
    for (const auto& f : kFormats) {
        QTest::addRow("%s, EIO", f.name) << f.format << EIO;
        QTest::addRow("%s, ENOSPC", f.name) << f.format << ENOSPC;
    }
}

void TestCrashReplay::injectedFault() {
    QFETCH(CrashFormat, format);
    QFETCH(int, error);
    const bool jet = IsJet(format);
    std::vector<IoOp::Kind> kinds;
    // The post's operations: those before its mark (SQLite's checkpoint of the log at closing
    // follows it).
    for (const IoOp& op : LoggedCrashPosts(FreshCrashFolder(dir_.path(), QStringLiteral("count"), format), kFirstCrashPost, 1)) {
        if (op.kind == IoOp::Mark) break;
        if (op.kind == IoOp::Write || op.kind == IoOp::Truncate || op.kind == IoOp::Sync || op.kind == IoOp::SyncFolder)
            kinds.push_back(op.kind);
    }
    const int counted = int(kinds.size());
    QVERIFY(counted >= 3);
    // A Jet post flushes the folder twice: after it makes the journal, and after it removes it.
    if (jet) QCOMPARE(std::count(kinds.begin(), kinds.end(), IoOp::SyncFolder), 2);
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    int ignored = 0, failedButDone = 0;
    CrashRows after = ReadCrashRows(FreshCrashFolder(dir_.path(), QStringLiteral("after"), format) + u'/' + kRegister);
    ApplyCrashPost(after, kFirstCrashPost);
    for (int at = 0; at < counted; ++at) {
        const QString folder = FreshCrashFolder(dir_.path(), QStringLiteral("fault"), format);
        const QString path = folder + u'/' + kRegister;
        const CrashRows before = ReadCrashRows(path);
        const QByteArray bytes = ReadBytes(path);
        const QStringList lines = RunCrashPosts(path, kFirstCrashPost, 1,
                                                IoShimEnvironment(folder, {}, QStringLiteral("%1:%2").arg(at).arg(error)));
        const QString where = QStringLiteral("fault at operation %1 of %2: %3").arg(at).arg(counted).arg(lines.join(u'|'));
        // SQLite ignores a failed flush of the folder after it creates the journal or log (its
        // unix layer does, as some file systems cannot flush one): the post is acknowledged. A
        // failed flush after it deletes the journal fails the commit that has taken effect.
        // The file is sound either way.
        if (!jet && kinds[size_t(at)] == IoOp::SyncFolder) {
            const bool acknowledged = lines == QStringList{QStringLiteral("ok %1").arg(kFirstCrashPost)};
            QVERIFY2(acknowledged || (lines.value(0).startsWith(QLatin1String("error: ")) && ReadCrashRows(path) == after),
                     qPrintable(where));
            (acknowledged ? ignored : failedButDone) += 1;
            QCOMPARE(UnsoundRegister(format, path), QString());
            continue;
        }
        QVERIFY2(lines.size() == 2 && lines[0].startsWith(QLatin1String("error: ")) && lines[1] == u"kept",
                 qPrintable(where));
        // Before anything reads the Jet register again (a reading rolls a journal back).
        if (jet) {
            QVERIFY2(lines[0].contains(reason), qPrintable(where));
            if (kinds[size_t(at)] == IoOp::SyncFolder)
                QVERIFY2(lines[0].contains(QLatin1String("cannot flush the folder")), qPrintable(where));
            QVERIFY2(ReadBytes(path) == bytes, qPrintable(where));
            QVERIFY2(!QFile::exists(folder + u'/' + kJournal), qPrintable(where));
        }
        QVERIFY2(ReadCrashRows(path) == before, qPrintable(where));
        QCOMPARE(UnsoundRegister(format, path), QString());
        QCOMPARE(RunCrashPosts(path, kFirstCrashPost, 1, QProcessEnvironment::systemEnvironment()),
                 QStringList{QStringLiteral("ok %1").arg(kFirstCrashPost)});
        QCOMPARE(UnsoundRegister(format, path), QString());
    }
    if (jet) qInfo("%d faults injected", counted);
    else
        qInfo("%d faults injected; failed folder flushes: %d ignored by SQLite, %d failing a commit that took effect",
              counted, ignored, failedButDone);
}

void TestCrashReplay::symlinkedRegister_data() {
    QTest::addColumn<CrashFormat>("format");
    QTest::newRow("sqlite: rollback journal") << CrashFormat::SqliteRollback;
    QTest::newRow("sqlite: write-ahead log") << CrashFormat::SqliteWal;
}

// The link's folder holds directories where a journal or log beside the link would go: a
// post that put one there would fail.
void TestCrashReplay::symlinkedRegister() {
    QFETCH(CrashFormat, format);
    const QString mode = format == CrashFormat::SqliteWal ? QStringLiteral("WAL") : QStringLiteral("DELETE");
    const QString real = FreshCrashFolder(dir_.path(), QStringLiteral("real-") + mode, format) + u'/' + kRegister;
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
        if (format == CrashFormat::SqliteWal) QVERIFY(QFile::exists(real + QStringLiteral("-wal")));
    }
    QCOMPARE(QDir(linkFolder).entryList(QDir::Files | QDir::System), QStringList{kRegister});
}

int main(int argc, char** argv) {
    int code = 0;
    if (IsCrashPostsChild(argc, argv, code)) return code;
    QCoreApplication app(argc, argv);
    TestCrashReplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_crash_replay.moc"
