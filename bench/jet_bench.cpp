// Jet engine benchmark: the same rows in a Jet 4.0 and an SQLite register, side by side in one
// run (bench/jet_registers builds such pairs; bench/jet_run runs this over each size).
//
//   jet_bench SQLITE_DIR JET_DIR ONE_ROW_DIR [RUNS]     (each DIR holds merovane.mdb; RUNS 5)
//
// Every figure is the median of RUNS after one untimed warm-up, the two engines measured in
// turns so that a change of the machine's load touches both:
//   J1  start-up to the first painted window: startup_bench (beside this program) run with
//       one start on each register in turns, its figure for that register (a new process
//       from its start until the main window's first paint is done);
//   J1c the CPU time of a start-up (user and system, every thread): `startup_bench --child DIR`
//       run on each register in turns, the whole process as the kernel counts it;
//   J2  the model list, cold: a new connection and the model list's query;
//   J3  the browse of the largest model (Ан-2), on an open connection;
//   J4  the search with an empty text, on an open connection;
//   info lines: a bare scan, a scan reading one text column, a query of every cell and a
//       search that finds few rows, on an open connection, to show where J3 and J4 go;
//   J5  the memory of the item list after the empty search: memory_bench (beside this
//       program) on each register, its peak growth of the resident size; also against the
//       bytes of the values, which memory_bench counts on the SQLite register;
//   J5a the peak resident size of the whole memory_bench process (start-up, then the search),
//       as the kernel counts it, in turns: J5's growth starts from what the start-up left, and
//       the two engines' start-ups leave different amounts (SQLite's page cache fills there).
// The bounds printed are the targets: J4 (wall) 1.0, J4c 1.2, J1c 1.1, J5 and J5a 1.0.
// The queries run through the engine contract (OpenDatabase), as the data sets run them.
#include "SideBySide.h"
#include "data/engine/Engine.h"
#include "data/jet/sql/JetReadAhead.h"

#include <QCoreApplication>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tv;

