// startup_bench SMALL_DIR LARGE_DIR [RUNS]: start-up to the first painted window on the
// register in LARGE_DIR, against start-up on the register in SMALL_DIR (one row) plus the time
// the model list's query takes on the large register.
//
// Each start is a new process: this program started again as "--child DIR", which runs the
// real program's start-up in DIR and writes "painted" as soon as the first paint of the main
// window is done, then closes the window. The time runs from starting the process until that
// line arrives. The model list's query is timed through the program's own data set.
#include "Median.h"
#include "app/Application.h"
#include "data/ADO.h"
#include "main/Main.h"
#include "support/FormCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace tv;

namespace {

// --- The child: the program, reporting its first paint ---

// Watches every paint of the main window's widgets; after the first one has been handled
// (the whole window is painted in one pass), reports it and closes the window.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : window_(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!seen_ && event->type() == QEvent::Paint && w && w->window() == window_) {
            seen_ = true;
            QTimer::singleShot(0, window_, [this] {
                std::printf("painted\n");
                std::fflush(stdout);
                window_->close();
            });
        }
        return false;
    }

private:
    QWidget* window_;
    bool seen_ = false;
};

int RunChild(char** argv, const char* dir) {
    if (chdir(dir) != 0) return 99;
    int one = 1;
    return RunProgram(one, argv, [](TApplication& app) {
        app.CreateForm(Form1);
        app.installEventFilter(new FirstPaint(Form1->Widget()));
    });
}

// --- The parent: starting children and timing them ---

// Milliseconds from starting a child in dir until it reports its first paint; -1 on failure.
double StartOnce(const QString& dir) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir});
    double ms = -1;
    while (ms < 0 && p.waitForReadyRead(120000))
        while (p.canReadLine())
            if (p.readLine().trimmed() == "painted") ms = double(clock.nsecsElapsed()) / 1e6;
    p.waitForFinished(120000);
    return ms;
}

// Target 5's query on the register in dir, through the program's own data set.
class ModelList {
public:
    explicit ModelList(const QString& dir) : connection_(nullptr), list_(nullptr) {
        connection_.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1")
                                            .arg(QDir(dir).absoluteFilePath(QStringLiteral("merovane.mdb"))));
        connection_.SetProvider(QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
        connection_.Open();
        list_.SetConnection(&connection_);
        list_.SetCommandText(test::ModelListQuery());
    }
    // Milliseconds one opening of the model list takes.
    double Time() {
        list_.Close();
        QElapsedTimer clock;
        clock.start();
        list_.Open();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        list_.Close();
        return ms;
    }

private:
    TADOConnection connection_;
    TADODataSet list_;
};

struct Figures {
    double small, large, query;
};

// The three figures in turns, so that a change in the machine's load touches all of them.
Figures Measure(const QString& small, const QString& large, int runs) {
    ModelList models(large);
    std::vector<double> a, b, q;
    for (int i = 0; i <= runs; ++i) {
        const double s = StartOnce(small), l = StartOnce(large), m = models.Time();
        if (i == 0) continue;  // warm-up: libraries, fonts and the register in the page cache
        a.push_back(s);
        b.push_back(l);
        q.push_back(m);
    }
    return {Median(a), Median(b), Median(q)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--child") return RunChild(argv, argv[2]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_bench SMALL_DIR LARGE_DIR [RUNS]\n  each DIR holds a register merovane.mdb\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    const QString small = QString::fromLocal8Bit(argv[1]), large = QString::fromLocal8Bit(argv[2]);
    try {
        const Figures f = Measure(small, large, runs);
        const double floor = f.small + f.query, ratio = f.large / floor;
        std::printf(
            "T8  start-up to the first painted window              ours %9.2f ms  floor %9.2f ms  ratio %5.2f  bound 1.20  "
            "%s\n",
            f.large, floor, ratio, ratio <= 1.2 ? "met" : "MISSED");
        std::printf("    info: start-up on one row %.2f ms, the model list's query %.2f ms\n", f.small, f.query);
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    return 0;
}
