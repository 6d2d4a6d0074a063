// Power loss at every point of a series of Jet posts, rebuilt from their logged I/O, and a
// failure injected at every write, truncation and flush of a post (tests/support/IoReplay.h,
// CrashPosts.h; the child posts through the engine under the I/O shim).
//
// writeOrder: one post's I/O is journal created, written, flushed, folder flushed, register
//   written, flushed, journal removed, folder flushed, and nothing else.
// everyCrashPoint: on the small Jet 4.0 register and on an Access 97 one (2 KB pages), every
//   image a power loss could leave during four posts (an insert with a memo of pages,
//   another, a change of a memo, a delete) opens as the register after the posts
//   acknowledged, or those and the one in flight, and jet-check finds it sound; an image
//   whose journal is rolled back is itself replayed at every point of that rollback.
//   TALVORENT_REPLAY_ROUNDS sets the random choices per point (default 2); a few images go to
//   jet-out/ for the independent checker.
// injectedFault: EIO and ENOSPC (EIO on the Access 97 register too) at each counted operation
//   of a post: the post fails with the system's reason, the snapshot keeps the row, the
//   register is byte for byte as before with no journal left, and the next post succeeds.
#include "support/CrashPosts.h"
#include "support/IoReplay.h"
#include "support/Jet3Register.h"
#include "data/engine/Engine.h"
#include "data/jet/write/JetJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <functional>

using namespace tv;
using namespace tv::test;

namespace {

const QString kRegister = QStringLiteral("merovane.mdb");
const QString kJournal = QStringLiteral("merovane.mdb-journal");

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString JetCheck(const QString& path) {
    QProcess tool;
    tool.start(QStringLiteral(TALVORENT_BINARY_DIR "/tools/jet-check"), {path});
    tool.waitForFinished(-1);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed() + u' ' + QString::number(tool.exitCode());
}

// A folder holding a fresh copy of the small register (or, with `jet3`, a small Access 97
// register of the test's own writer); its resolved path.
QString Fresh(const QTemporaryDir& dir, const QString& name, bool jet3 = false) {
    const QString folder = QDir(dir.path()).canonicalPath() + u'/' + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    if (jet3) {
        jet3test::WriteJet3Register(folder + u'/' + kRegister, 30, [](int64_t i) {
            jet3test::Jet3Item it;
            it.id = int32_t(i + 1);
            it.producer = QStringLiteral("Ан-2");
            it.reg = QStringLiteral("СССР-%1").arg(i);
            if (i % 2) it.comment = QStringLiteral("борт %1").arg(i);
            it.built = 30000;
            return it;
        });
    } else {
        QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-small.mdb"), folder + u'/' + kRegister);
    }
    QFile::setPermissions(folder + u'/' + kRegister, QFile::ReadOwner | QFile::WriteOwner);
    return folder;
}

// Runs posts under the shim, logging; returns the log.
std::vector<IoOp> Logged(const QString& folder, int first, int count, QStringList* out = nullptr) {
    const QString log = folder + QStringLiteral(".log");
    QFile::remove(log);
    QStringList lines = RunCrashPosts(folder + u'/' + kRegister, first, count, IoShimEnvironment(folder, log));
    if (out) *out = lines;
    return ReadIoLog(log);
}

void Keep(const QString& path, const QString& what) {
    const QString kept = QStringLiteral(TALVORENT_JET_OUT "/test_jet_crash_replay-%1.mdb").arg(what);
    QDir().mkpath(QStringLiteral(TALVORENT_JET_OUT));
    QFile::remove(kept);
    QFile::copy(path, kept);
}

}  // namespace

class TestJetCrashReplay : public QObject {
    Q_OBJECT

private slots:
    void writeOrder();
    void everyCrashPoint_data();
    void everyCrashPoint();
    void injectedFault_data();
    void injectedFault();

private:
    QTemporaryDir dir_;
};

