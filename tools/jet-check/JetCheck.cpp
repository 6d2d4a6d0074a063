#include "JetCheck.h"

#include "LongValueRows.h"
#include "JetCheckPageUse.h"

#include "data/jet/format/JetCatalog.h"
#include "data/jet/index/JetIndexDef.h"
#include "data/jet/index/JetIndexKey.h"
#include "data/jet/index/JetIndexPage.h"
#include "data/jet/format/JetPage.h"
#include "data/jet/format/JetUsageMap.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace tv {

namespace {

constexpr uint32_t kFreeMapPage = 1;
constexpr uint32_t kLongValueOwner = 0x4C41564C;  // "LVAL"
constexpr size_t kNextDefinitionPage = 4;
constexpr int kMaxDepth = 32;
constexpr int kMaxProblemsPerIndex = 20;

QString Row(uint32_t pointer) { return QStringLiteral("row %1:%2").arg(pointer >> 8).arg(pointer & 0xFF); }

// What one pass over a table's rows found for one row in one of its indexes.
struct RowKey {
    uint32_t row = 0;
    uint32_t keyAt = 0, keyLength = 0;  // the key's place in its RowKeys' bytes
    bool refused = false;               // the encoder cannot encode the key: only the entry's presence is checked
    bool nullPart = false;              // a key column is null
};

// The rows' keys in one index; their bytes one after another in one string, not one
// allocation each.
struct RowKeys {
    std::vector<RowKey> rows;
    std::string bytes;
    QByteArrayView Key(const RowKey& r) const { return QByteArrayView(bytes.data() + r.keyAt, qsizetype(r.keyLength)); }
};

// An index tree as read from its root.
struct Tree {
    QString what;
    uint32_t table = 0;
    int leafDepth = -1;
    std::vector<uint32_t> leaves;
    std::vector<std::pair<uint32_t, uint32_t>> links;  // each leaf's previous and next page
    std::set<uint32_t> pages;
    // Leaf entries in tree order, their keys one after another in `keys` (not one allocation
    // each).
    struct Entry {
        uint32_t keyAt = 0, keyLength = 0, rowPointer = 0;
    };
    std::vector<Entry> entries;
    std::string keys;
    QByteArrayView Key(const Entry& e) const { return QByteArrayView(keys.data() + e.keyAt, qsizetype(e.keyLength)); }
};

class Checker {
public:
    explicit Checker(const JetFile& file) : file_(file) {}
    QStringList Run();

private:
    void Problem(const QString& line) { problems_.append(line); }
    // Records that `by` uses `page`; false (and a problem) when the page is used already.
    bool Claim(uint32_t page, const QString& by);
    void CheckTable(const JetCatalogEntry& entry);
    void ClaimDefinition(const JetCatalogEntry& entry);
    void CheckPages(const QString& name, const JetTableDef& def);
    void CheckRows(const QString& name, bool system, const JetTableDef& def, const std::vector<JetIndexDef>& indexes,
                   std::vector<RowKeys>& keys);
    void CheckIndex(const QString& name, const JetTableDef& def, const JetIndexDef& index, RowKeys& rows);
    std::optional<JetIndexEntry> Subtree(uint32_t number, int depth, Tree& tree);
    void CheckLeafChain(const QString& what, const Tree& tree);
    void CheckIndexMap(const QString& what, const JetIndexDef& index, const Tree& tree);
    void CheckEntries(const QString& what, const JetIndexDef& index, const Tree& tree, RowKeys& keys);
    void CheckFreeMap();
    void ScanDataPages();

