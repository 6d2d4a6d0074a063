// Jet write benchmark: posting one changed row on a Jet 4.0 register against the same post on
// an SQLite register holding the same rows, at 100,000 rows (jet4-large.mdb) and at 1,000;
// and inserting 1,000 rows one by one on both engines, into items (with its key and producer
// index) and into a table without indexes.
//
//   jet_write_bench [FILE [POSTS]]   (FILE defaults to the build's jet4-large.mdb, POSTS to 41)
//
// Every figure is the median of POSTS single posts (UpdateRow of `state` to a text the row has
// not held, so every post writes), each timed on its own, after one untimed post. The
// 1,000-row Jet register is made from the first 1,000 rows with ../shared/tools/jet-verify's
// import (an independent Jet writer) when it is at hand. Bounds: Jet post at 100,000 rows
// <= 2 x SQLite's; a post that changes the producer (an index key) <= 3 x SQLite's; Jet post
// at 100,000 rows <= 1.5 x at 1,000; 1,000 inserts <= 2 x SQLite's; 10,000 inserts in random
// key order (the producer index) <= 1.5 x per row of the first 1,000, each engine on its own.
#include "Median.h"
#include "data/engine/Engine.h"
#include "data/jet/format/JetDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <time.h>

using namespace tv;

namespace {

const QString kOfModel = QStringLiteral("select * from items where producer = :producer");
const QString kVerify = QStringLiteral("/work/shared/tools/jet-verify");

struct Row {
    QVariant producer, reg, serial, history, state, comment;
};

std::vector<Row> FirstRows(const QString& jet, int limit) {
    JetDatabase db(jet);
    JetTableDef def = db.Table(QStringLiteral("items"));
    std::vector<Row> rows;
    auto text = [](const JetCell& c) { return c.null ? QVariant() : QVariant(QString::fromUtf8(c.text)); };
    db.ReadRows(def, [&](const std::vector<JetCell>& c) {
        if (int(rows.size()) < limit)
            rows.push_back({text(c[1]), text(c[2]), text(c[3]), text(c[4]), text(c[5]), text(c[6])});
    });
    return rows;
}

// An SQLite register with the rows (the program's own register schema).
void MakeSqlite(const QString& path, const std::vector<Row>& rows) {
    QFile::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(
        db,
        "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, producer VARCHAR(50) COLLATE NOCASE, "
        "reg VARCHAR(20) COLLATE NOCASE, serial VARCHAR(30) COLLATE NOCASE, reg_history VARCHAR(255) COLLATE NOCASE, "
        "state VARCHAR(50) COLLATE NOCASE, comment TEXT COLLATE NOCASE, built DATE, seats INTEGER);"
        "CREATE INDEX producer ON items (producer); BEGIN",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO items (producer, reg, serial, reg_history, state, comment) VALUES (?,?,?,?,?,?)", -1,
                       &s, nullptr);
    for (const Row& r : rows) {
        int i = 1;
        for (const QVariant& v : {r.producer, r.reg, r.serial, r.history, r.state, r.comment}) {
            QByteArray u = v.toString().toUtf8();
            if (v.isValid()) sqlite3_bind_text(s, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            else sqlite3_bind_null(s, i);
            ++i;
        }
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A Jet register with the rows, written by the independent tool; false when it is not there.
bool MakeJet(const QString& path, const std::vector<Row>& rows) {
    if (!QFile::exists(kVerify)) return false;
    QString tsvPath = path + ".tsv";
    QFile tsv(tsvPath);
    tsv.open(QIODevice::WriteOnly);
    for (const Row& r : rows) {
        QStringList cells;
        for (const QVariant& v : {r.producer, r.reg, r.serial, r.history, r.state, r.comment})
            cells << (v.isValid() ? v.toString().replace(QStringLiteral("\r\n"), QStringLiteral("\\n"))
                                  : QStringLiteral("NULLX"));
        tsv.write(cells.join(u'\t').toUtf8() + '\n');
    }
    tsv.close();
    QFile::remove(path);
    QProcess import;
    import.setStandardOutputFile(QProcess::nullDevice());
    import.start(kVerify, {QStringLiteral("import"), tsvPath, path});
    return import.waitForFinished(300000) && import.exitCode() == 0;
}

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

int ColumnOf(const Snapshot& s, const char* name) {
    for (int i = 0; i < s.ColumnCount(); ++i)
        if (s.Columns()[size_t(i)].name == QLatin1String(name)) return i;
    return -1;
}

// The median of `posts` single posts of a changed `column` on rows of the largest model, in
// milliseconds; `cpu`, when given, gets the median of this process's CPU time per post. A
// changed producer moves the row's entry in the producer index (to a key of its own).
double PostTime(const QString& path, int posts, const char* column = "state", double* cpu = nullptr) {
    auto c = OpenDatabase(path, 30);
    auto s = c->Execute(kOfModel, {{QStringLiteral("producer"), QStringLiteral("Ан-2")}});
    int at = ColumnOf(*s, column);
    std::vector<double> times, cpus;
    for (int i = 0; i <= posts; ++i) {
        QElapsedTimer t;
        t.start();
        double start = CpuMs();
        c->UpdateRow(*s, i % s->RowCount(), {{at, QStringLiteral("bench %1").arg(i)}});
        if (i > 0) times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (i > 0) cpus.push_back(CpuMs() - start);
    }
    if (cpu) *cpu = Median(cpus);
    return Median(times);
}

// Milliseconds per row of a run of inserts: wall clock and this process's CPU time (user plus
// system; without the waits for the disk, which a busy machine makes noisy).
struct PerRow {
    double wall = 0, cpu = 0;
};

// Inserts `count` rows one by one into items, each with a producer in random key order (a
// model of the register's kind with a random suffix); returns the cost per row of the first
// `first` and of all of them.
std::pair<PerRow, PerRow> RandomInserts(const QString& path, int count, int first) {
    const QStringList models = {"Ан-2",  "ан-24",    "Ми-8Т",  "Ту-154М", "Як-52",
                                "Ил-14", "L-410UVP", "Yak-40", "Ка-26",   "Ёлка"};
    auto c = OpenDatabase(path, 30);
    auto s = c->Execute(kOfModel, {{QStringLiteral("producer"), QStringLiteral("none")}});
    int producer = ColumnOf(*s, "producer"), reg = ColumnOf(*s, "reg");
    std::mt19937 random(1);
    PerRow head;
    QElapsedTimer t;
    t.start();
    double cpu = CpuMs();
    for (int i = 0; i < count; ++i) {
        QString model = models[int(random() % models.size())] + QString::number(random() % 100000);
        c->InsertRow(*s, s->RowCount(), {{producer, model}, {reg, QStringLiteral("bench %1").arg(i)}});
        if (i + 1 == first) head = {double(t.nsecsElapsed()) / 1e6 / first, (CpuMs() - cpu) / first};
    }
    return {head, {double(t.nsecsElapsed()) / 1e6 / count, (CpuMs() - cpu) / count}};
}

void InsertLines(const char* engine, const std::pair<PerRow, PerRow>& r) {
    auto [head, all] = r;
    std::printf("%s, 10,000 random inserts: first 1,000 %.3f ms/row (CPU %.3f), all %.3f ms/row (CPU %.3f)\n", engine,
                head.wall, head.cpu, all.wall, all.cpu);
}

// The time of `count` inserts one by one through the snapshot of `sql`, each setting its
// columns `first` and `second`.
double InsertTime(const QString& path, const QString& sql, int count, const char* first = "a", const char* second = "b") {
    auto c = OpenDatabase(path, 30);
    auto s = c->Execute(sql, {{QStringLiteral("producer"), QStringLiteral("Ан-2")}});
    int a = -1, b = -1;
    for (int i = 0; i < s->ColumnCount(); ++i) {
        if (s->Columns()[size_t(i)].name == QLatin1String(first)) a = i;
        if (s->Columns()[size_t(i)].name == QLatin1String(second)) b = i;
    }
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i)
        c->InsertRow(*s, s->RowCount(), {{a, QStringLiteral("row %1").arg(i)}, {b, QStringLiteral("bench")}});
    return double(t.nsecsElapsed()) / 1e6;
}

void Line(const char* what, double ms, double base, double bound) {
    double ratio = ms / base;
    std::printf("%-44s %9.3f ms  ratio %5.2f  bound %.1f%s\n", what, ms, ratio, bound, ratio > bound ? "  MISSED" : "");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString fixtures = QCoreApplication::applicationDirPath() + "/../fixtures";
    const QString large = argc > 1 ? QString::fromLocal8Bit(argv[1]) : fixtures + "/jet4-large.mdb";
    const int posts = argc > 2 ? std::max(1, atoi(argv[2])) : 41;
    QTemporaryDir dir;
    try {
        const QString jetLarge = dir.path() + "/large.mdb", sqlLarge = dir.path() + "/large.sqlite";
        QFile::copy(large, jetLarge);
        QFile::setPermissions(jetLarge, QFile::ReadOwner | QFile::WriteOwner);
        std::vector<Row> rows = FirstRows(jetLarge, 1 << 30);
        MakeSqlite(sqlLarge, rows);
        std::printf("posting one changed row, median of %d posts; %zu rows; files in %s\n", posts, rows.size(),
                    qPrintable(dir.path()));
        double jet100k = PostTime(jetLarge, posts), sql100k = PostTime(sqlLarge, posts);
        Line("SQLite post, 100,000 rows", sql100k, sql100k, 1);
        Line("Jet post, 100,000 rows (against SQLite)", jet100k, sql100k, 2);
        double jetProducerCpu = 0, sqlProducerCpu = 0;
        double jetProducer = PostTime(jetLarge, posts, "producer", &jetProducerCpu);
        double sqlProducer = PostTime(sqlLarge, posts, "producer", &sqlProducerCpu);
        Line("SQLite post of a producer, 100,000 rows", sqlProducer, sqlProducer, 1);
        Line("Jet post of a producer (against SQLite)", jetProducer, sqlProducer, 3);
        Line("  the same in CPU time", jetProducerCpu, sqlProducerCpu, 3);
        double sqlItems = InsertTime(sqlLarge, kOfModel, 1000, "producer", "reg");
        double jetItems = InsertTime(jetLarge, kOfModel, 1000, "producer", "reg");
        Line("SQLite, 1,000 inserts into items", sqlItems, sqlItems, 1);
        Line("Jet, 1,000 inserts into items (against SQLite)", jetItems, sqlItems, 2);
        auto jetRandom = RandomInserts(jetLarge, 10000, 1000), sqlRandom = RandomInserts(sqlLarge, 10000, 1000);
        InsertLines("Jet", jetRandom);
        InsertLines("SQLite", sqlRandom);
        Line("Jet, all 10,000 per row (against the first 1,000)", jetRandom.second.wall, jetRandom.first.wall, 1.5);
        Line("  the same in CPU time", jetRandom.second.cpu, jetRandom.first.cpu, 1.5);
        rows.resize(std::min<size_t>(rows.size(), 1000));
        const QString jetSmall = dir.path() + "/small.mdb", sqlSmall = dir.path() + "/small.sqlite";
        MakeSqlite(sqlSmall, rows);
        double sql1k = PostTime(sqlSmall, posts);
        Line("SQLite post, 1,000 rows", sql1k, sql1k, 1);
        if (MakeJet(jetSmall, rows)) {
            double jet1k = PostTime(jetSmall, posts);
            Line("Jet post, 1,000 rows (against SQLite)", jet1k, sql1k, 2);
            Line("Jet post, 100,000 rows (against 1,000)", jet100k, jet1k, 1.5);
        } else {
            std::printf("(no 1,000-row Jet register: %s is not at hand)\n", qPrintable(kVerify));
        }
        // Inserts into a table without indexes: the writer's own cost.
        const QString jetPlain = dir.path() + "/plain.mdb", sqlPlain = dir.path() + "/plain.sqlite";
        QFile::copy(fixtures + "/access/delTestV2003.mdb", jetPlain);
        QFile::setPermissions(jetPlain, QFile::ReadOwner | QFile::WriteOwner);
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(sqlPlain).constData(), &db);
        sqlite3_exec(db, "CREATE TABLE \"Table\" (id INTEGER PRIMARY KEY, a VARCHAR(50), b VARCHAR(50))", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
        const QString all = QStringLiteral("SELECT * FROM \"Table\"");
        double sqlInserts = InsertTime(sqlPlain, all, 1000), jetInserts = InsertTime(jetPlain, all, 1000);
        Line("SQLite, 1,000 inserts one by one", sqlInserts, sqlInserts, 1);
        Line("Jet, 1,000 inserts one by one (against SQLite)", jetInserts, sqlInserts, 2);
    } catch (const Exception& e) {
        std::fprintf(stderr, "jet_write_bench: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
