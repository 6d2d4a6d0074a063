// The Jet writer's own side of crash safety, from the posts' logged I/O (tests/support/IoReplay.h,
// CrashPosts.h; the child posts through the engine under the I/O shim). What every file engine
// must do at every crash point and under an injected failure is test_crash_replay's.
//
// writeOrder: one post's I/O is journal created, written, flushed, folder flushed, register
//   written, flushed, journal removed, folder flushed, and nothing else.
// journalRolledBackAtEveryPoint: on the small Jet 4.0 register and on an Access 97 one (2 KB
//   pages), every image a power loss could leave during four posts that holds a journal opens
//   as the register after the posts acknowledged, or those and the one in flight, sound for
//   jet-check, with no journal left that would still apply; an image whose journal is rolled
//   back is itself replayed at every point of that rollback. TALVORENT_REPLAY_ROUNDS sets the
//   random choices per point (default 2); a few rolled-back images go to jet-out/ for the
//   independent checker.
#include "support/CrashPosts.h"
#include "support/IoReplay.h"
#include "data/engine/Engine.h"
#include "data/jet/write/JetJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>

using namespace tv;
using namespace tv::test;

namespace {

const QString kRegister = QStringLiteral("merovane.mdb");
const QString kJournal = QStringLiteral("merovane.mdb-journal");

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
    void journalRolledBackAtEveryPoint_data();
    void journalRolledBackAtEveryPoint();

private:
    QTemporaryDir dir_;
};

void TestJetCrashReplay::writeOrder() {
    const QString folder = FreshCrashFolder(dir_.path(), QStringLiteral("order"), CrashFormat::Jet4);
    QStringList lines;
    const auto ops = LoggedCrashPosts(folder, kFirstCrashPost, 1, &lines);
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

void TestJetCrashReplay::journalRolledBackAtEveryPoint_data() {
    QTest::addColumn<bool>("jet3");
    QTest::newRow("Jet 4.0") << false;
    QTest::newRow("Jet 3, 2 KB pages") << true;
}

void TestJetCrashReplay::journalRolledBackAtEveryPoint() {
    QFETCH(bool, jet3);
    const CrashFormat format = jet3 ? CrashFormat::Jet3 : CrashFormat::Jet4;
    const QString folder = FreshCrashFolder(dir_.path(), QStringLiteral("replay"), format);
    const CrashRows before = ReadCrashRows(folder + u'/' + kRegister);
    const auto initial = ReadFolder(folder);
    constexpr int kPosts = 4;
    QStringList lines;
    IoReplay replay(initial, LoggedCrashPosts(folder, kFirstCrashPost, kPosts, &lines));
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
    // An image of the posts that holds a journal (the others are test_crash_replay's), and
    // every image of a rollback, opens as one of the states allowed, sound; one whose journal is
    // rolled back is replayed at every point of its rollback (for a few images, not within a
    // rollback).
    std::function<QString(const QString&, const std::vector<const CrashRows*>&, bool)> sound;
    sound = [&](const QString& image, const std::vector<const CrashRows*>& allowed, bool replayRollback) -> QString {
        const QString path = image + u'/' + kRegister;
        const bool journal = QFile::exists(image + u'/' + kJournal);
        if (!journal && replayRollback) return QString();
        if (journal && replayRollback && rolledBackReplays < 3 + rounds / 4) {
            const auto files = ReadFolder(image);
            IoReplay recovery(files, LoggedCrashPosts(image, kFirstCrashPost, 0));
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
        const QString unsound = UnsoundRegister(format, path);
        if (!unsound.isEmpty()) return unsound;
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

int main(int argc, char** argv) {
    int code = 0;
    if (IsCrashPostsChild(argc, argv, code)) return code;
    QCoreApplication app(argc, argv);
    TestJetCrashReplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_jet_crash_replay.moc"
