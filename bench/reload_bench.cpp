// reload_bench DIR [RUNS [TARGETS]]: the window's own reloads, model list and post on DIR/merovane.mdb,
// each measured side by side with the plain sqlite3 shell and with the SQLite C API in the same run.
//
// The program starts as usual (its window on whatever platform Qt is given, offscreen in
// bench/run), then drives the real handlers of the window: the search button's reload, the
// model grid's reload, the model list's opening and one posted change. Each reload is timed
// from a closed item list until the handler returns with the list open and every row fetched.
// Its reference is the sqlite3 shell running the same query on the same file with its output
// sent to /dev/null (the whole shell process, start to exit); the floor is the same statement
// prepared, bound and stepped through every row and every column through the C API. Reloads
// and shell are compared in CPU time (user plus system), which a busy machine disturbs less
// than the clock. Ours, the shell and the floor run in turns after one warm-up each; the medians
// are printed. TARGETS (e.g. "17") limits the run to those targets, for profiling one of them;
// target 6 prints the item grid's figures for comparison across registers.
#include "Median.h"
#include "app/Application.h"
#include "core/TextRules.h"
#include "data/ADO.h"
#include "data/sqlite/SqliteTextRules.h"
#include "main/Main.h"
#include "main/RegisterQueries.h"
#include "support/FormCommands.h"
#include "vcl/DBGrids.h"
#include "vcl/StdCtrls.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tv;

