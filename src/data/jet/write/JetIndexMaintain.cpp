#include "data/jet/write/JetIndexMaintain.h"

#include "data/jet/index/JetIndexKey.h"
#include "data/jet/index/JetIndexPage.h"
#include "data/jet/format/JetPage.h"
#include "data/jet/format/JetWriteBytes.h"
#include "data/jet/write/JetUsageMapWrite.h"

#include <algorithm>
#include <set>

namespace tv {

namespace {

// Jet's own messages for the two constraints an index holds.
const char* const kDuplicateKey =
    "The changes you requested to the table were not successful because they would create duplicate values "
    "in the index, primary key, or relationship. Change the data in the field or fields that contain duplicate "
    "data, remove the index, or redefine the index to permit duplicate entries and try again.";
const char* const kNullKey = "Index or primary key cannot contain a Null value.";

// The longest key taken: four entries of it fit on a page, so a full page always splits into
// parts that fit. Keys of the register's kind are a few dozen bytes.
// The longest key an entry may have: a quarter of a page's entry space, less its pointers.
qsizetype MaxKey(const JetFormat& format) { return qsizetype(format.IndexEntrySpace() / 4) - 8; }

constexpr int kMaxDepth = 32;

bool SameCell(const JetCell& a, const JetCell& b) {
    if (a.null || b.null) return a.null == b.null;
    return a.i == b.i && a.d == b.d && a.text == b.text && a.bytes == b.bytes;
}

const JetCell& KeyCell(const JetTableDef& table, const std::vector<JetCell>& row, int columnNumber) {
    int at = JetColumnIndex(table, columnNumber);
    if (at < 0 || size_t(at) >= row.size()) JetDamaged("an index names a column the row does not have");
    return row[size_t(at)];
}

bool AnyKeyCellNull(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>& row) {
    for (const JetIndexColumn& c : index.columns) {
        if (KeyCell(table, row, c.columnNumber).null) return true;
    }
    return false;
}

bool AllKeyCellsNull(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>& row) {
    for (const JetIndexColumn& c : index.columns) {
        if (!KeyCell(table, row, c.columnNumber).null) return false;
    }
    return true;
}

bool HasEntry(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>* row) {
    return row && JetHasIndexEntry(table, index, *row);
}

// What one change of a row does to one index (a B-tree, however many logical indexes use it).
struct KeyChange {
    const JetIndexDef* index = nullptr;
    bool remove = false, add = false;
    QByteArray oldKey, newKey;
};

QByteArray KeyOf(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>& row,
                 const QString& tableName) {
    try {
        return JetIndexKey(table, index, row);
    } catch (const EJetError& e) {
        throw EJetError(QStringLiteral("%1 (index %2 of %3)").arg(e.Message(), index.name, tableName));
    }
}

std::vector<KeyChange> Changes(const JetTableDef& table, const std::vector<JetIndexDef>& indexes,
                               const std::vector<JetCell>* before, const std::vector<JetCell>* after,
                               const QString& tableName) {
    std::vector<KeyChange> changes;
    std::set<int> seen;
    for (const JetIndexDef& index : indexes) {
        if (!seen.insert(index.realNumber).second || !JetIndexKeyChanges(table, index, before, after)) continue;
        KeyChange c;
        c.index = &index;
        c.remove = HasEntry(table, index, before);
        c.add = HasEntry(table, index, after);
        if (c.remove) c.oldKey = KeyOf(table, index, *before, tableName);
        if (c.add) c.newKey = KeyOf(table, index, *after, tableName);
        // A change the key does not see (case, trailing blanks, past the 255th character)
        // leaves the entry as it is.
        if (c.remove && c.add && c.oldKey == c.newKey) continue;
        changes.push_back(std::move(c));
    }
    return changes;
}

// One index's B-tree changed through the store: an entry added or removed, then every page on
// the way from the leaf up to the root settled (written, split when too full, removed when
// empty) and its parent's entry for it brought up to date.
class IndexTree {
public:
    IndexTree(JetPageStore& store, uint32_t owner, const JetIndexDef& index)
        : store_(store), format_(JetFormatOfPageSize(size_t(store.PageSize()))), owner_(owner), index_(index) {}
    // Adds the entry; true when no other entry has its key.
    bool Insert(const JetIndexEntry& e);
    void Remove(const JetIndexEntry& e);

private:
    // A page on the way down, and which of its children the way goes on to: an index in its
    // entries, or -1 for its tail.
    struct Level {
        uint32_t number = 0;
        JetIndexPage page;
        int slot = -1;
    };
    enum class Outcome { Kept, Removed, Split };

