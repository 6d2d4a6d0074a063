// Converting a Jet register to SQLite against printing it: jet-to-sqlite FILE OUT next to
// jet-export FILE items > /dev/null, both run as the built programs, one after the other, each
// time after one untimed warm-up; the median of several runs of each, and their ratio
// (bound 1.5). The converted file is written beside the build, on the same disk as the input.
//
//   jet_to_sqlite_bench [FILE.mdb [RUNS]]   (default: the build's fixtures/jet4-large.mdb, 5)
#include "SideBySide.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double kBound = 1.5;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : build + QStringLiteral("/fixtures/jet4-large.mdb");
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QString exporter = build + QStringLiteral("/tools/jet-export");
    const QString converter = build + QStringLiteral("/tools/jet-to-sqlite");
    QTemporaryDir dir(build + QStringLiteral("/jet_to_sqlite_bench-XXXXXX"));
    const QString out = dir.filePath(QStringLiteral("out.sqlite"));
    std::vector<double> exports, converts;
    for (int i = 0; i <= runs; ++i) {
        const double e = SecondsToRun(exporter, {file, QStringLiteral("items")});
        QFile::remove(out);
        const double c = SecondsToRun(converter, {file, out});
        if (e < 0 || c < 0) {
            std::fprintf(stderr, "jet_to_sqlite_bench: %s failed on %s\n", e < 0 ? "jet-export" : "jet-to-sqlite",
                         qPrintable(file));
            return 1;
        }
        if (i == 0) continue;  // warm-up
        exports.push_back(e);
        converts.push_back(c);
    }
    const double e = Median(exports), c = Median(converts);
    std::printf("%s, median of %d runs\n", qPrintable(QFileInfo(file).fileName()), runs);
    std::printf("jet-export (printing)   %8.3f s\n", e);
    std::printf("jet-to-sqlite           %8.3f s\n", c);
    std::printf("J1 convert / print ratio %.2f bound %.2f %s\n", c / e, kBound, c / e <= kBound ? "met" : "MISSED");
    return 0;
}