namespace {

const char* const kLargestModel = "Ан-2";
volatile long long sink;  // keeps the floors' reads from being optimised away

// Milliseconds one call of f takes.
template <class F>
double TimeMs(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Medians {
    double ours, floor;
};

// Runs prepare-then-ours and the floor in turns, after one untimed warm-up of each (clock time).
template <class P, class O, class F>
Medians Measure(int runs, P&& prepare, O&& ours, F&& floor) {
    std::vector<double> a, b;
    for (int i = 0; i <= runs; ++i) {
        prepare();
        const double t = TimeMs(ours);
        QCoreApplication::processEvents();  // lets the views repaint outside the timed part
        const double f = TimeMs(floor);
        if (i == 0) continue;
        a.push_back(t);
        b.push_back(f);
    }
    return {Median(a), Median(b)};
}

void Report(const char* target, const char* what, Medians m, double bound) {
    const double ratio = m.floor > 0 ? m.ours / m.floor : 0;
    std::printf("%-3s %-46s ours %9.2f ms  floor %9.2f ms  ratio %5.2f  bound %4.2f  %s\n", target, what, m.ours, m.floor,
                ratio, bound, ratio <= bound ? "met" : "MISSED");
    std::fflush(stdout);
}

// --- CPU time, ours and the shell's ---

double Ms(const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; }

// Milliseconds of CPU time (user plus system, every thread) this process has used so far.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU milliseconds one call of f takes; `wall` gets its clock milliseconds.
template <class F>
double CpuMs(F&& f, double& wall) {
    const double start = ProcessCpuMs();
    wall = TimeMs(f);
    return ProcessCpuMs() - start;
}

// The plain sqlite3 shell (found on PATH) running `sql` on `file` with its output to /dev/null.
// Started with posix_spawn, so that the child does not copy this process's page tables: its
// CPU time is the shell's own, from start to exit.
class Shell {
public:
    explicit Shell(const QString& file) : file_(file.toUtf8()) {}
    // CPU milliseconds (user plus system) of one run; -1 when the shell cannot run or fails.
    double CpuMs(const QByteArray& sql) const {
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
        QByteArray sqlCopy = sql, fileCopy = file_;
        char name[] = "sqlite3", batch[] = "-batch";
        char* argv[] = {name, batch, fileCopy.data(), sqlCopy.data(), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, name, &io, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&io);
        if (rc != 0) return -1;
        int status = 0;
        rusage use{};
        if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
        return Ms(use.ru_utime) + Ms(use.ru_stime);
    }

private:
    QByteArray file_;
};

struct CpuMedians {
    double ours, shell, floor, oursWall;
};

// Runs prepare-then-ours, the shell and the floor in turns, after one untimed warm-up of each.
// Every figure is CPU time except oursWall.
template <class P, class O, class F>
CpuMedians MeasureCpu(int runs, P&& prepare, O&& ours, const Shell& shell, const QByteArray& shellSql, F&& floor) {
    std::vector<double> a, s, f, w;
    for (int i = 0; i <= runs; ++i) {
        prepare();
        double wall = 0, unused = 0;
        const double t = CpuMs(ours, wall);
        QCoreApplication::processEvents();  // lets the views repaint outside the timed part
        const double sh = shell.CpuMs(shellSql);
        const double fl = CpuMs(floor, unused);
        if (i == 0) continue;
        a.push_back(t);
        s.push_back(sh);
        f.push_back(fl);
        w.push_back(wall);
    }
    return {Median(a), Median(s), Median(f), Median(w)};
}

void ReportCpu(const char* target, const char* what, CpuMedians m, double bound) {
    const double ratio = m.shell > 0 ? m.ours / m.shell : 0;
    std::printf("%-3s %-46s ours %9.2f ms  shell %9.2f ms  ratio %5.2f  bound %4.2f  %s\n", target, what, m.ours, m.shell,
                ratio, bound, m.shell > 0 && ratio <= bound ? "met" : "MISSED");
    std::printf("    info: CPU time; ours %.2f ms by the clock; the C API floor %.2f ms CPU (ours %.2f x)\n", m.oursWall,
                m.floor, m.floor > 0 ? m.ours / m.floor : 0);
    std::fflush(stdout);
}

// A plain SQLite connection for the floors, read and write, with or without the register's
// text rules (NOCASE and LIKE replaced as the program's engine does).
class FloorDb {
public:
    FloorDb(const QString& path, bool textRules) {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        if (textRules) InstallTextRules(db_);
        sqlite3_busy_timeout(db_, 30000);
    }
    ~FloorDb() { sqlite3_close_v2(db_); }

    // Runs sql with its one parameter bound to param (none when null), steps every row and
    // reads every column. Returns the number of rows; -1 when SQLite refuses the statement.
    long long StepAll(const char* sql, const char* param) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return -1;
        if (param) sqlite3_bind_text(st, 1, param, -1, SQLITE_STATIC);
        long long rows = 0, sum = 0;
        const int n = sqlite3_column_count(st);
        for (; sqlite3_step(st) == SQLITE_ROW; ++rows)
            for (int c = 0; c < n; ++c) sum += ReadCell(st, c);
        sqlite3_finalize(st);
        sink = sum;
        return rows;
    }

    // A plain UPDATE of one row's comment by rowid, prepared and run once.
    void UpdateComment(qint64 rowid, const char* comment) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "UPDATE items SET comment = ?1 WHERE rowid = ?2", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, comment, -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, rowid);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }

    // The least an optimistic write can do: one UPDATE guarded by every value of the row as
    // it was read, returning the stored row, prepared and run once. Reads the row first
    // (untimed by the caller's split: call ReadRow before).
    void ReadRow(qint64 rowid) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "SELECT * FROM items WHERE rowid = ?1", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, rowid);
        row_.clear();
        if (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                row_.push_back(sqlite3_column_type(st, c) == SQLITE_NULL
                                   ? QByteArray()
                                   : QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
        sqlite3_finalize(st);
    }
    void GuardedUpdate(qint64 rowid, const char* comment) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_,
                           "UPDATE items SET comment = ?1 WHERE id = ?2 AND producer IS ?3 COLLATE BINARY AND reg IS ?4 "
                           "COLLATE BINARY AND serial IS ?5 COLLATE BINARY AND reg_history IS ?6 COLLATE BINARY AND "
                           "state IS ?7 COLLATE BINARY AND comment IS ?8 COLLATE BINARY AND built IS ?9 AND "
                           "seats IS ?10 RETURNING *",
                           -1, &st, nullptr);
        sqlite3_bind_text(st, 1, comment, -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, rowid);
        for (int c = 1; c < int(row_.size()); ++c)
            if (!row_[size_t(c)].isNull()) sqlite3_bind_text(st, c + 2, row_[size_t(c)].constData(), -1, SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW) {}
        sqlite3_finalize(st);
    }