void TestJetCrashReplay::writeOrder() {
    const QString folder = Fresh(dir_, QStringLiteral("order"));
    QStringList lines;
    const auto ops = Logged(folder, kFirstCrashPost, 1, &lines);
    QCOMPARE(lines, QStringList{QStringLiteral("ok %1").arg(kFirstCrashPost)});
    QStringList seen;
    for (const IoOp& op : ops) {
        const QString who = op.name == kJournal ? QStringLiteral("J") : op.name == kRegister ? QStringLiteral("R") : op.name;
        switch (op.kind) {
        case IoOp::Create: seen << "create:" + who; break;
        case IoOp::Write: if (seen.isEmpty() || seen.last() != "write:" + who) seen << "write:" + who; break;
        case IoOp::Truncate: seen << "truncate:" + who; break;
        case IoOp::Sync: seen << "fsync:" + who; break;
        case IoOp::SyncFolder: seen << QStringLiteral("fsync:folder"); break;
        case IoOp::Unlink: seen << "unlink:" + who; break;
        case IoOp::Rename: seen << "rename:" + who; break;
        case IoOp::Mark: break;
        }
    }
    QCOMPARE(seen.join(u' '), QStringLiteral("create:J write:J fsync:J fsync:folder write:R fsync:R unlink:J fsync:folder"));
}

void TestJetCrashReplay::everyCrashPoint_data() {
    QTest::addColumn<bool>("jet3");
    QTest::newRow("Jet 4.0") << false;
    QTest::newRow("Jet 3, 2 KB pages") << true;
}

void TestJetCrashReplay::everyCrashPoint() {
    QFETCH(bool, jet3);
    const QString folder = Fresh(dir_, QStringLiteral("replay"), jet3);
    const CrashRows before = ReadCrashRows(folder + u'/' + kRegister);
    const auto initial = ReadFolder(folder);
    constexpr int kPosts = 4;
    QStringList lines;
    IoReplay replay(initial, Logged(folder, kFirstCrashPost, kPosts, &lines));
    QCOMPARE(lines.size(), kPosts);
    QCOMPARE(replay.MarksBefore(replay.Size()), kPosts);
    std::vector<CrashRows> states(1, before);
    for (int n = kFirstCrashPost; n < kFirstCrashPost + kPosts; ++n) {
        states.push_back(states.back());
        ApplyCrashPost(states.back(), n);
    }
    const int rounds = ReplayRounds(2);
    ReplayCounts counts, rollback;
    int kept = 0, rolledBackReplays = 0, keptJournals = 0, leftToWriter = 0, rolledBack = 0;
    const QString work = dir_.path() + QStringLiteral("/images");
    // An image opens as one of the states allowed, sound; one whose journal is rolled back is
    // replayed at every point of its rollback (for a few images, not within a rollback).
    std::function<QString(const QString&, const std::vector<const CrashRows*>&, bool)> sound;
    sound = [&](const QString& image, const std::vector<const CrashRows*>& allowed, bool replayRollback) -> QString {
        const QString path = image + u'/' + kRegister;
        const bool journal = QFile::exists(image + u'/' + kJournal);
        if (journal && replayRollback && rolledBackReplays < 3 + rounds / 4) {
            const auto files = ReadFolder(image);
            IoReplay recovery(files, Logged(image, kFirstCrashPost, 0));
            rolledBackReplays += recovery.Size() > 0;
            if (!WriteImage(image, files)) return QStringLiteral("cannot write the image again");
            const QString wrong = ReplayEveryPoint(
                recovery, image + QStringLiteral("-rollback"), 1, 7,
                [&](const QString& nested, int) { return sound(nested, allowed, false); },
                rollback);
            if (!wrong.isEmpty()) return wrong;
        }
        bool applies = false;
        if (journal) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("cannot open");
            applies = JetInspectJournal(path, f.handle()).kind == JetJournalVerdict::Apply;
        }
        CrashRows rows;
        try {
            rows = ReadCrashRows(path);
        } catch (const EEngineError& e) {
            return QStringLiteral("cannot be read: %1").arg(e.Message());
        }
        if (std::none_of(allowed.begin(), allowed.end(), [&](const CrashRows* s) { return *s == rows; }))
            return QStringLiteral("holds %1 of the posts' rows, neither state allowed").arg(rows.size());
        const QString verdict = JetCheck(path);
        if (verdict != QLatin1String("ok 0")) return QStringLiteral("jet-check: %1").arg(verdict);
        if (QFile::exists(image + u'/' + kJournal)) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("cannot open");
            const auto left = JetInspectJournal(path, f.handle()).kind;
            if (left == JetJournalVerdict::Apply) return QStringLiteral("a matching journal is left after the opening");
            (left == JetJournalVerdict::Keep ? keptJournals : leftToWriter) += 1;
        }
        if (applies && kept < 3) Keep(path, QStringLiteral("%1rolled-back-%2").arg(jet3 ? "jet3-" : "").arg(++kept));
        if (replayRollback) rolledBack += applies;
        return QString();
    };
    const QString wrong = ReplayEveryPoint(
        replay, work, rounds, 20270101,
        [&](const QString& image, int acknowledged) {
            std::vector<const CrashRows*> allowed{&states[size_t(acknowledged)]};
            if (acknowledged < kPosts) allowed.push_back(&states[size_t(acknowledged) + 1]);
            return sound(image, allowed, true);
        },
        counts);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    qInfo("%zu operations logged, %d crash points, %d images (%d with a journal, %d rolled back); after opening, "
          "%d unfinished journals left to the next writer, %d kept unapplied; %d rollbacks replayed: %d points, %d "
          "images",
          replay.Size(), counts.points, counts.images, counts.withJournal, rolledBack, leftToWriter,
          keptJournals, rolledBackReplays, rollback.points, rollback.images);
}

