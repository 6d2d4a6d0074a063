// The cost of decoding Jet cells: one register opened through the engine contract, then the
// search with an empty text and the browse of the largest model (Ан-2), each run RUNS times;
// prints the wall and CPU time (all threads) of every run and the medians of each query.
//
//   jet_cell_bench DIR [RUNS] [empty|browse|both]     (DIR holds merovane.mdb; RUNS 5, both)
//
// Under callgrind, the queries' instructions are RunQuery's inclusive cost:
//   valgrind --tool=callgrind --callgrind-out-file=OUT jet_cell_bench DIR 1 empty
//   callgrind_annotate --inclusive=yes OUT | grep RunQuery
#include "Median.h"
#include "data/engine/Engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tv;

namespace {

const QString kOfModel = QStringLiteral("select * from items where producer = :producer");
const QString kByHistory = QStringLiteral("select * from items where reg_history like :pattern");

// The CPU time of the process so far (every thread, those joined included), in ms.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One query, its whole result fetched; its rows, so that nothing is optimized away.
__attribute__((noinline)) int RunQuery(EngineConnection& db, const QString& sql, const std::vector<BoundParam>& params) {
    return db.Execute(sql, params)->RowCount();
}

void Measure(EngineConnection& db, const char* name, const QString& sql, const std::vector<BoundParam>& params, int runs) {
    std::vector<double> ms, cpu;
    int rows = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const double cpuAt = CpuMs();
        rows = RunQuery(db, sql, params);
        cpu.push_back(CpuMs() - cpuAt);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        std::printf("%s run %d: %.2f ms, CPU %.2f ms\n", name, i + 1, ms.back(), cpu.back());
    }
    std::printf("%s: %d rows, median %.2f ms, CPU %.2f ms, of %d runs\n", name, rows, Median(ms), Median(cpu), runs);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: jet_cell_bench DIR [RUNS] [empty|browse|both]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    InitializeEngines();
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QByteArray which = argc > 3 ? QByteArray(argv[3]) : QByteArray("both");
    try {
        auto db = OpenDatabase(QDir(QString::fromLocal8Bit(argv[1])).absoluteFilePath(QStringLiteral("merovane.mdb")));
        if (which != "browse")
            Measure(*db, "empty search", kByHistory, {{QStringLiteral("pattern"), QStringLiteral("%%")}}, runs);
        if (which != "empty")
            Measure(*db, "browse Ан-2", kOfModel, {{QStringLiteral("producer"), QStringLiteral("Ан-2")}}, runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jet_cell_bench: %s\n", e.what());
        return 1;
    }
    FinalizeEngines();
    return 0;
}