private:
    std::vector<QByteArray> row_;

    static long long ReadCell(sqlite3_stmt* st, int c) {
        switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: return sqlite3_column_int64(st, c);
        case SQLITE_FLOAT: return static_cast<long long>(sqlite3_column_double(st, c));
        case SQLITE_TEXT: {
            const unsigned char* t = sqlite3_column_text(st, c);
            return sqlite3_column_bytes(st, c) + t[0];
        }
        case SQLITE_BLOB: return sqlite3_column_bytes(st, c);
        default: return 0;
        }
    }

    sqlite3* db_ = nullptr;
};

// --- What the window does, driven through its handlers ---

void Search(const QString& text) {
    Form1->Edit1->SetText(text);
    Form1->Button1Click(nullptr);
}

// Makes the model list's current row the model (by the register's text comparison).
void SelectModel(const QString& model) {
    TADODataSet* list = Form1->ADODataSet1;
    for (list->First(); !list->Eof(); list->Next())
        if (SameText(list->FieldByName(QStringLiteral("producer"))->AsString(), model)) return;
}

void CloseItems() { Form1->ADODataSet2->Close(); }

// Targets 1 and 2: the search reload with an empty text and with a short mark, against the
// shell's LIKE (which folds only ASCII) on the same pattern.
void SearchTargets(const QString& file, int runs) {
    FloorDb rules(file, true), plain(file, false);
    const Shell shell(file);
    const QByteArray likeSql = kItemsByHistoryQuery.toUtf8().replace(":pattern", "?");
    const QByteArray shellSql = kItemsByHistoryQuery.toUtf8().replace(":pattern", "'%s'");
    CpuMedians empty = MeasureCpu(
        runs, CloseItems, [] { Search(QString()); }, shell, QByteArray(shellSql).replace("%s", "%%"),
        [&] { rules.StepAll(likeSql, "%%"); });
    ReportCpu("T1", "search, empty text", empty, 1.0);
    const int rows = Form1->ADODataSet2->RecordCount();
    std::printf("    info: %d rows; closing that list (the protocol's first step on the next reload) %.2f ms\n", rows,
                TimeMs(CloseItems));
    CpuMedians mark = MeasureCpu(
        runs, CloseItems, [] { Search(QStringLiteral("ra-6")); }, shell, QByteArray(shellSql).replace("%s", "%ra-6%"),
        [&] { plain.StepAll(likeSql, "%ra-6%"); });
    ReportCpu("T2", "search 'ra-6', ours vs the shell's ASCII LIKE", mark, 1.0);
    const long long floorRows = plain.StepAll(likeSql, "%ra-6%");
    if (floorRows != Form1->ADODataSet2->RecordCount())
        std::printf("    note: rows differ, ours %d, built-in LIKE %lld\n", Form1->ADODataSet2->RecordCount(), floorRows);
    Medians like = Measure(
        runs, [] {}, [&] { rules.StepAll(likeSql, "%ra-6%"); }, [&] { plain.StepAll(likeSql, "%ra-6%"); });
    std::printf("    info: the LIKE alone through the C API, ours %.2f ms, built-in %.2f ms (%.2f x)\n", like.ours,
                like.floor, like.ours / like.floor);
}

// Targets 4 and 5: the browse reload of the largest model and the model list's opening.
void BrowseTargets(const QString& file, int runs, const QString& targets) {
    FloorDb rules(file, true);
    const Shell shell(file);
    const QByteArray browseSql = kItemsOfModelQuery.toUtf8().replace(":producer", "?");
    const QByteArray shellBrowse = kItemsOfModelQuery.toUtf8().replace(":producer", "'" + QByteArray(kLargestModel) + "'");
    if (targets.contains(u'4')) {
        SelectModel(QString::fromUtf8(kLargestModel));
        CpuMedians browse = MeasureCpu(
            runs, CloseItems, [] { Form1->DBGrid1CellClick(nullptr); }, shell, shellBrowse,
            [&] { rules.StepAll(browseSql, kLargestModel); });
        ReportCpu("T4", "browse reload of the largest model", browse, 1.0);
        std::printf("    info: %d rows of %s (the shell, folding only ASCII, lists only those spelt so)\n",
                    Form1->ADODataSet2->RecordCount(), kLargestModel);
    }
    if (!targets.contains(u'5')) return;
    const QByteArray modelListSql = test::ModelListQuery().toUtf8();
    CpuMedians models = MeasureCpu(
        runs, [] { Form1->ADODataSet1->Close(); }, [] { Form1->ADODataSet1->Open(); }, shell, modelListSql,
        [&] { rules.StepAll(modelListSql.constData(), nullptr); });
    ReportCpu("T5", "opening the model list", models, 1.0);
}

