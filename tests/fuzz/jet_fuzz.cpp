// libFuzzer target: any bytes given to the Jet reader, the Jet engine and the Jet writer either
// work or raise tv::Exception; and a file jet-check finds sound stays sound after every change
// the writer commits.
//
// The input is taken as a whole database file. Every table it lists, system tables included,
// is read to the end with every cell decoded; then the register's three queries run through
// the engine over the same bytes (an anonymous in-memory file, named by its /proc path). Then
// the bytes are written to a file of their own and, in each of the first user tables, the
// writer changes its first row, inserts a changed copy of it and deletes its second row, each
// change a transaction of its own committed only when it was taken whole (as the program does).
// When jet-check's checks found the file sound before, a problem after a commit aborts.
#include "JetCheck.h"
#include "data/jet/format/JetDatabase.h"
#include "data/jet/index/JetIndexKey.h"
#include "data/jet/sql/JetEngine.h"
#include "data/jet/write/JetWriteTransaction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int kTablesChanged = 2;

void ReadAll(const tv::JetDatabase& db, const QString& table) {
    tv::JetTableDef def = db.Table(table);
    db.ReadRows(def, [](const std::vector<tv::JetCell>&) {});
}

// The bytes as a file no one else sees; -1 when one cannot be made.
int MemoryFile(const uint8_t* data, size_t size) {
    int fd = memfd_create("fuzz.mdb", MFD_CLOEXEC);
    if (fd < 0) return -1;
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += size_t(n);
    }
    return fd;
}

void RunQueries(const uint8_t* data, size_t size) {
    int fd = MemoryFile(data, size);
    if (fd < 0) return;
    try {
        auto engine = tv::OpenJetDatabase(QStringLiteral("/proc/self/fd/%1").arg(fd), 30);
        for (const char* sql :
             {"select  distinct(producer) from items ORDER BY producer", "select * from items where producer = :producer",
              "select * from items where reg_history like :pattern"})
            try {
                engine->Execute(QString::fromLatin1(sql), {{QString(), QStringLiteral("%Ан-2%")}});
            } catch (const tv::Exception&) {}
    } catch (const tv::Exception&) {}
    close(fd);
}

// The cells of `cells` changed so that a unique key of them is new: text gets a letter more,
// numbers one more.
std::vector<tv::JetCell> Changed(const tv::JetTableDef& def, std::vector<tv::JetCell> cells) {
    for (size_t i = 0; i < cells.size() && i < def.columns.size(); ++i) {
        tv::JetCell& c = cells[i];
        if (c.null) continue;
        switch (def.columns[i].type) {
        case tv::JetType::Text:
        case tv::JetType::Memo: c.text.append("ф"); break;
        case tv::JetType::Byte:
        case tv::JetType::Integer:
        case tv::JetType::Long: c.i += 1; break;
        case tv::JetType::Double:
        case tv::JetType::DateTime: c.d += 1; break;
        default: break;
        }
    }
    return cells;
}

// Runs `change` on table `table` in a transaction of its own, committed when it raised nothing.
template <class F>
void Change(const QString& path, const QString& table, F change) {
    try {
        tv::JetWriteTransaction txn(path, 100ms);
        tv::JetTableWriter writer(txn, table);
        change(writer);
        txn.Commit();
    } catch (const tv::Exception&) {}
}

// The home places of the first two live rows of `table` in the file at `path`.
std::vector<uint32_t> FirstRows(const QString& path, const QString& table) {
    tv::JetDatabase db(path);
    std::vector<uint32_t> homes;
    tv::JetScanRowsAt(db.File(), db.Table(table), [&](uint32_t pointer, tv::JetBytes) {
        if (homes.size() < 2) homes.push_back(pointer);
    });
    return homes;
}

void ChangeTable(const QString& path, const QString& table) {
    std::vector<uint32_t> homes = FirstRows(path, table);
    if (homes.empty()) return;
    Change(path, table, [&](tv::JetTableWriter& w) {
        if (auto row = w.Read(homes[0])) w.Update(homes[0], *row, Changed(w.Table(), *row));
    });
    Change(path, table, [&](tv::JetTableWriter& w) {
        if (auto row = w.Read(homes[0])) {
            std::vector<tv::JetCell> copy = Changed(w.Table(), *row);
            w.Insert(copy);
        }
    });
    if (homes.size() > 1)
        Change(path, table, [&](tv::JetTableWriter& w) {
            if (auto row = w.Read(homes[1])) w.Delete(homes[1], *row);
        });
}

// A directory for the files written, on a memory file system where there is one.
const QString& WorkDir() {
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/jet_fuzz-XXXXXX")
                                                                      : QDir::tempPath() + "/jet_fuzz-XXXXXX");
    static const QString path = dir.path();
    return path;
}

bool Sound(const QString& path) {
    try {
        return tv::JetCheckFile(tv::JetFile(path)).isEmpty();
    } catch (const tv::Exception&) {
        return false;
    }
}

void WriteAndCheck(const uint8_t* data, size_t size) {
    const QString path = WorkDir() + "/fuzz.mdb";
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            return;
    }
    const bool sound = Sound(path);
    QStringList tables;
    try {
        tables = tv::JetDatabase(path).TableNames();
    } catch (const tv::Exception&) {
        return;
    }
    for (int t = 0; t < tables.size() && t < kTablesChanged; ++t) {
        try {
            ChangeTable(path, tables[t]);
        } catch (const tv::Exception&) {}
        if (!sound) continue;
        QStringList problems;
        try {
            problems = tv::JetCheckFile(tv::JetFile(path));
        } catch (const tv::Exception& e) {
            problems.append(e.Message());
        }
        if (!problems.isEmpty()) {
            std::fprintf(stderr, "a sound file is no longer sound after changes to %s:\n%s\n", qPrintable(tables[t]),
                         qPrintable(problems.join(u'\n')));
            std::abort();
        }
    }
    QFile::remove(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        tv::JetDatabase db(QStringLiteral("fuzz.mdb"), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        for (const QString& name : db.TableNames()) ReadAll(db, name);
        ReadAll(db, QStringLiteral("MSysObjects"));
    } catch (const tv::Exception&) {}
    RunQueries(data, size);
    WriteAndCheck(data, size);
    return 0;
}