    JetIndexPage Read(uint32_t number) {
        QByteArray page = store_.ReadPage(number);
        return JetReadIndexPage(JetViewOf(page), format_);
    }
    void Write(uint32_t number, const JetIndexPage& page) { store_.WritePage(number, JetWriteIndexPage(page, format_)); }
    bool Fits(const JetIndexPage& page) const { return JetIndexPageFits(page, format_); }
    std::vector<Level> Descend(const JetIndexEntry& e);
    void Settle(std::vector<Level>& path);
    Outcome SettleOne(Level& here, bool root, std::vector<uint32_t>& lefts);
    std::vector<uint32_t> SplitUntilFits(Level& here);
    uint32_t SplitOff(Level& here);
    void NestRoot(Level& root);
    void Unlink(const Level& here);
    void UpdateParent(Level& parent, const Level& child, Outcome outcome, const std::vector<uint32_t>& lefts);
    void Normalize(JetIndexPage& node);
    JetIndexEntry Greatest(uint32_t number, int depth = 0);
    JetIndexEntry Greatest(const JetIndexPage& page);
    bool NeighbourHasKey(uint32_t number, bool last, const QByteArray& key);
    uint32_t NewPage();

    JetPageStore& store_;
    const JetFormat& format_;  // the layout of the store's pages
    uint32_t owner_;
    const JetIndexDef& index_;
};

bool Less(const JetIndexEntry& a, const JetIndexEntry& b) {
    return JetIndexEntry::Compare(a.key, a.rowPointer, b.key, b.rowPointer) < 0;
}

std::vector<IndexTree::Level> IndexTree::Descend(const JetIndexEntry& e) {
    std::vector<Level> path;
    for (uint32_t number = index_.firstPage;;) {
        if (path.size() > size_t(kMaxDepth)) JetDamaged("an index tree is deeper than a sound one can be");
        Level level{number, Read(number), -1};
        if (level.page.owner != owner_) JetDamaged("an index page belongs to another table");
        std::vector<JetIndexEntry>& entries = level.page.entries;
        if (!level.page.leaf && entries.empty() && level.page.tail == 0) {
            if (!path.empty()) JetDamaged("an intermediate index page has no children");
            level.page.leaf = true;  // a root left without children: an empty leaf again
        }
        if (level.page.leaf) {
            path.push_back(std::move(level));
            return path;
        }
        auto it = std::find_if(entries.begin(), entries.end(), [&](const JetIndexEntry& x) { return !Less(x, e); });
        if (it != entries.end()) level.slot = int(it - entries.begin());
        else level.slot = level.page.tail != 0 ? -1 : int(entries.size()) - 1;
        number = level.slot < 0 ? level.page.tail : entries[size_t(level.slot)].child;
        path.push_back(std::move(level));
    }
}

bool IndexTree::Insert(const JetIndexEntry& e) {
    std::vector<Level> path = Descend(e);
    JetIndexPage& leaf = path.back().page;
    std::vector<JetIndexEntry>& entries = leaf.entries;
    auto it = std::lower_bound(entries.begin(), entries.end(), e, Less);
    if (it != entries.end() && !Less(e, *it)) JetDamaged("an index already has an entry for the row");
    // Equal keys stand together: the entries beside the new one tell whether its key is new.
    bool shared = (it != entries.begin() && std::prev(it)->key == e.key) || (it != entries.end() && it->key == e.key);
    if (!shared && it == entries.begin() && leaf.prev != 0) shared = NeighbourHasKey(leaf.prev, true, e.key);
    if (!shared && it == entries.end() && leaf.next != 0) shared = NeighbourHasKey(leaf.next, false, e.key);
    entries.insert(it, JetIndexEntry{e.key, e.rowPointer, 0});
    Settle(path);
    return !shared;
}

// Whether the last (or first) entry of leaf `number` has the key `key`.
bool IndexTree::NeighbourHasKey(uint32_t number, bool last, const QByteArray& key) {
    JetIndexPage page = Read(number);
    if (!page.leaf || page.entries.empty()) JetDamaged("an index leaf links to a page that is not a leaf with entries");
    return (last ? page.entries.back() : page.entries.front()).key == key;
}

void IndexTree::Remove(const JetIndexEntry& e) {
    std::vector<Level> path = Descend(e);
    std::vector<JetIndexEntry>& entries = path.back().page.entries;
    auto it = std::lower_bound(entries.begin(), entries.end(), e, Less);
    if (it == entries.end() || Less(e, *it)) JetDamaged("an index has no entry for the row being changed");
    entries.erase(it);
    Settle(path);
}

void IndexTree::Settle(std::vector<Level>& path) {
    for (size_t level = path.size(); level-- > 0;) {
        std::vector<uint32_t> lefts;
        Outcome outcome = SettleOne(path[level], level == 0, lefts);
        if (level > 0) UpdateParent(path[level - 1], path[level], outcome, lefts);
    }
}

IndexTree::Outcome IndexTree::SettleOne(Level& here, bool root, std::vector<uint32_t>& lefts) {
    JetIndexPage& page = here.page;
    if (!root && page.entries.empty() && (page.leaf || page.tail == 0)) {
        Unlink(here);
        store_.FreePage(here.number);
        JetMapSet(store_, index_.usageMap, here.number, false);
        return Outcome::Removed;
    }
    if (root && !page.leaf && page.entries.empty() && page.tail == 0)
        page.leaf = true;  // the last entry is gone: the root is an empty leaf, as in a new table
    if (Fits(page)) {
        Write(here.number, page);
        return Outcome::Kept;
    }
    if (root) {
        NestRoot(here);
        return Outcome::Kept;
    }
    lefts = SplitUntilFits(here);
    Write(here.number, page);
    return Outcome::Split;
}

uint32_t IndexTree::NewPage() {
    uint32_t number = store_.AllocatePage();
    JetMapSet(store_, index_.usageMap, number, true);
    return number;
}

// How many of the first entries go to a new page: half of them by bytes when both parts then
// fit, else as many as fit (the rest is split again). A page of equal keys holds many more
// entries than one of different keys, as their shared prefix is stored once: one new entry can
// make a page need several.
size_t CutPoint(const std::vector<JetIndexEntry>& entries, bool leaf, size_t space) {
    auto fits = [&](size_t from, size_t count) { return JetIndexEntriesUsed(entries.data() + from, count, leaf) <= space; };
    size_t n = entries.size(), total = 0, half = 0, mid = 0;
    for (const JetIndexEntry& e : entries) total += size_t(e.key.size());
    while (mid + 1 < n && half * 2 < total) half += size_t(entries[mid++].key.size());
    mid = std::max<size_t>(mid, 1);
    if (fits(0, mid) && fits(mid, n - mid)) return mid;
    size_t lo = 1, hi = n - 1;  // the size grows with the count of entries
    while (lo < hi) {
        size_t m = (lo + hi + 1) / 2;
        if (fits(0, m)) lo = m;
        else hi = m - 1;
    }
    return lo;
}

std::vector<uint32_t> IndexTree::SplitUntilFits(Level& here) {
    std::vector<uint32_t> lefts;
    while (!Fits(here.page)) {
        if (here.page.entries.size() < 2)
            throw EJetError(QStringLiteral("an entry of index %1 does not fit on a page").arg(index_.name));
        lefts.push_back(SplitOff(here));
    }
    return lefts;
}

// Moves the first entries of a page too full for them to a new page before it on its level,
// and writes the new page; the page itself is written by the caller once it fits.
uint32_t IndexTree::SplitOff(Level& here) {
    std::vector<JetIndexEntry>& entries = here.page.entries;
    size_t cut = CutPoint(entries, here.page.leaf, format_.IndexEntrySpace());
    Level left{NewPage(), JetIndexPage{}, -1};
    left.page.leaf = here.page.leaf;
    left.page.owner = owner_;
    left.page.entries.assign(entries.begin(), entries.begin() + qsizetype(cut));
    entries.erase(entries.begin(), entries.begin() + qsizetype(cut));
    left.page.prev = here.page.prev;
    left.page.next = here.number;
    here.page.prev = left.number;
    if (!left.page.leaf) Normalize(left.page);
    if (left.page.prev != 0) {
        JetIndexPage before = Read(left.page.prev);
        before.next = left.number;
        Write(left.page.prev, before);
    }
    Write(left.number, left.page);
    return left.number;
}

// The root keeps its page: its entries move to a new child, which is then split, and the root
// becomes an intermediate page over the parts.
void IndexTree::NestRoot(Level& root) {
    Level child{NewPage(), root.page, -1};
    child.page.prev = child.page.next = 0;
    std::vector<uint32_t> lefts = SplitUntilFits(child);
    Write(child.number, child.page);
    root.page = JetIndexPage{};
    root.page.leaf = false;
    root.page.owner = owner_;
    for (uint32_t left : lefts) {
        root.page.entries.push_back(Greatest(left));
        root.page.entries.back().child = left;
    }
    root.page.tail = child.number;
    if (!Fits(root.page))
        throw EJetError(QStringLiteral("the entries of index %1 do not fit on its pages").arg(index_.name));
    Write(root.number, root.page);
}

void IndexTree::Unlink(const Level& here) {
    if (here.page.prev != 0) {
        JetIndexPage before = Read(here.page.prev);
        before.next = here.page.next;
        Write(here.page.prev, before);
    }
    if (here.page.next != 0) {
        JetIndexPage after = Read(here.page.next);
        after.prev = here.page.prev;
        Write(here.page.next, after);
    }
}

void IndexTree::UpdateParent(Level& parent, const Level& child, Outcome outcome, const std::vector<uint32_t>& lefts) {
    std::vector<JetIndexEntry>& entries = parent.page.entries;
    auto entryFor = [&](uint32_t page) {
        JetIndexEntry e = Greatest(page);
        e.child = page;
        return e;
    };
    if (outcome == Outcome::Removed) {
        if (parent.slot < 0) parent.page.tail = 0;
        else entries.erase(entries.begin() + parent.slot);
        Normalize(parent.page);
        return;
    }
    size_t at = parent.slot < 0 ? entries.size() : size_t(parent.slot);
    if (parent.slot >= 0) {
        entries[at] = Greatest(child.page);
        entries[at].child = child.number;
    }
    for (uint32_t left : lefts) entries.insert(entries.begin() + qsizetype(at++), entryFor(left));
    Normalize(parent.page);
}

// An intermediate page with two or more children keeps the last as its tail, one with a
// single child keeps it as an entry.
void IndexTree::Normalize(JetIndexPage& node) {
    if (node.tail == 0 && node.entries.size() >= 2) {
        node.tail = node.entries.back().child;
        node.entries.pop_back();
    } else if (node.tail != 0 && node.entries.empty()) {
        JetIndexEntry e = Greatest(node.tail);
        e.child = node.tail;
        node.entries.push_back(e);
        node.tail = 0;
    }
}

// The greatest leaf entry under a page held in memory as written.
JetIndexEntry IndexTree::Greatest(const JetIndexPage& page) {
    if (!page.leaf && page.tail != 0) return Greatest(page.tail);
    if (page.entries.empty()) JetDamaged("an index page has no entries");
    JetIndexEntry e = page.entries.back();
    e.child = 0;
    return e;
}

// The greatest leaf entry under page `number`.
JetIndexEntry IndexTree::Greatest(uint32_t number, int depth) {
    if (depth > kMaxDepth) JetDamaged("an index tree is deeper than a sound one can be");
    JetIndexPage page = Read(number);
    if (page.leaf || page.tail == 0) {
        if (page.entries.empty()) JetDamaged("an index page has no entries");
        JetIndexEntry e = page.entries.back();
        e.child = 0;
        return e;
    }
    return Greatest(page.tail, depth + 1);
}

void AddDistinctKey(JetPageStore& store, const JetTableDef& table, const JetIndexDef& index) {
    QByteArray def = store.ReadPage(table.page);
    size_t at = size_t(index.uniqueCountOffset);
    if (!JetViewOf(def).Contains(at, 4)) JetDamaged("a table definition is shorter than its index counts");
    uint32_t count = JetViewOf(def).U32(at);
    JetWriteBytes(def).PutU32(at, count + 1);
    store.WritePage(table.page, def);
}

}  // namespace

bool JetIndexKeyChanges(const JetTableDef& table, const JetIndexDef& index, const std::vector<JetCell>* before,
                        const std::vector<JetCell>* after) {
    bool had = HasEntry(table, index, before), has = HasEntry(table, index, after);
    if (had != has) return true;
    if (!had) return false;
    for (const JetIndexColumn& c : index.columns) {
        if (!SameCell(KeyCell(table, *before, c.columnNumber), KeyCell(table, *after, c.columnNumber))) return true;
    }
    return false;
}

void JetCheckIndexChange(const JetFile& pages, const JetTableDef& table, const std::vector<JetIndexDef>& indexes,
                         const std::vector<JetCell>* before, const std::vector<JetCell>* after, uint32_t rowPointer,
                         const QString& tableName) {
    for (const KeyChange& c : Changes(table, indexes, before, after, tableName)) {
        if (!c.add) continue;
        const JetIndexDef& index = *c.index;
        if (c.newKey.size() > MaxKey(pages.Format()))
            throw EJetError(QStringLiteral("the key of index %1 of %2 would be %3 bytes long, more than the %4 an index "
                                           "entry can hold here")
                                .arg(index.name, tableName)
                                .arg(c.newKey.size())
                                .arg(MaxKey(pages.Format())));
        bool anyNull = AnyKeyCellNull(table, index, *after);
        if (anyNull && (index.primary || index.required)) throw EJetError(QString::fromLatin1(kNullKey));
        // Keys whose columns are all null do not count as duplicates of each other.
        if (!index.unique || AllKeyCellsNull(table, index, *after)) continue;
        for (uint32_t row : JetIndexFind(JetIndexPagesOf(pages), index.firstPage, c.newKey, 2)) {
            if (row != rowPointer) throw EJetError(QString::fromLatin1(kDuplicateKey));
        }
    }
}

void JetApplyIndexChange(JetPageStore& store, const JetTableDef& table, const std::vector<JetIndexDef>& indexes,
                         const std::vector<JetCell>* before, const std::vector<JetCell>* after, uint32_t rowPointer,
                         const QString& tableName) {
    for (const KeyChange& c : Changes(table, indexes, before, after, tableName)) {
        IndexTree tree(store, table.page, *c.index);
        if (c.remove) tree.Remove({c.oldKey, rowPointer, 0});
        if (c.add && tree.Insert({c.newKey, rowPointer, 0})) AddDistinctKey(store, table, *c.index);
    }
}

}  // namespace tv