// Target 7: one changed comment posted from the largest model's list, against a plain UPDATE
// of another row by rowid (another row, so that our optimistic check never sees the floor's write).
void PostTarget(const QString& file, int runs) {
    FloorDb plain(file, false);
    SelectModel(QString::fromUtf8(kLargestModel));
    Form1->DBGrid1CellClick(nullptr);
    TADODataSet* items = Form1->ADODataSet2;
    items->SetRecNo(items->RecordCount() / 2);
    TField* comment = items->FieldByName(QStringLiteral("comment"));
    const qint64 floorRow = items->FieldByName(QStringLiteral("id"))->Value().toLongLong() + 1;
    // Every write stores a text the row has not held before: SQLite skips writing a page whose
    // bytes an UPDATE leaves as they were, which would make a repeated value cost no disk write.
    int turn = 0;
    QByteArray current;
    auto text = [&turn, &current] {
        current = "Запись " + QByteArray::number(++turn) + "\nвторая строка";
        return current.constData();
    };
    Medians post = Measure(
        runs, [] {},
        [&] {
            items->Edit();
            comment->SetValue(QString::fromUtf8(text()));
            items->Post();
        },
        [&] { plain.UpdateComment(floorRow, text()); });
    Report("T7", "posting one changed row", post, 1.5);
    Medians guarded = Measure(
        runs, [&] { plain.ReadRow(floorRow); }, [&] { plain.GuardedUpdate(floorRow, text()); },
        [&] { plain.UpdateComment(floorRow, text()); });
    std::printf("    info: one guarded UPDATE ... RETURNING through the C API %.3f ms (%.2f x the plain UPDATE)\n",
                guarded.ours, guarded.ours / guarded.floor);
}

// Target 6 as the window has it: the item grid after the empty search, one repaint and one
// Down press (with its repaint) in the middle of the rows; an untimed Up press follows each. bench/run compares these figures
// with those of a 100-row register.
void GridTarget(int runs) {
    Search(QString());
    TADODataSet* items = Form1->ADODataSet2;
    items->SetRecNo(std::max(1, items->RecordCount() / 2));
    QAbstractScrollArea* view = Form1->DBGrid2->View();
    view->setFocus();
    QCoreApplication::processEvents();
    std::vector<double> repaint, down;
    for (int i = 0; i <= runs * 10; ++i) {
        repaint.push_back(TimeMs([view] { view->viewport()->repaint(); }));
        down.push_back(TimeMs([view] {
            QTest::keyClick(view, Qt::Key_Down);
            view->viewport()->repaint();
        }));
        QTest::keyClick(view, Qt::Key_Up);  // back, so that every press moves, also on 100 rows
        view->viewport()->repaint();
    }
    std::printf("G6  item grid with %d rows open: repaint %.3f ms, Down %.3f ms\n", items->RecordCount(), Median(repaint),
                Median(down));
}

void RunAll(const QString& file, int runs, const QString& targets) {
    try {
        if (targets.contains(u'1') || targets.contains(u'2')) SearchTargets(file, runs);
        if (targets.contains(u'4') || targets.contains(u'5')) BrowseTargets(file, runs, targets);
        if (targets.contains(u'7')) PostTarget(file, std::max(runs, 51));
        if (targets.contains(u'6')) GridTarget(runs);
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: reload_bench DIR [RUNS [TARGETS]]\n  DIR holds the register merovane.mdb\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QString targets = QString::fromLocal8Bit(argc > 3 ? argv[3] : "124576");
    if (chdir(argv[1]) != 0) {
        std::fprintf(stderr, "reload_bench: cannot enter %s\n", argv[1]);
        return 2;
    }
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("merovane.mdb"));
    int one = 1;
    return RunProgram(one, argv, [&](TApplication& app) {
        app.CreateForm(Form1);
        QTimer::singleShot(0, &app, [&app, file, runs, targets] {
            RunAll(file, runs, targets);
            app.MainForm()->Widget()->close();
        });
    });
}
