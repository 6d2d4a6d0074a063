// grid_bench [RUNS]: a data grid over 1,000,000 rows against one over 100 rows.
//
// Two registers are made in a temporary directory with the SQLite C API; each is opened in a
// TDBGrid with the item grid's five columns, shown on whatever platform Qt is given (run it
// with QT_QPA_PLATFORM=offscreen). Timed, as medians of RUNS: a full repaint of the grid in
// the middle of the rows, and one Down press including the repaint it causes. The ratio of
// the large grid's time to the small one's is printed for each.
#include "Median.h"
#include "data/ADO.h"
#include "vcl/DBGrids.h"
#include "vcl/Forms.h"
#include "support/RegisterFixture.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sqlite3.h>

using namespace tv;

namespace {

// Creates an items table of `rows` rows in `path`.
bool MakeRegister(const QString& path, int rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
    const QByteArray sql =
        (test::ItemsTableSql() +
         QStringLiteral(
             ";WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
             " INSERT INTO items(producer, reg, serial, reg_history, state, comment)"
             " SELECT 'Ан-' || (i % 97), 'СССР-' || printf('%07d', i), 'S' || printf('%07d', i),"
             " 'СССР-' || printf('%07d', i) || ', RA-' || printf('%07d', i), 'эксплуатируется', 'заметка ' || i FROM n;")
             .arg(rows))
            .toUtf8();
    char* error = nullptr;
    const bool ok = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (error) std::fprintf(stderr, "%s\n", error);
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

TPropValue Text(const char* s) {
    TPropValue v;
    v.kind = TPropValue::Kind::String;
    v.text = QString::fromUtf8(s);
    return v;
}

TPropValue Number(int i) {
    TPropValue v;
    v.kind = TPropValue::Kind::Integer;
    v.integer = i;
    return v;
}

TPropValue ItemColumns() {
    TPropValue v;
    v.kind = TPropValue::Kind::Collection;
    const struct {
        const char* field;
        const char* title;
        int width;
    } columns[] = {{"producer", "модель", 161},
                   {"reg", "рег.№", 100},
                   {"serial", "заводской №", 103},
                   {"reg_history", "история регистраций", 265},
                   {"state", "состояние", -1}};
    for (const auto& c : columns) {
        TPropItem item{{QStringLiteral("FieldName"), Text(c.field)}, {QStringLiteral("Title.Caption"), Text(c.title)}};
        if (c.width >= 0) item.emplace_back(QStringLiteral("Width"), Number(c.width));
        v.items.push_back(item);
    }
    return v;
}

template <class F>
double MedianMs(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (i > 0) times.push_back(ms);  // the first run warms up
    }
    return Median(std::move(times));
}

struct Result {
    double repaint, down;
};

// Nothing when the window cannot be shown, so that no figure is measured on a hidden grid.
std::optional<Result> Measure(const QString& path, int rows, int runs) {
    TForm form(nullptr);
    auto* connection = new TADOConnection(&form);
    connection->SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path);
    auto* dataSet = new TADODataSet(&form);
    dataSet->SetConnection(connection);
    dataSet->SetCommandText(QStringLiteral("select * from items"));
    auto* source = new TDataSource(&form);
    source->SetDataSet(dataSet);
    auto* grid = new TDBGrid(&form);
    grid->SetParent(&form);
    grid->SetBounds(0, 0, 800, 377);
    grid->SetProperty(QStringLiteral("Columns"), ItemColumns());
    grid->SetDataSource(source);
    form.Widget()->resize(900, 450);
    form.Widget()->show();
    if (!QTest::qWaitForWindowExposed(form.Widget())) {
        std::fprintf(stderr, "the grid's window was not shown\n");
        return std::nullopt;
    }
    const auto start = std::chrono::steady_clock::now();
    dataSet->Open();
    const double open = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    grid->View()->setFocus();
    // Start in the middle, with room for every Down press below.
    dataSet->SetRecNo(rows / 2);
    QWidget* viewport = grid->View()->viewport();
    Result r;
    r.repaint = MedianMs(runs, [&] { viewport->repaint(); });
    // Each Down is timed from the same row: an untimed Up brings the current row back, so the
    // small register never runs into its last row (where Down appends instead of moving).
    std::vector<double> downs;
    for (int i = 0; i <= runs; ++i) {
        const auto began = std::chrono::steady_clock::now();
        QTest::keyClick(grid->View(), Qt::Key_Down);
        viewport->repaint();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        if (i > 0) downs.push_back(ms);
        QTest::keyClick(grid->View(), Qt::Key_Up);
        viewport->repaint();
    }
    std::sort(downs.begin(), downs.end());
    r.down = downs[downs.size() / 2];
    std::printf("%9d rows: open %9.1f ms, repaint %7.3f ms, Down %7.3f ms (now at row %d)\n", rows, open, r.repaint, r.down,
                dataSet->RecNo());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    QTemporaryDir dir;
    const QString large = dir.filePath(QStringLiteral("large.mdb"));
    const QString small = dir.filePath(QStringLiteral("small.mdb"));
    if (!MakeRegister(large, 1000000) || !MakeRegister(small, 100)) return 1;
    const std::optional<Result> a = Measure(large, 1000000, runs);
    const std::optional<Result> b = Measure(small, 100, runs);
    if (!a || !b) return 1;
    std::printf("ratio 1,000,000 / 100 rows: repaint %.2f, Down %.2f\n", a->repaint / b->repaint, a->down / b->down);
    return 0;
}
