// memory_bench DIR: the memory the item list takes after a search with an empty text on
// DIR/merovane.mdb, against the bytes of the values it holds.
//
// Run once per process, so that nothing freed earlier is reused: the program starts as usual,
// the peak resident size is reset (Linux's /proc/self/clear_refs), the search button's reload
// runs, and the growth of the peak over the resident size before it is compared with the
// result's values: UTF-8 text lengths plus 8 bytes per number, counted through the SQLite C API.
#include "app/Application.h"
#include "data/ADO.h"
#include "data/engine/Snapshot.h"
#include "data/sqlite/SqliteTextRules.h"
#include "main/Main.h"
#include "main/RegisterQueries.h"
#include "vcl/StdCtrls.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <sqlite3.h>
#include <unistd.h>

using namespace tv;

namespace {

// A "Vm...:  N kB" line of /proc/self/status, in bytes.
double StatusBytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() * 1024;
    return 0;
}

// Makes the peak resident size the current one; false where the kernel does not allow it.
bool ResetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The item list's row store, which the data set keeps to itself (read here through the
// member-pointer rule for protected members, for the report only).
struct StoreOf : TADODataSet {
    static size_t Bytes(TDataSet* ds) {
        const Snapshot* s = (ds->*(&StoreOf::Result))();
        return s ? s->MemoryUsage() : 0;
    }
};

struct ValueBytes {
    double bytes = 0;  // text lengths plus 8 per number
    double tight = 0;  // a columnar store without growth slack: text plus a 4-byte offset per text
                       // cell, 8 bytes per number or date cell, a null bit per cell
    long long rows = 0;
};

// Whether a column's cells are kept in 8-byte slots (numbers, dates) rather than as text.
bool SlotColumn(sqlite3_stmt* st, int c) {
    const QByteArray type = QByteArray(sqlite3_column_decltype(st, c)).toUpper();
    return type.contains("INT") || type.contains("DATE") || type.contains("REAL") || type.contains("FLOA");
}

// The bytes of the values of every row the search returns: text lengths plus 8 per number.
ValueBytes CountValues(const QString& file, const QByteArray& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    InstallTextRules(db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, "%%", -1, SQLITE_STATIC);
    ValueBytes v;
    const int n = sqlite3_column_count(st);
    for (; sqlite3_step(st) == SQLITE_ROW; ++v.rows)
        for (int c = 0; c < n; ++c) {
            const int type = sqlite3_column_type(st, c);
            if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) v.bytes += 8;
            else if (type != SQLITE_NULL) v.bytes += sqlite3_column_bytes(st, c);
            v.tight += SlotColumn(st, c) ? 8 : 4 + (type == SQLITE_NULL ? 0 : sqlite3_column_bytes(st, c));
        }
    v.tight += double(v.rows) * n / 8;
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return v;
}

void Measure(const QString& file) {
    const double before = StatusBytes("VmRSS:");
    if (!ResetPeak()) std::printf("    note: the peak could not be reset; the growth is over the start-up peak\n");
    Form1->Edit1->SetText(QString());
    Form1->Button1Click(nullptr);
    const double peak = StatusBytes("VmHWM:") - before;
    const double held = StatusBytes("VmRSS:") - before;
    const ValueBytes values = CountValues(file, kItemsByHistoryQuery.toUtf8().replace(":pattern", "?"));
    const double ratio = peak / values.bytes;
    std::printf(
        "T3  memory of the item list, %8lld rows          peak +%8.1f MB  values %8.1f MB  ratio %5.2f  bound 1.30  %s\n",
        values.rows, peak / 1e6, values.bytes / 1e6, ratio, ratio <= 1.3 ? "met" : "MISSED");
    const double store = double(StoreOf::Bytes(Form1->ADODataSet2));
    std::printf(
        "    info: resident after the reload +%.1f MB (%.2f x the values); the row store's own count %.1f MB (%.2f x)\n",
        held / 1e6, held / values.bytes, store / 1e6, store / values.bytes);
    std::printf("    info: the same store without growth slack would take %.1f MB (%.2f x)\n", values.tight / 1e6,
                values.tight / values.bytes);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: memory_bench DIR\n  DIR holds the register merovane.mdb\n");
        return 2;
    }
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("merovane.mdb"));
    int one = 1;
    return RunProgram(one, argv, [&](TApplication& app) {
        app.CreateForm(Form1);
        QTimer::singleShot(0, &app, [&app, file] {
            try {
                Measure(file);
            } catch (const std::exception& e) {
                std::printf("error: %s\n", e.what());
            }
            app.MainForm()->Widget()->close();
        });
    });
}
