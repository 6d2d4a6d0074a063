#include "support/CrashPosts.h"

#include "data/engine/Engine.h"
#include "support/Jet3Register.h"
#include "support/JetCheckTool.h"
#include "support/RegisterFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tv::test {

namespace {

constexpr int kProducer = 1, kReg = 2, kComment = 6;

QString MemoOf(int n) {
    const int length = (n * 2741) % 12000;
    QString text = QString::number(n) + u':';
    while (text.size() < length) text += n % 2 ? QStringLiteral("жизнь ") : QStringLiteral("life ");
    return text.left(length);
}

const QString kByReg = QStringLiteral("select * from items where reg = ?");

void Post(EngineConnection& db, int n, QString& snapshot) {
    const int kind = n % 4;
    const int id = kind == 2 ? n - 1 : kind == 3 ? n - 2 : n;
    auto s = db.Execute(kByReg, {{{}, QString::number(kind < 2 ? -1 : id)}});
    const int rows = s->RowCount();
    try {
        if (kind < 2)
            db.InsertRow(*s, 0,
                         {{kProducer, QStringLiteral("Ан-%1").arg(n % 5)}, {kReg, QString::number(n)},
                          {kComment, MemoOf(n)}});
        else if (kind == 2) db.UpdateRow(*s, 0, {{kComment, MemoOf(n)}});
        else db.DeleteRow(*s, 0);
    } catch (...) {
        const bool kept = s->RowCount() == rows && (kind != 2 || s->Value(0, kComment).toString() == MemoOf(id));
        snapshot = kept ? QStringLiteral("kept") : QStringLiteral("changed");
        throw;
    }
}

void Mark(const QString& folder, int n) {
    // The shim logs the opening and refuses it; without the shim nothing is there to open.
    const QByteArray name = QFile::encodeName(folder + QStringLiteral("/.mark/") + QString::number(n));
    int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

}  // namespace

void ApplyCrashPost(CrashRows& rows, int n) {
    const int kind = n % 4;
    if (kind < 2) rows[n] = MemoOf(n);
    else if (kind == 2) rows[n - 1] = MemoOf(n);
    else rows.erase(n - 2);
}

CrashRows ReadCrashRows(const QString& path) {
    auto db = OpenDatabase(path, 5, 5);
    auto s = db->Execute(QStringLiteral("select reg, comment from items"), {});
    CrashRows rows;
    for (int r = 0; r < s->RowCount(); ++r)
        if (s->Value(r, 0).toString().toInt() >= kFirstCrashPost) rows[s->Value(r, 0).toInt()] = s->Value(r, 1).toString();
    return rows;
}

int CrashPostsChild(const QStringList& a) {
    const QString path = a.value(0);
    const int first = a.value(1).toInt(), count = a.value(2).toInt();
    const QString folder = QFileInfo(path).canonicalPath();
    try {
        auto db = OpenDatabase(path, 10, 10);
        for (int n = first; n < first + count; ++n) {
            QString snapshot;
            try {
                Post(*db, n, snapshot);
            } catch (const EEngineError& e) {
                std::printf("error: %s\n%s\n", qPrintable(e.Message()), qPrintable(snapshot));
                return 0;
            }
            Mark(folder, n);
            std::printf("ok %d\n", n);
            std::fflush(stdout);
        }
    } catch (const EEngineError& e) {
        std::printf("error: %s\n", qPrintable(e.Message()));
    }
    return 0;
}

QStringList RunCrashPosts(const QString& path, int first, int count, const QProcessEnvironment& env) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--crash-posts"), path, QString::number(first), QString::number(count)});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
    }
    return QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

bool IsCrashPostsChild(int argc, char** argv, int& exitCode) {
    if (argc < 2 || QByteArray(argv[1]) != "--crash-posts") return false;
    QStringList a;
    for (int i = 2; i < argc; ++i) a << QString::fromLocal8Bit(argv[i]);
    QCoreApplication app(argc, argv);
    exitCode = CrashPostsChild(a);
    return true;
}

QString FreshCrashFolder(const QString& parent, const QString& name, CrashFormat format) {
    const QString folder = QDir(parent).canonicalPath() + u'/' + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/merovane.mdb");
    if (format == CrashFormat::Jet3) {
        jet3test::WriteJet3Register(path, 30, [](int64_t i) {
            jet3test::Jet3Item it;
            it.id = int32_t(i + 1);
            it.producer = QStringLiteral("Ан-2");
            it.reg = QStringLiteral("СССР-%1").arg(i);
            if (i % 2) it.comment = QStringLiteral("борт %1").arg(i);
            it.built = 30000;
            return it;
        });
    } else if (format == CrashFormat::Jet4) {
        QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-small.mdb"), path);
    } else {
        std::vector<RowSpec> rows;
        for (int i = 0; i < 40; ++i)
            rows.push_back({QStringLiteral("Ту-134"), QStringLiteral("СССР-%1").arg(65000 + i), QString::number(i), {},
                            QStringLiteral("в строю"), QString(300, u'ж')});
        MakeRegister(folder, rows);
        ExecSql(path, format == CrashFormat::SqliteWal ? QStringLiteral("PRAGMA journal_mode=WAL")
                                                       : QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return folder;
}

std::vector<IoOp> LoggedCrashPosts(const QString& folder, int first, int count, QStringList* out) {
    const QString log = folder + QStringLiteral(".log");
    QFile::remove(log);
    QStringList lines =
        RunCrashPosts(folder + QStringLiteral("/merovane.mdb"), first, count, IoShimEnvironment(folder, log));
    if (out) *out = lines;
    return ReadIoLog(log);
}

QString UnsoundRegister(CrashFormat format, const QString& path) {
    if (IsJet(format)) {
        const QString verdict = JetCheckVerdict(path);
        return verdict == u"ok\n0" ? QString() : QStringLiteral("jet-check: ") + verdict;
    }
    const QString check = QueryValue(path, QStringLiteral("PRAGMA integrity_check")).toString();
    return check == u"ok" ? QString() : QStringLiteral("integrity check: ") + check;
}

QString ReplayEveryPoint(const IoReplay& replay, const QString& work, int rounds, quint32 seed,
                         const std::function<QString(const QString& folder, int acknowledged)>& check,
                         ReplayCounts& counts) {
    QRandomGenerator random(seed);
    for (size_t k = 0; k <= replay.Size(); ++k) {
        ++counts.points;
        const bool open = replay.Unflushed(k);
        const int choices = open ? 2 + rounds : 1;
        for (int c = 0; c < choices; ++c) {
            const auto choice = c == 0 ? IoReplay::Choice::None : c == 1 ? IoReplay::Choice::All : IoReplay::Choice::Random;
            const auto files = replay.Image(k, choice, random);
            const QString folder = QStringLiteral("%1/image-%2").arg(work).arg(counts.images++);
            if (!WriteImage(folder, files)) return QStringLiteral("cannot write %1").arg(folder);
            for (const auto& [name, content] : files) counts.withJournal += name.endsWith(QLatin1String("-journal"));
            const QString wrong = check(folder, replay.MarksBefore(k));
            if (!wrong.isEmpty()) return QStringLiteral("crash point %1 of %2, choice %3: %4").arg(k).arg(replay.Size()).arg(c).arg(wrong);
            QDir(folder).removeRecursively();
        }
    }
    return {};
}

int ReplayRounds(int fallback) {
    const int rounds = qEnvironmentVariableIntValue("TALVORENT_REPLAY_ROUNDS");
    return rounds > 0 ? rounds : fallback;
}

}  // namespace tv::test
