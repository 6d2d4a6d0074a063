/*
 * Lists the database's tables by scanning the catalog like an ordinary Jet table. The four needed
 * columns are located by name in its definition, so a missing one raises EJetError before any row
 * is read; a decoder limited to them then fills one reused cell vector per row.
 */
#include "data/jet/format/JetCatalog.h"

#include "data/jet/format/JetRow.h"
#include "data/jet/format/JetTableScan.h"

namespace tv {

namespace {

constexpr uint32_t kCatalogPage = 2;
constexpr int64_t kTableType = 1;
constexpr int64_t kTypeMask = 0x7F;
constexpr int64_t kSystemFlags = 0x80000002LL;
constexpr int64_t kPageMask = 0x00FFFFFF;

int ColumnIndex(const JetTableDef& def, const char* name) {
    for (size_t i = 0; i < def.columns.size(); ++i) {
        if (def.columns[i].name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return int(i);
    }
    throw EJetError(QStringLiteral("damaged file: the catalog has no column %1").arg(QLatin1String(name)));
}

}  // namespace

std::vector<JetCatalogEntry> JetReadCatalog(const JetFile& file) {
    JetTableDef def = JetReadTableDef(file, kCatalogPage);
    int id = ColumnIndex(def, "Id"), name = ColumnIndex(def, "Name");
    int type = ColumnIndex(def, "Type"), flags = ColumnIndex(def, "Flags");
    JetRowDecoder decoder(file, def);
    // The catalog's other columns (properties, access rights) are not read at all.
    std::vector<bool> wanted(def.columns.size());
    for (int i : {id, name, type, flags}) wanted[size_t(i)] = true;
    decoder.DecodeOnly(std::move(wanted));
    std::vector<JetCell> cells;
    std::vector<JetCatalogEntry> tables;
    JetScanRows(file, def, decoder.Budget(), [&](JetBytes row) {
        decoder.Decode(row, cells);
        // A null Type, Id or Name skips the row without an error. Only Type's low seven bits
        // count, so 0x81 still passes as 1.
        if (cells[type].null || cells[id].null || cells[name].null || (cells[type].i & kTypeMask) != kTableType) return;
        JetCatalogEntry e;
        e.name = QString::fromUtf8(cells[name].text);
        // Drops the bits above the low 24: Id 0x0100002A gives page 0x2A.
        e.page = uint32_t(cells[id].i & kPageMask);
        // Either bit 31 or bit 1 is enough; null Flags count as not system.
        e.system = !cells[flags].null && (cells[flags].i & kSystemFlags) != 0;
        tables.push_back(std::move(e));
    });
    return tables;
}

}  // namespace tv
