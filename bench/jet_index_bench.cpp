// Index benchmark on a register (the large one: 100,000 rows, a primary key and an index on
// the Cyrillic producer column):
//   1. index maintenance of 10,000 inserted rows in random key order, in memory: the time per
//      row over all 10,000 against the time per row of the first 1,000 (bound 1.5);
//   2. jet-check of the whole file against reading every row of `items` (bound 2), both in this
//      process over the file read into memory once, in wall-clock and in CPU time; and
//      jet-check against jet-export as processes, for reference.
//
//   jet_index_bench FILE [RUNS]      (RUNS defaults to 5; every figure is a median of RUNS)
#include "Median.h"
#include "data/jet/format/JetCatalog.h"
#include "data/jet/format/JetDatabase.h"
#include "data/jet/write/JetIndexMaintain.h"

// The checker itself (its sources are built into this program), so that it runs in this process.
#include "JetCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <time.h>
#include <vector>

using namespace tv;

namespace {

double Seconds(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The CPU time (user plus system) of this process while `f` runs: on a busy machine it does
// not count the time the process waits for a core.
double CpuTime(const std::function<void()>& f) {
    double start = CpuSeconds();
    f();
    return CpuSeconds() - start;
}

struct Table {
    JetTableDef def;
    std::vector<JetIndexDef> indexes;
};

Table Items(const QByteArray& bytes) {
    JetFile file("register", bytes);
    for (const JetCatalogEntry& e : JetReadCatalog(file)) {
        if (e.name.compare("items", Qt::CaseInsensitive) == 0) {
            Table t{JetReadTableDef(file, e.page), {}};
            t.indexes = JetReadIndexes(file, t.def);
            return t;
        }
    }
    throw EJetError(QStringLiteral("the register has no table items"));
}

// Rows to insert: ids past the table's, producers of the register's kind with case variants,
// in random order, at row pointers past the end of the file.
std::vector<std::vector<JetCell>> NewRows(const JetTableDef& def, int count) {
    const QStringList producers = {"Ан-2",    "ан-2",  "АН-2",          "Ан-24",    "Ми-8",   "Ми-8Т", "Ту-154М",
                                   "ту-154м", "Як-52", "Ил-14 'Крейт'", "L-410UVP", "Yak-40", "Ка-26", "Ёлка"};
    std::mt19937 random(1);
    std::vector<std::vector<JetCell>> rows;
    auto column = [&](const char* name) {
        for (size_t i = 0; i < def.columns.size(); ++i) {
            if (def.columns[i].name == QLatin1String(name)) return int(i);
        }
        throw EJetError(QStringLiteral("the register's items has no column %1").arg(QLatin1String(name)));
    };
    int id = column("id"), producer = column("producer");
    for (int i = 0; i < count; ++i) {
        std::vector<JetCell> cells(def.columns.size());
        cells[size_t(id)].null = false;
        cells[size_t(id)].i = 1000000 + i;
        cells[size_t(producer)].null = false;
        cells[size_t(producer)].text =
            (producers[int(random() % producers.size())] + QString::number(random() % 100)).toUtf8();
        rows.push_back(std::move(cells));
    }
    std::shuffle(rows.begin(), rows.end(), random);
    return rows;
}

// Seconds for the first `first` inserts and for all of them, on a fresh copy.
std::pair<double, double> InsertRun(const QByteArray& bytes, const Table& t, const std::vector<std::vector<JetCell>>& rows,
                                    size_t first) {
    JetMemoryPageStore store(bytes);
    double head = 0, all = 0;
    QElapsedTimer timer;
    timer.start();
    for (size_t i = 0; i < rows.size(); ++i) {
        JetApplyIndexChange(store, t.def, t.indexes, nullptr, &rows[i], (0x800000u + uint32_t(i)) << 8, "items");
        if (i + 1 == first) head = double(timer.nsecsElapsed()) / 1e9;
    }
    all = double(timer.nsecsElapsed()) / 1e9;
    return {head, all};
}

void Tool(const QString& name, const QStringList& args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QCoreApplication::applicationDirPath() + "/../tools/" + name, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) std::fprintf(stderr, "%s failed\n", qPrintable(name));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: jet_index_bench FILE [RUNS]\n");
        return 2;
    }
    QString path = QString::fromLocal8Bit(argv[1]);
    int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 1;
    QByteArray bytes = f.readAll();
    Table t = Items(bytes);
    std::vector<std::vector<JetCell>> rows = NewRows(t.def, 10000);
    std::vector<double> heads, alls;
    InsertRun(bytes, t, rows, 1000);  // warm-up
    for (int i = 0; i < runs; ++i) {
        auto [head, all] = InsertRun(bytes, t, rows, 1000);
        heads.push_back(head / 1000);
        alls.push_back(all / 10000);
    }
    double head = Median(heads), all = Median(alls);
    std::printf("index inserts: first 1,000 %.1f us/row, all 10,000 %.1f us/row, ratio %.2f (bound 1.5)\n", head * 1e6,
                all * 1e6, all / head);

    std::vector<double> checks, reads, checkCpus, readCpus, tools, exports;
    JetDatabase db(path, bytes);
    JetFile file(path, bytes);
    JetTableDef items = db.Table("items");
    if (!JetCheckFile(file).isEmpty()) std::fprintf(stderr, "the file is not sound\n");
    for (int i = 0; i < runs; ++i) {
        checks.push_back(Seconds([&] { JetCheckFile(file); }));
        reads.push_back(Seconds([&] { db.ReadRows(items, [](const std::vector<JetCell>&) {}); }));
        checkCpus.push_back(CpuTime([&] { JetCheckFile(file); }));
        readCpus.push_back(CpuTime([&] { db.ReadRows(items, [](const std::vector<JetCell>&) {}); }));
        tools.push_back(Seconds([&] { Tool("jet-check", {path}); }));
        exports.push_back(Seconds([&] { Tool("jet-export", {path, "items"}); }));
    }
    double check = Median(checks), read = Median(reads), tool = Median(tools), exported = Median(exports);
    double checkCpu = Median(checkCpus), readCpu = Median(readCpus);
    std::printf("check %.3f s, reading every row %.3f s, ratio %.2f (bound 2); in CPU time %.3f s and %.3f s, ratio %.2f\n",
                check, read, check / read, checkCpu, readCpu, checkCpu / readCpu);
    std::printf("as processes: jet-check %.3f s, jet-export %.3f s, ratio %.2f\n", tool, exported, tool / exported);
    return 0;
}