    const JetFile& file_;
    QStringList problems_;
    std::unordered_map<uint32_t, QString> claims_;
    std::unordered_map<uint32_t, std::vector<uint32_t>> pagesWithRows_;  // by owning definition
    std::vector<uint32_t> freePages_;                                     // ascending
    std::set<uint32_t> checkedTables_;  // definitions whose pages and indexes were all looked at
};

bool Checker::Claim(uint32_t page, const QString& by) {
    auto [it, fresh] = claims_.emplace(page, by);
    if (!fresh && it->second != by)
        Problem(QStringLiteral("page %1 is used by both %2 and %3").arg(page).arg(it->second, by));
    else if (!fresh) Problem(QStringLiteral("%1 uses page %2 twice").arg(by).arg(page));
    return fresh;
}

// The data pages (not long-value pages) that hold at least one live row, by their owner.
void Checker::ScanDataPages() {
    for (uint32_t n = 0; n < file_.PageCount(); ++n) {
        JetBytes page = file_.Page(n);
        if (page.U8(0) != jetpage::kDataPage || page.U32(jetpage::kOwner) == kLongValueOwner || n == kFreeMapPage) continue;
        try {
            int count = JetRowCount(page);
            for (int i = 0; i < count; ++i) {
                if (!(page.U16(jetpage::kSlots + size_t(i) * 2) & jetpage::kDeletedFlag)) {
                    pagesWithRows_[page.U32(jetpage::kOwner)].push_back(n);
                    break;
                }
            }
        } catch (const EJetError& e) {
            Problem(QStringLiteral("page %1: %2").arg(n).arg(e.Message()));
        }
    }
}

void Checker::ClaimDefinition(const JetCatalogEntry& entry) {
    std::set<uint32_t> seen;
    for (uint32_t page = entry.page; page != 0 && seen.insert(page).second;) {
        Claim(page, QStringLiteral("the definition of %1").arg(entry.name));
        if (page >= file_.PageCount()) return;
        page = file_.Page(page).U32(kNextDefinitionPage);
    }
}

void Checker::CheckPages(const QString& name, const JetTableDef& def) {
    std::vector<uint32_t> marked;
    try {
        marked = JetReadUsageMap(file_, def.usageMap);
    } catch (const EJetError& e) {
        Problem(QStringLiteral("%1: usage map: %2").arg(name, e.Message()));
        return;
    }
    std::set<uint32_t> inMap(marked.begin(), marked.end());
    for (uint32_t page : marked) {
        JetBytes bytes = file_.Page(page);
        if (bytes.U8(0) != jetpage::kDataPage || bytes.U32(jetpage::kOwner) != def.page)
            Problem(
                QStringLiteral("%1: the usage map marks page %2, which is not a data page of the table").arg(name).arg(page));
        else Claim(page, QStringLiteral("the rows of %1").arg(name));
    }
    for (uint32_t page : pagesWithRows_[def.page]) {
        if (!inMap.count(page))
            Problem(
                QStringLiteral("%1: page %2 holds rows of the table but the usage map does not mark it").arg(name).arg(page));
    }
}

// One pass over the rows: each decoded whole (long values included), counted, and its key in
// every index computed.
void Checker::CheckRows(const QString& name, bool system, const JetTableDef& def, const std::vector<JetIndexDef>& indexes,
                        std::vector<RowKeys>& keys) {
    JetRowDecoder decoder(file_, def);
    std::vector<JetCell> cells;
    uint64_t rows = 0;
    int damaged = 0;
    keys.assign(indexes.size(), {});
    for (RowKeys& k : keys) k.rows.reserve(def.rowCount);
    try {
        JetScanRowsAt(file_, def, [&](uint32_t pointer, JetBytes bytes) {
            ++rows;
            try {
                decoder.Decode(bytes, cells);
            } catch (const EJetError& e) {
                if (++damaged <= kMaxProblemsPerIndex)
                    Problem(QStringLiteral("%1: %2: %3").arg(name, Row(pointer), e.Message()));
                return;
            }
            for (size_t i = 0; i < indexes.size(); ++i) {
                if (!JetHasIndexEntry(def, indexes[i], cells)) continue;
                RowKey k;
                k.row = pointer;
                for (const JetIndexColumn& c : indexes[i].columns)
                    k.nullPart = k.nullPart || cells[size_t(JetColumnIndex(def, c.columnNumber))].null;
                std::string& keyBytes = keys[i].bytes;
                k.keyAt = uint32_t(keyBytes.size());
                try {
                    JetAppendIndexKey(keyBytes, def, indexes[i], cells);
                } catch (const EJetError&) {
                    k.refused = true;
                }
                k.keyLength = uint32_t(keyBytes.size() - k.keyAt);
                keys[i].rows.push_back(k);
            }
        });
    } catch (const EJetError& e) {
        Problem(QStringLiteral("%1: rows: %2").arg(name, e.Message()));
        return;
    }
    // Access does not keep the row counts of its own system tables exact (a file it wrote counts
    // 78 rows of MSysACEs on pages that hold 81), so only user tables' counts are compared.
    if (!system && rows != def.rowCount)
        Problem(
            QStringLiteral("%1: the definition counts %2 rows, the pages hold %3").arg(name).arg(def.rowCount).arg(rows));
}

std::optional<JetIndexEntry> Checker::Subtree(uint32_t number, int depth, Tree& tree) {
    if (depth > kMaxDepth) JetDamaged("the index tree is deeper than a sound one can be");
    // A page used already is not read again: a tree that loops ends here.
    if (!Claim(number, tree.what)) return std::nullopt;
    tree.pages.insert(number);
    JetBytes bytes = file_.Page(number);
    JetIndexPage page = JetReadIndexPageHeader(bytes);
    size_t firstEntry = tree.entries.size();
    if (page.leaf) {
        JetForEachIndexEntry(bytes, [&](QByteArrayView key, uint32_t rowPointer, uint32_t) {
            tree.entries.push_back({uint32_t(tree.keys.size()), uint32_t(key.size()), rowPointer});
            tree.keys.append(key.data(), size_t(key.size()));
        });
    } else {
        page = JetReadIndexPage(bytes);
    }
    if (page.owner != tree.table) Problem(QStringLiteral("%1: page %2 belongs to another table").arg(tree.what).arg(number));
    if (page.leaf) {
        if (tree.leafDepth >= 0 && tree.leafDepth != depth)
            Problem(QStringLiteral("%1: leaf page %2 is not as deep as the first leaf").arg(tree.what).arg(number));
        tree.leafDepth = std::max(tree.leafDepth, depth);
        tree.leaves.push_back(number);
        tree.links.push_back({page.prev, page.next});
        if (tree.entries.size() == firstEntry) return std::nullopt;
        const Tree::Entry& last = tree.entries.back();
        return JetIndexEntry{tree.Key(last).toByteArray(), last.rowPointer, 0};
    }
    std::optional<JetIndexEntry> greatest;
    for (const JetIndexEntry& e : page.entries) {
        greatest = Subtree(e.child, depth + 1, tree);
        if (!greatest || greatest->key != e.key || greatest->rowPointer != e.rowPointer)
            Problem(QStringLiteral("%1: an entry of page %2 is not the greatest entry under page %3")
                        .arg(tree.what)
                        .arg(number)
                        .arg(e.child));
    }
    if (page.tail != 0) {
        std::optional<JetIndexEntry> tail = Subtree(page.tail, depth + 1, tree);
        if (tail) greatest = tail;
    }
    return greatest;
}

void Checker::CheckLeafChain(const QString& what, const Tree& tree) {
    for (size_t i = 0; i < tree.leaves.size(); ++i) {
        auto [hasPrev, hasNext] = tree.links[i];
        uint32_t prev = i == 0 ? 0 : tree.leaves[i - 1], next = i + 1 == tree.leaves.size() ? 0 : tree.leaves[i + 1];
        if (hasPrev != prev || hasNext != next) {
            Problem(QStringLiteral("%1: leaf page %2 links to %3 and %4, not to %5 and %6")
                        .arg(what)
                        .arg(tree.leaves[i])
                        .arg(hasPrev)
                        .arg(hasNext)
                        .arg(prev)
                        .arg(next));
            return;
        }
    }
}

// The order of two keys: bytes unsigned, a shorter key first.
int KeyOrder(QByteArrayView a, QByteArrayView b) {
    size_t n = size_t(std::min(a.size(), b.size()));
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// (row pointer, place) of every entry, in the order of row pointers and then places: a radix
// sort of 16 bits at a time, stable, so equal pointers keep the order of their places.
std::vector<std::pair<uint32_t, uint32_t>> EntriesByRow(const std::vector<Tree::Entry>& entries) {
    std::vector<std::pair<uint32_t, uint32_t>> out(entries.size()), spare(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) out[i] = {entries[i].rowPointer, uint32_t(i)};
    for (int shift = 0; shift < 32; shift += 16) {
        std::vector<uint32_t> starts(0x10001, 0);
        for (const auto& p : out) ++starts[((p.first >> shift) & 0xFFFF) + 1];
        for (size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
        for (const auto& p : out) spare[starts[(p.first >> shift) & 0xFFFF]++] = p;
        out.swap(spare);
    }
    return out;
}

void Checker::CheckEntries(const QString& what, const JetIndexDef& index, const Tree& tree, RowKeys& keys) {
    std::vector<RowKey>& rows = keys.rows;
    int problems = 0;
    auto report = [&](const QString& line) {
        if (++problems <= kMaxProblemsPerIndex) Problem(what + ": " + line);
    };
    const std::vector<Tree::Entry>& e = tree.entries;
    // Keys of nothing but 00 and FF bytes (null parts) may repeat in a unique index.
    auto allNull = [](QByteArrayView key) {
        return std::all_of(key.begin(), key.end(), [](char c) { return c == char(0) || c == char(0xFF); });
    };
    for (size_t i = 1; i < e.size(); ++i) {
        QByteArrayView before = tree.Key(e[i - 1]), key = tree.Key(e[i]);
        int order = KeyOrder(before, key);
        if (order > 0 || (order == 0 && e[i - 1].rowPointer >= e[i].rowPointer))
            report(QStringLiteral("the entry of %1 is out of order").arg(Row(e[i].rowPointer)));
        if (index.unique && order == 0 && !allNull(key))
            report(QStringLiteral("the unique key of %1 is also the key of %2")
                       .arg(Row(e[i].rowPointer), Row(e[i - 1].rowPointer)));
    }
    // The entries by row pointer, walked beside the rows by row pointer.
    std::vector<std::pair<uint32_t, uint32_t>> byRow = EntriesByRow(e);  // row pointer, entry
    // The rows come in stored order, which is their pointers' order in a sound file.
    auto earlier = [](const RowKey& a, const RowKey& b) { return a.row < b.row; };
    if (!std::is_sorted(rows.begin(), rows.end(), earlier)) std::sort(rows.begin(), rows.end(), earlier);
    size_t at = 0;
    for (size_t n = 0; n < rows.size(); ++n) {
        const RowKey& r = rows[n];
        // The entries' keys are met in the order of their rows, not of their places: their
        // bytes are fetched ahead.
        if (at + 16 < byRow.size()) __builtin_prefetch(&e[byRow[at + 16].second]);
        if (at + 8 < byRow.size()) __builtin_prefetch(tree.keys.data() + e[byRow[at + 8].second].keyAt);
        if ((index.required || index.primary) && r.nullPart)
            report(QStringLiteral("%1 has a null key column").arg(Row(r.row)));
        for (; at < byRow.size() && byRow[at].first < r.row; ++at)
            report(
                QStringLiteral("an entry names %1, which is not a row of the table with an entry").arg(Row(byRow[at].first)));
        if (at == byRow.size() || byRow[at].first != r.row) {
            report(QStringLiteral("%1 has no entry").arg(Row(r.row)));
            continue;
        }
        QByteArrayView stored = tree.Key(e[byRow[at].second]);
        if (!r.refused && stored != keys.Key(r))
            report(QStringLiteral("the entry of %1 has the key %2, not %3")
                       .arg(Row(r.row), QString::fromLatin1(stored.toByteArray().toHex()),
                            QString::fromLatin1(keys.Key(r).toByteArray().toHex())));
        for (++at; at < byRow.size() && byRow[at].first == r.row; ++at)
            report(QStringLiteral("%1 has more than one entry").arg(Row(r.row)));
    }
    for (; at < byRow.size(); ++at)
        report(QStringLiteral("an entry names %1, which is not a row of the table with an entry").arg(Row(byRow[at].first)));
    if (problems > kMaxProblemsPerIndex)
        Problem(QStringLiteral("%1: %2 more problems").arg(what).arg(problems - kMaxProblemsPerIndex));
}

// The index's usage map marks exactly the pages of its tree.
void Checker::CheckIndexMap(const QString& what, const JetIndexDef& index, const Tree& tree) {
    std::vector<uint32_t> marked = JetReadUsageMap(file_, index.usageMap);
    std::set<uint32_t> inMap(marked.begin(), marked.end());
    for (uint32_t page : tree.pages) {
        if (!inMap.count(page))
            Problem(QStringLiteral("%1: the usage map does not mark page %2 of the index").arg(what).arg(page));
    }
    for (uint32_t page : inMap) {
        if (!tree.pages.count(page))
            Problem(QStringLiteral("%1: the usage map marks page %2, which is not a page of the index").arg(what).arg(page));
    }
}

void Checker::CheckIndex(const QString& name, const JetTableDef& def, const JetIndexDef& index, RowKeys& rows) {
    Tree tree;
    tree.what = QStringLiteral("%1: index %2").arg(name, index.name);
    tree.table = def.page;
    tree.entries.reserve(rows.rows.size());
    tree.keys.reserve(rows.bytes.size());  // a sound tree holds the rows' keys
    try {
        Subtree(index.firstPage, 0, tree);
        CheckLeafChain(tree.what, tree);
        CheckIndexMap(tree.what, index, tree);
    } catch (const EJetError& e) {
        Problem(QStringLiteral("%1: %2").arg(tree.what, e.Message()));
        return;
    }
    CheckEntries(tree.what, index, tree, rows);
}

void Checker::CheckTable(const JetCatalogEntry& entry) {
    ClaimDefinition(entry);
    JetTableDef def;
    std::vector<JetIndexDef> indexes;
    try {
        def = JetReadTableDef(file_, entry.page);
        std::vector<JetIndexDef> logical = JetReadIndexes(file_, def);
        // Logical indexes that share a tree are checked once.
        std::set<int> real;
        for (const JetIndexDef& i : logical) {
            if (real.insert(i.realNumber).second) indexes.push_back(i);
        }
    } catch (const EJetError& e) {
        // Access's own storage table has column types the reader does not read; only damage
        // counts as a problem there.
        if (entry.system && !e.Message().startsWith(QLatin1String("damaged file"))) return;
        Problem(QStringLiteral("%1: %2").arg(entry.name, e.Message()));
        return;
    }
    checkedTables_.insert(entry.page);
    CheckPages(entry.name, def);
    std::vector<RowKeys> keys;
    CheckRows(entry.name, entry.system, def, indexes, keys);
    for (size_t i = 0; i < indexes.size() && i < keys.size(); ++i) CheckIndex(entry.name, def, indexes[i], keys[i]);
}

// The map of free pages (page 1, row 0) marks none of the pages in use.
void Checker::CheckFreeMap() {
    try {
        freePages_ = JetReadFreePages(file_);
    } catch (const EJetError& e) {
        Problem(QStringLiteral("the map of free pages: %1").arg(e.Message()));
        return;
    }
    for (const auto& [page, by] : claims_) {
        if (std::binary_search(freePages_.begin(), freePages_.end(), page))
            Problem(QStringLiteral("page %1 is used by %2 but the map of free pages marks it free").arg(page).arg(by));
    }
}

QStringList Checker::Run() {
    std::vector<JetCatalogEntry> tables;
    try {
        tables = JetReadCatalog(file_);
    } catch (const EJetError& e) {
        return {QStringLiteral("the catalog: %1").arg(e.Message())};
    }
    ScanDataPages();
    for (const JetCatalogEntry& t : tables) CheckTable(t);
    CheckFreeMap();
    problems_.append(JetCheckLongValueRows(file_));
    problems_.append(JetCheckLostPages(file_, claims_, freePages_, checkedTables_));
    return problems_;
}

}  // namespace

QStringList JetCheckFile(const JetFile& file) { return Checker(file).Run(); }

}  // namespace tv
