// PostgreSQL engine benchmark: the program's queries on a register link against the plain client
// on the same database, side by side in one run (bench/pg_run makes the server, the database
// and the link, and runs this).
//
//   pg_bench SQLITE_DIR LINK_DIR [RUNS]     (each DIR holds merovane.mdb; RUNS 5)
//
// SQLITE_DIR holds the register the database was copied from, LINK_DIR the link to it. Every
// figure is the median of RUNS after one untimed warm-up, ours and the reference in turns:
//   P1  the model list on a new connection (the start-up's query) against
//       `psql -X -At -c QUERY >/dev/null` of a query giving the same rows under the same case
//       rule (one row per model whatever its letters' case), wall time;
//   P2  the browse of the largest model (Ан-2, and ан-2 and АН-2 with it) on an open connection,
//       against psql with lower(producer) = lower('Ан-2');
//   P3  the search with an empty text (every row with a registration history), against psql
//       with reg_history LIKE '%%';
//   P4  the program's memory after the empty search: memory_bench (beside this program) run in
//       LINK_DIR, its peak growth against the bytes of the values it counts in SQLITE_DIR;
//   P5  a post (Edit, one new comment, Post: the engine's UpdateRow) against a prepared
//       UPDATE items SET comment = $1 WHERE id = $2 run through libpq, each with a text the row
//       has not held;
// bounds 1.2, 1.2, 1.2, 1.3 and 2. The program's side runs through the engine contract
// (OpenDatabase on the link), as the data sets run it; without an engine that opens links the
// program's figures are "not measured" and the plain client's are still given.
#include "SideBySide.h"
#include "data/engine/Engine.h"
#include "main/RegisterQueries.h"
#include "support/FormCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <vector>

using namespace tv;

namespace {

const QString kModel = QStringLiteral("Ан-2");
const QString kPsqlModels =
    QStringLiteral("SELECT DISTINCT ON (lower(producer)) producer FROM items ORDER BY lower(producer), producer");
const QString kPsqlOfModel = QStringLiteral("SELECT * FROM items WHERE lower(producer) = lower('Ан-2')");
const QString kPsqlByHistory = QStringLiteral("SELECT * FROM items WHERE reg_history LIKE '%%'");

double Ms(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// `psql -X -At -d URI -c QUERY >/dev/null`: its wall time in ms, -1 when it failed.
double Psql(const QString& uri, const QString& sql) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("psql"), {"-X", "-At", "-v", "ON_ERROR_STOP=1", "-d", uri, "-c", sql});
    p.waitForFinished(-1);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? ms : -1;
}

// The rows psql prints for `sql`.
int PsqlRows(const QString& uri, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("psql"), {"-X", "-At", "-d", uri, "-c", QStringLiteral("SELECT count(*) FROM (%1) q").arg(sql)});
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().toInt();
}

void Report(const char* id, const char* what, SideBySide p, const char* unit, const char* reference, double bound) {
    if (p.ours < 0 || p.reference < 0) {
        std::printf("%s  %-40s ours %s  %s %s\n", id, what,
                    p.ours < 0 ? "not measured" : qPrintable(QString::asprintf("%10.2f %s", p.ours, unit)), reference,
                    p.reference < 0 ? "not measured" : qPrintable(QString::asprintf("%10.2f %s", p.reference, unit)));
        return;
    }
    const double ratio = p.ours / p.reference;
    std::printf("%s  %-40s ours %10.2f %s  %s %10.2f %s  ratio %5.2f  bound %.2f  %s\n", id, what, p.ours, unit, reference,
                p.reference, unit, ratio, bound, ratio <= bound ? "met" : "MISSED");
}

// Runs `f` against the engine; -1 (not measured) when the engine fails, saying why once.
double Engine(const std::function<double()>& f) {
    static bool said = false;
    try {
        return f();
    } catch (const std::exception& e) {
        if (!said) std::printf("    info: the program's side is not measured: %s\n", e.what());
        said = true;
        return -1;
    }
}

// A prepared UPDATE through libpq, as the floor under a post.
class PreparedUpdate {
public:
    explicit PreparedUpdate(const QString& uri) : conn_(PQconnectdb(uri.toUtf8().constData())) {
        PQclear(PQprepare(conn_, "u", "UPDATE items SET comment = $1 WHERE id = $2", 2, nullptr));
    }
    ~PreparedUpdate() { PQfinish(conn_); }
    double Run(const QByteArray& text, qint64 id) {
        const QByteArray key = QByteArray::number(id);
        const char* values[] = {text.constData(), key.constData()};
        return Ms([&] {
            PGresult* r = PQexecPrepared(conn_, "u", 2, values, nullptr, nullptr, 0);
            ok_ = ok_ && PQresultStatus(r) == PGRES_COMMAND_OK && QByteArray(PQcmdTuples(r)) == "1";
            PQclear(r);
        });
    }
    bool Ok() const { return ok_ && PQstatus(conn_) == CONNECTION_OK; }

private:
    PGconn* conn_;
    bool ok_ = true;
};

