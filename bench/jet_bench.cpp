// Jet engine benchmark: the register's model list and the browse of its largest model on the
// large register, against mdbtools' mdb-export of the whole table, measured side by side.
//
//   jet_bench [FILE [RUNS]]     (FILE defaults to the shared jet4-large.mdb, RUNS to 5)
//
// Each figure is the median of RUNS. "cold" opens a new connection (reads the file, copies
// the table into SQLite, runs the query); "warm" runs the query again on an open connection
// over an unchanged file.
#include "data/jet/JetDatabase.h"
#include "data/jet/JetEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tv;

namespace {

const QString kModels = QStringLiteral("select  distinct(producer) from items ORDER BY producer");
const QString kOfModel = QStringLiteral("select * from items where producer = :producer");

// The median time of `runs` calls of `f`, in seconds.
double Median(int runs, const std::function<void()>& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(double(t.nsecsElapsed()) / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void MdbExport(const QString& file) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("mdb-export"), {file, QStringLiteral("items")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        std::fprintf(stderr, "mdb-export failed\n");
}

int ReadAllRows(const QString& file) {
    JetDatabase db(file);
    int rows = 0;
    db.ReadRows(db.Table(QStringLiteral("items")), [&](const std::vector<JetCell>&) { ++rows; });
    return rows;
}

void Report(const char* what, double seconds, double baseline, int rows) {
    std::printf("%-28s %8.3f s  %10.0f rows/s  ratio %.2f\n", what, seconds, rows / seconds, seconds / baseline);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-large.mdb");
    int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    std::vector<BoundParam> model = {{QStringLiteral("producer"), QStringLiteral("Ан-2")}};
    try {
        int rows = ReadAllRows(file);
        int browseRows = OpenJetDatabase(file, 30)->Execute(kOfModel, model)->RowCount();
        double baseline = Median(runs, [&] { MdbExport(file); });
        double reader = Median(runs, [&] { ReadAllRows(file); });
        double modelsCold = Median(runs, [&] { OpenJetDatabase(file, 30)->Execute(kModels, {}); });
        double browseCold = Median(runs, [&] { OpenJetDatabase(file, 30)->Execute(kOfModel, model); });
        auto open = OpenJetDatabase(file, 30);
        open->Execute(kModels, {});
        double browseWarm = Median(runs, [&] { open->Execute(kOfModel, model); });
        std::printf("%s: %d rows in items, %d rows of the browsed model, median of %d runs\n", qPrintable(file), rows,
                    browseRows, runs);
        Report("mdb-export items", baseline, baseline, rows);
        Report("reader, all rows", reader, baseline, rows);
        Report("model list (cold)", modelsCold, baseline, rows);
        Report("browse Ан-2 (cold)", browseCold, baseline, rows);
        Report("browse Ан-2 (warm)", browseWarm, baseline, rows);
    } catch (const Exception& e) {
        std::fprintf(stderr, "jet_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
