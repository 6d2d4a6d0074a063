// Jet page reuse benchmark: how much a register grows when rows are deleted and as many
// inserted again. 100,000 rows are inserted into a copy of a small register (items, with its
// key and producer index; each row a comment memo of 0 to 1,500 Cyrillic characters, most of
// them on long-value pages), 50,000 of them deleted at random, and 50,000 inserted again. The
// file's size after the first inserts and at the end is printed; the growth is bounded by 5 %.
//
//   jet_reuse_bench [FILE [ROWS]]   (FILE defaults to the build's jet4-small.mdb, ROWS to 100,000)
//
// Rows go in transactions of 1,000, as an import would write them. The figures are sizes, the
// same on every run (the rows come from a fixed seed); the times are of this one run, wall
// clock, and only say what the run cost.
#include "data/jet/write/JetWriteTransaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>

using namespace tv;
using namespace std::chrono_literals;

namespace {

constexpr int kBatch = 1000;

JetCell Text(const QString& s) {
    JetCell c;
    c.null = false;
    c.text = s.toUtf8();
    return c;
}

// A row of the register's kind, its cells in the table's column order.
std::vector<JetCell> RegisterRow(const JetTableDef& def, int n, std::mt19937& random) {
    static const QStringList producers = {QStringLiteral("Ан-2"), QStringLiteral("Як-40"), QStringLiteral("Ту-134"),
                                          QStringLiteral("Ил-18"), QStringLiteral("Ми-8")};
    std::vector<JetCell> cells(def.columns.size());
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const QString name = def.columns[i].name;
        if (name == QLatin1String("producer")) cells[i] = Text(producers[int(random() % producers.size())]);
        else if (name == QLatin1String("reg")) cells[i] = Text(QStringLiteral("СССР-%1").arg(n % 100000, 5, 10, QChar(u'0')));
        else if (name == QLatin1String("serial")) cells[i] = Text(QStringLiteral("1G%1").arg(n));
        else if (name == QLatin1String("reg_history"))
            cells[i] = Text(QStringLiteral("СССР-%1, RA-%1").arg(n % 100000, 5, 10, QChar(u'0')));
        else if (name == QLatin1String("state")) cells[i] = Text(QStringLiteral("эксплуатируется"));
        else if (name == QLatin1String("comment"))
            cells[i] = Text(QString(int(random() % 1501), QChar(u'а' + int(random() % 32))));
        else if (name == QLatin1String("seats") || name == QLatin1String("built")) {  // a number, a date
            cells[i].null = false;
            cells[i].i = int64_t(random() % 200);
            cells[i].d = 25000 + double(random() % 10000);
        }
    }
    return cells;
}

// Inserts `count` rows numbered from `first`; appends their homes to `homes`.
void Insert(const QString& path, int first, int count, std::mt19937& random, std::vector<uint32_t>& homes) {
    for (int done = 0; done < count;) {
        JetWriteTransaction txn(path, 10s);
        JetTableWriter writer(txn, QStringLiteral("items"));
        for (int end = std::min(count, done + kBatch); done < end; ++done) {
            std::vector<JetCell> cells = RegisterRow(writer.Table(), first + done, random);
            homes.push_back(writer.Insert(cells));
        }
        txn.Commit();
    }
}

void Delete(const QString& path, const std::vector<uint32_t>& homes) {
    for (size_t done = 0; done < homes.size();) {
        JetWriteTransaction txn(path, 10s);
        JetTableWriter writer(txn, QStringLiteral("items"));
        for (size_t end = std::min(homes.size(), done + kBatch); done < end; ++done)
            writer.Delete(homes[done], *writer.Read(homes[done]));
        txn.Commit();
    }
}

double Mb(qint64 bytes) { return double(bytes) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-small.mdb");
    const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("merovane.mdb"));
    if (!QFile::copy(source, path) || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
        return 1;
    }
    try {
        std::mt19937 random(1);
        std::vector<uint32_t> homes;
        QElapsedTimer clock;
        clock.start();
        Insert(path, 1, rows, random, homes);
        const qint64 grown = QFileInfo(path).size();
        const double insertS = double(clock.restart()) / 1000;
        std::shuffle(homes.begin(), homes.end(), random);
        homes.resize(size_t(rows / 2));
        std::sort(homes.begin(), homes.end());
        Delete(path, homes);
        const qint64 afterDelete = QFileInfo(path).size();
        const double deleteS = double(clock.restart()) / 1000;
        std::vector<uint32_t> again;
        Insert(path, rows + 1, rows / 2, random, again);
        const qint64 end = QFileInfo(path).size();
        const double againS = double(clock.restart()) / 1000;
        const double growth = 100.0 * double(end - grown) / double(grown);
        std::printf("reuse: %d inserts %.1f MB (%.1f s), %d deletes %.1f MB (%.1f s), %d inserts %.1f MB (%.1f s)\n", rows,
                    Mb(grown), insertS, rows / 2, Mb(afterDelete), deleteS, rows / 2, Mb(end), againS);
        std::printf("R1 growth after delete and insert again: %.2f %%  bound 5.00  %s\n", growth,
                    growth <= 5.0 ? "met" : "MISSED");
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
