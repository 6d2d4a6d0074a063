// libFuzzer target: any bytes given to the Jet reader either read or raise tv::Exception.
//
// The input is taken as a whole database file; every table it lists, system tables included,
// is read to the end with every cell decoded.
#include "data/jet/JetDatabase.h"

#include <cstddef>
#include <cstdint>

namespace {

void ReadAll(const tv::JetDatabase& db, const QString& table) {
    tv::JetTableDef def = db.Table(table);
    db.ReadRows(def, [](const std::vector<tv::JetCell>&) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        tv::JetDatabase db(QStringLiteral("fuzz.mdb"), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        for (const QString& name : db.TableNames())
            ReadAll(db, name);
        ReadAll(db, QStringLiteral("MSysObjects"));
    } catch (const tv::Exception&) {
    }
    return 0;
}
