// libFuzzer target: any bytes given to the Jet reader and the Jet engine either read or raise
// tv::Exception.
//
// The input is taken as a whole database file. Every table it lists, system tables included,
// is read to the end with every cell decoded; then the register's three queries run through
// the engine over the same bytes (an anonymous in-memory file, named by its /proc path).
#include "data/jet/format/JetDatabase.h"
#include "data/jet/sql/JetEngine.h"

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        tv::JetDatabase db(QStringLiteral("fuzz.mdb"), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        for (const QString& name : db.TableNames()) ReadAll(db, name);
        ReadAll(db, QStringLiteral("MSysObjects"));
    } catch (const tv::Exception&) {}
    RunQueries(data, size);
    return 0;
}