void TestJetCrashReplay::injectedFault_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("jet3");
    QTest::newRow("EIO") << EIO << false;
    QTest::newRow("ENOSPC") << ENOSPC << false;
    QTest::newRow("EIO, Jet 3") << EIO << true;
}

void TestJetCrashReplay::injectedFault() {
    QFETCH(int, error);
    QFETCH(bool, jet3);
    // The operations a post counts: its writes, truncations and flushes.
    const QString probe = Fresh(dir_, QStringLiteral("count"), jet3);
    std::vector<IoOp::Kind> kinds;
    for (const IoOp& op : Logged(probe, kFirstCrashPost, 1))
        if (op.kind == IoOp::Write || op.kind == IoOp::Truncate || op.kind == IoOp::Sync || op.kind == IoOp::SyncFolder)
            kinds.push_back(op.kind);
    const int counted = int(kinds.size());
    QVERIFY(std::count(kinds.begin(), kinds.end(), IoOp::SyncFolder) == 2);
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    for (int at = 0; at < counted; ++at) {
        const QString folder = Fresh(dir_, QStringLiteral("fault"), jet3);
        const QString path = folder + u'/' + kRegister;
        const QByteArray before = ReadBytes(path);
        const QStringList lines = RunCrashPosts(path, kFirstCrashPost, 1,
                                                IoShimEnvironment(folder, {}, QStringLiteral("%1:%2").arg(at).arg(error)));
        const QString where = QStringLiteral("fault at operation %1: %2").arg(at).arg(lines.join(u'|'));
        QVERIFY2(lines.size() == 2 && lines[0].startsWith(QLatin1String("error: ")) && lines[0].contains(reason),
                 qPrintable(where));
        QVERIFY2(lines[1] == QLatin1String("kept"), qPrintable(where));
        if (kinds[size_t(at)] == IoOp::SyncFolder)
            QVERIFY2(lines[0].contains(QLatin1String("cannot flush the folder")), qPrintable(where));
        QVERIFY2(ReadBytes(path) == before, qPrintable(where));
        QVERIFY2(!QFile::exists(folder + u'/' + kJournal), qPrintable(where));
        QCOMPARE(RunCrashPosts(path, kFirstCrashPost, 1, QProcessEnvironment::systemEnvironment()),
                 QStringList{QStringLiteral("ok %1").arg(kFirstCrashPost)});
        QCOMPARE(JetCheck(path), QStringLiteral("ok 0"));
    }
}

int main(int argc, char** argv) {
    int code = 0;
    if (IsCrashPostsChild(argc, argv, code)) return code;
    QCoreApplication app(argc, argv);
    TestJetCrashReplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_jet_crash_replay.moc"