namespace {

const QString kModels = QStringLiteral("select  distinct(producer) from items ORDER BY producer");
const QString kOfModel = QStringLiteral("select * from items where producer = :producer");
const QString kByHistory = QStringLiteral("select * from items where reg_history like :pattern");

double Ms(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// The CPU time (user and system, every thread of the process, those already joined included)
// one call of f takes, in ms.
double CpuMs(const std::function<void()>& f) {
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double start = now();
    f();
    return now() - start;
}

QString Beside(const char* program) { return QCoreApplication::applicationDirPath() + "/" + program; }
QString File(const QString& dir) { return QDir(dir).absoluteFilePath(QStringLiteral("merovane.mdb")); }

// What a run of a benchmark program beside this one cost, as the kernel counts the process: its
// CPU time (user and system, every thread; ms) and its peak resident size (MB); -1 for both when
// it could not be started or failed. Its output is dropped. QProcess does not give a child's
// usage, so the child is spawned and waited for here. The peak is the child's own only while
// this process's peak is smaller: exec keeps the peak of the memory it replaces.
struct ChildCost {
    double cpuMs = -1, peakMb = -1;
};
ChildCost RunCounted(const char* program, const QStringList& args) {
    const QByteArray path = Beside(program).toLocal8Bit();
    std::vector<QByteArray> texts{path};
    for (const QString& a : args) texts.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, path.constData(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    rusage usage{};
    if (failed || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return {ms(usage.ru_utime) + ms(usage.ru_stime), double(usage.ru_maxrss) * 1024 / 1e6};
}

void Report(const char* id, const char* what, SideBySide p, const char* unit, double bound) {
    if (p.ours < 0 || p.reference < 0) {
        std::printf("%s  %-42s not measured (a benchmark program beside this one failed)\n", id, what);
        return;
    }
    const double ratio = p.ours / p.reference;
    std::printf("%s  %-42s jet %10.2f %s  sqlite %10.2f %s  ratio %5.2f  bound %.2f  %s\n", id, what, p.ours, unit,
                p.reference, unit, ratio, bound, ratio <= bound ? "met" : "MISSED");
}

void Run(const QString& sqliteDir, const QString& jetDir, const QString& oneDir, int runs) {
    // First, while this process is small: a child started from it begins with its peak
    // resident size as the kernel counts it (exec keeps the peak of the memory it replaces).
    const SideBySide wholePeak = MeasureInTurns(
        runs, [&] { return RunCounted("memory_bench", {jetDir}).peakMb; },
        [&] { return RunCounted("memory_bench", {sqliteDir}).peakMb; });
    const QString jetFile = File(jetDir), sqliteFile = File(sqliteDir);
    const std::vector<BoundParam> model = {{QStringLiteral("producer"), QStringLiteral("Ан-2")}};
    const std::vector<BoundParam> empty = {{QStringLiteral("pattern"), QStringLiteral("%%")}};
    auto jet = OpenDatabase(jetFile), sqlite = OpenDatabase(sqliteFile);
    const int rows = sqlite->Execute(QStringLiteral("select count(*) from items"), {})->Value(0, 0).toInt();
    const int jetRows = jet->Execute(QStringLiteral("select count(*) from items"), {})->Value(0, 0).toInt();
    const int browsed = jet->Execute(kOfModel, model)->RowCount();
    std::printf("== %d rows (jet %d), largest model %d rows; %lld / %lld bytes; median of %d runs\n", rows, jetRows, browsed,
                qlonglong(QFileInfo(jetFile).size()), qlonglong(QFileInfo(sqliteFile).size()), runs);
    // startup_bench's figure for one start (after its own warm-up), the engines in turns.
    double one = 0;
    auto start = [&](const QString& dir) {
        const QString out = OutputOfProgramBeside("startup_bench", {oneDir, dir, QStringLiteral("1")});
        one = FigureAfter(out, "start-up on one row");
        return FigureAfter(out, "ours");
    };
    Report("J1", "start-up to the first painted window",
           MeasureInTurns(
               runs, [&] { return start(jetDir); }, [&] { return start(sqliteDir); }),
           "ms", 1.2);
    std::printf("    info: start-up on a one-row SQLite register %.2f ms (the last run)\n", one);
    Report("J1c", "start-up, CPU of the whole process",
           MeasureInTurns(
               runs,
               [&] {
                   return RunCounted("startup_bench", {QStringLiteral("--child"), jetDir}).cpuMs;
               },
               [&] {
                   return RunCounted("startup_bench", {QStringLiteral("--child"), sqliteDir}).cpuMs;
               }),
           "ms", 1.1);
    Report("J2", "model list, new connection",
           MeasureInTurns(
               runs, [&] { return Ms([&] { OpenDatabase(jetFile)->Execute(kModels, {}); }); },
               [&] { return Ms([&] { OpenDatabase(sqliteFile)->Execute(kModels, {}); }); }),
           "ms", 1.2);
    Report("J3", "browse of the largest model",
           MeasureInTurns(
               runs, [&] { return Ms([&] { jet->Execute(kOfModel, model); }); },
               [&] { return Ms([&] { sqlite->Execute(kOfModel, model); }); }),
           "ms", 1.2);
    const uint64_t workers = JetReadAhead::Started(), movedInStep = JetReadAhead::MovedInStep();
    Report("J4", "search with an empty text",
           MeasureInTurns(
               runs, [&] { return Ms([&] { jet->Execute(kByHistory, empty); }); },
               [&] { return Ms([&] { sqlite->Execute(kByHistory, empty); }); }),
           "ms", 1.0);
    Report("J4c", "search with an empty text, CPU of all threads",
           MeasureInTurns(
               runs, [&] { return CpuMs([&] { jet->Execute(kByHistory, empty); }); },
               [&] { return CpuMs([&] { sqlite->Execute(kByHistory, empty); }); }),
           "ms", 1.2);
    std::printf("    info: of the %llu Jet searches of J4 and J4c that started a worker, %llu went on in step "
                "(its rows cost more CPU time on it)\n",
                qulonglong(JetReadAhead::Started() - workers), qulonglong(JetReadAhead::MovedInStep() - movedInStep));
    // Where J3 and J4 go: a bare scan, a scan reading one text column, every cell of every row;
    // and a search that finds few rows (the columns of the others need not be read).
    for (const char* sql : {"select count(*) from items", "select count(producer) from items", "select * from items",
                            "select * from items where reg_history like '%RA-01%'"}) {
        const QString text = QString::fromLatin1(sql);
        const SideBySide p = MeasureInTurns(
            runs, [&] { return Ms([&] { jet->Execute(text, {}); }); },
            [&] { return Ms([&] { sqlite->Execute(text, {}); }); });
        std::printf("    info: %-36s jet %10.2f ms  sqlite %10.2f ms  ratio %5.2f\n", sql, p.ours, p.reference,
                    p.ours / p.reference);
    }
    // What the producer index gives a browse: the same rows through the index and by a scan
    // ("+producer" hides the equality from the table), for the largest model and a small one.
    for (const char* name : {"Ан-2", "Ту-144"}) {
        const std::vector<BoundParam> of = {{QStringLiteral("producer"), QString::fromUtf8(name)}};
        const QString scanned = QStringLiteral("select * from items where +producer = :producer");
        const SideBySide p = MeasureInTurns(
            runs, [&] { return Ms([&] { jet->Execute(kOfModel, of); }); },
            [&] { return Ms([&] { jet->Execute(scanned, of); }); });
        std::printf("    info: jet browse of %s (%d rows): index %.2f ms, scan %.2f ms, ratio %.2f\n", name,
                    jet->Execute(kOfModel, of)->RowCount(), p.ours, p.reference, p.ours / p.reference);
    }
    const QString jetMemory = OutputOfProgramBeside("memory_bench", {jetDir}),
                  sqliteMemory = OutputOfProgramBeside("memory_bench", {sqliteDir});
    const double jetPeak = FigureAfter(jetMemory, "peak \\+"), values = FigureAfter(sqliteMemory, "values");
    Report("J5", "memory of the item list (peak growth)", {jetPeak, FigureAfter(sqliteMemory, "peak \\+")}, "MB", 1.0);
    const double ratio = jetPeak / values;
    std::printf("J5v %-42s jet %10.2f MB  values %10.2f MB  ratio %5.2f  bound 1.50  %s\n", "memory against the values",
                jetPeak, values, ratio, ratio <= 1.5 ? "met" : "MISSED");
    Report("J5a", "peak resident size of the whole process", wholePeak, "MB", 1.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: jet_bench SQLITE_DIR JET_DIR ONE_ROW_DIR [RUNS]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    // The programs spawned beside this one (RunCounted) take the environment as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    InitializeEngines();
    const int runs = argc > 4 ? std::max(1, atoi(argv[4])) : 5;
    try {
        Run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jet_bench: %s\n", e.what());
        return 1;
    }
    FinalizeEngines();
    return 0;
}