QString LinkUri(const QString& link) {
    QFile f(link);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readLine().trimmed()) : QString();
}

void Run(const QString& sqliteDir, const QString& linkDir, int runs) {
    const QString link = QDir(linkDir).absoluteFilePath(QStringLiteral("merovane.mdb"));
    const QString uri = LinkUri(link);
    const std::vector<BoundParam> model = {{QStringLiteral("producer"), kModel}};
    const std::vector<BoundParam> empty = {{QStringLiteral("pattern"), QStringLiteral("%%")}};
    std::printf("== %d rows on the server, largest model %d rows (psql), %d models (psql); median of %d runs\n",
                PsqlRows(uri, QStringLiteral("SELECT 1 FROM items")), PsqlRows(uri, kPsqlOfModel),
                PsqlRows(uri, kPsqlModels), runs);
    std::unique_ptr<EngineConnection> open;
    Engine([&] {
        open = OpenDatabase(link);
        std::printf("    info: the engine: %d models, largest model %d rows, empty search %d rows\n",
                    open->Execute(test::ModelListQuery(), {})->RowCount(),
                    open->Execute(kItemsOfModelQuery, model)->RowCount(),
                    open->Execute(kItemsByHistoryQuery, empty)->RowCount());
        return 0.0;
    });
    Report("P1", "model list, new connection",
           MeasureInTurns(
               runs,
               [&] { return Engine([&] { return Ms([&] { OpenDatabase(link)->Execute(test::ModelListQuery(), {}); }); }); },
               [&] { return Psql(uri, kPsqlModels); }),
           "ms", "psql", 1.2);
    Report("P2", "browse of the largest model",
           MeasureInTurns(
               runs, [&] { return Engine([&] { return Ms([&] { open->Execute(kItemsOfModelQuery, model); }); }); },
               [&] { return Psql(uri, kPsqlOfModel); }),
           "ms", "psql", 1.2);
    Report("P3", "search with an empty text",
           MeasureInTurns(
               runs, [&] { return Engine([&] { return Ms([&] { open->Execute(kItemsByHistoryQuery, empty); }); }); },
               [&] { return Psql(uri, kPsqlByHistory); }),
           "ms", "psql", 1.2);
    const QString linkMemory = OutputOfProgramBeside("memory_bench", {linkDir}),
                  fileMemory = OutputOfProgramBeside("memory_bench", {sqliteDir});
    Report("P4", "memory after the empty search", {FigureAfter(linkMemory, "peak \\+"), FigureAfter(fileMemory, "values")},
           "MB", "values", 1.3);
    // Posts on rows of the largest model, each with a text no row has held; the reference on
    // other rows of it, so that neither finds its row in the other's cache state.
    PreparedUpdate prepared(uri);
    int turn = 0, referenceTurn = 0;
    std::unique_ptr<Snapshot> rows;
    int comment = -1, id = -1;
    Engine([&] {
        rows = open->Execute(kItemsOfModelQuery, model);
        for (int c = 0; c < rows->ColumnCount(); ++c) {
            if (rows->Columns()[size_t(c)].name == u"comment") comment = c;
            if (rows->Columns()[size_t(c)].name == u"id") id = c;
        }
        return 0.0;
    });
    Report("P5", "post of one comment",
           MeasureInTurns(
               runs,
               [&] {
                   return Engine([&] {
                       const QString text = QStringLiteral("post %1 %2").arg(QCoreApplication::applicationPid()).arg(++turn);
                       return Ms([&] { open->UpdateRow(*rows, 2 * turn, {{comment, text}}); });
                   });
               },
               [&] {
                   ++referenceTurn;
                   const QByteArray text = "update " + QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                                           QByteArray::number(referenceTurn);
                   const int row = 2 * referenceTurn + 1;
                   const qint64 key = rows && id >= 0 ? rows->Value(row, id).toLongLong() : row;
                   const double ms = prepared.Run(text, key);
                   return prepared.Ok() ? ms : -1;
               }),
           "ms", "libpq", 2.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pg_bench SQLITE_DIR LINK_DIR [RUNS]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    InitializeEngines();
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    try {
        Run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pg_bench: %s\n", e.what());
        return 1;
    }
    FinalizeEngines();
    return 0;
}
