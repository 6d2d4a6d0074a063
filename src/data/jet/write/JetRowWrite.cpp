/*
 * Changes data pages by parsing a whole page into slots, editing the slot list and writing the
 * page back. The free functions work on one page or search for one with room. JetTableRows builds
 * on them to follow moved rows and to keep the free-space map in step. Everything goes through the
 * shared page store, so a page held in memory goes stale once another call writes it. The row
 * count changes only in the header in memory.
 */
#include "data/jet/write/JetRowWrite.h"

#include "core/Assert.h"
#include "data/jet/format/JetWriteBytes.h"
#include "data/jet/write/JetUsageMapWrite.h"

#include <algorithm>

namespace tv {

namespace {

constexpr size_t kFreeSpaceAt = 2;
constexpr int kMaxSlots = 255;
// Limits how many full pages one search looks at, so that adding a row to a big table stays cheap.
constexpr int kPagesTried = 4;

// Both bits must be set: either one alone marks a moved row or its home slot, which still hold
// live bytes.
bool Deleted(uint16_t flags) { return (flags & kJetRowDeleted) == kJetRowDeleted; }

// The page number sits above the slot's single byte: page 5, slot 3 gives 0x503, stored as 03 05
// 00 00. The limit of 255 slots keeps the slot number within that byte.
QByteArray PointerBytes(JetRowPointer at) {
    QByteArray b;
    JetAppendLE(b, (at.page << 8) | uint32_t(at.slot), 4);
    return b;
}

JetDataPage Load(JetPageStore& store, uint32_t page) { return JetDataPage::Parse(store.ReadPage(page)); }

void Store(JetPageStore& store, uint32_t page, const JetDataPage& data) { store.WritePage(page, data.Serialize()); }

}  // namespace

JetDataPage JetDataPage::Parse(const QByteArray& bytes) {
    JetBytes page = JetViewOf(bytes);
    const JetFormat& format = JetFormatOfPageSize(page.Size());
    if (page.Size() != format.pageSize || page.U8(0) != jetpage::kDataPage)
        JetDamaged("a row pointer names a page that is not a data page");
    JetDataPage p;
    p.format = &format;
    p.header = bytes.left(qsizetype(format.dataSlots));
    int count = JetRowCount(page, format);
    for (int i = 0; i < count; ++i) {
        JetRowSlot s = JetReadSlot(page, i, format);
        Slot slot;
        slot.flags = page.U16(format.dataSlots + 2 * size_t(i)) & (jetpage::kDeletedFlag | jetpage::kOverflowFlag);
        // A deleted slot is kept with no bytes, so the later slots keep their numbers while
        // Serialize gives its space away.
        if (!Deleted(slot.flags))
            slot.bytes = QByteArray(reinterpret_cast<const char*>(s.bytes.Data()), qsizetype(s.bytes.Size()));
        p.entries.push_back(std::move(slot));
    }
    return p;
}

// The free space and row count stay zero here; Serialize fills them in.
JetDataPage JetDataPage::Empty(uint32_t owner, const JetFormat& format) {
    JetDataPage p;
    p.format = &format;
    p.header = QByteArray(qsizetype(format.dataSlots), '\0');
    JetWriteBytes out(p.header);
    out.PutU8(0, jetpage::kDataPage);
    out.PutU8(1, 1);
    out.PutU32(jetpage::kOwner, owner);
    return p;
}

uint32_t JetDataPage::Owner() const { return JetViewOf(header).U32(jetpage::kOwner); }

size_t JetDataPage::Used() const {
    size_t used = format->dataSlots + 2 * entries.size();
    for (const Slot& s : entries) used += size_t(s.bytes.size());
    return used;
}

bool JetDataPage::Fits() const { return Used() <= format->pageSize && entries.size() <= size_t(kMaxSlots); }

// A page that is too full reports 0, since the unsigned subtraction would otherwise wrap to a huge
// number.
size_t JetDataPage::FreeSpace() const { return Fits() ? format->pageSize - Used() : 0; }

// The extra 2 bytes are the new row's own slot entry. An empty Jet 4.0 page has 4096 - 14 = 4082
// bytes free, so it takes a row of up to 4080.
bool JetDataPage::HasRoomFor(size_t size) const { return int(entries.size()) < kMaxSlots && FreeSpace() >= size + 2; }

int JetDataPage::LiveRows() const {
    return int(std::count_if(entries.begin(), entries.end(), [](const Slot& s) { return !Deleted(s.flags); }));
}

QByteArray JetDataPage::Serialize() const {
    size_t used = Used();
    if (!Fits()) throw EJetError(QStringLiteral("the rows do not fit their page"));
    const size_t pageSize = format->pageSize, headerSize = format->dataSlots;
    QByteArray page(qsizetype(pageSize), '\0');
    JetWriteBytes out(page);
    TV_ASSERT(size_t(header.size()) == headerSize, "a data page's header is whole");
    out.Put(0, header);
    // The kept header still holds the free space and count from when the page was read, so both
    // are overwritten after it is copied in.
    out.PutU16(kFreeSpaceAt, uint16_t(pageSize - used));
    out.PutU16(format->dataRowCount, uint16_t(entries.size()));
    // Rows are packed downwards from the page's end. On a 4096-byte page, rows of 100 bytes,
    // deleted and 50 bytes get the offsets 3996, 3996 (with the deleted flags) and 3946; an empty
    // slot simply repeats the offset before it.
    size_t end = pageSize;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Slot& s = entries[i];
        end -= size_t(s.bytes.size());
        TV_ASSERT(end >= headerSize + 2 * entries.size(), "the rows of a page leave its slot table whole");
        TV_ASSERT((end & jetpage::kOffsetMask) == end, "a row's offset fits the bits of its slot");
        out.Put(end, s.bytes);
        out.PutU16(headerSize + 2 * i, uint16_t(end | s.flags));
    }
    TV_ASSERT(end - (headerSize + 2 * entries.size()) == pageSize - used,
              "the free space a page records is the space between its slots and its rows");
    return page;
}

uint32_t JetPageWithRoom(JetPageStore& store, uint32_t owned, uint32_t free, uint32_t owner, size_t size) {
    std::vector<uint32_t> candidates = JetMapPages(store, free);
    int tried = 0;
    for (auto it = candidates.rbegin(); it != candidates.rend() && tried < kPagesTried; ++it) {
        QByteArray bytes = store.ReadPage(*it);
        // A marked page that fails these checks is passed over without counting as a try, and its
        // mark in the free map stays.
        if (JetViewOf(bytes).U8(0) != jetpage::kDataPage || JetViewOf(bytes).U32(jetpage::kOwner) != owner ||
            !JetMapHas(store, owned, *it))
            continue;
        ++tried;
        if (JetDataPage::Parse(bytes).HasRoomFor(size)) return *it;
        // Later searches then skip this page until a row on it is deleted and the mark is set
        // again.
        JetMapSet(store, free, *it, false);
    }
    uint32_t page = store.AllocatePage();
    // The empty page is written first because JetAddToPage parses it and refuses anything that is
    // not a data page.
    Store(store, page, JetDataPage::Empty(owner, JetFormatOfPageSize(size_t(store.PageSize()))));
    JetMapSet(store, owned, page, true);
    JetMapSet(store, free, page, true);
    return page;
}

// The row always gets a new last slot, never a deleted one, so its index is the entry count less
// one. If it does not fit, Serialize raises before the page is written.
JetRowPointer JetAddToPage(JetPageStore& store, uint32_t page, const QByteArray& bytes, uint16_t flags) {
    JetDataPage data = Load(store, page);
    data.entries.push_back({flags, bytes});
    Store(store, page, data);
    return {page, int(data.entries.size()) - 1};
}

// The free map is left alone; Replace and Delete mark the page free themselves.
void JetDeleteSlot(JetPageStore& store, JetRowPointer at) {
    JetDataPage data = Load(store, at.page);
    if (at.slot < 0 || size_t(at.slot) >= data.entries.size())
        JetDamaged("a row pointer names a row the page does not have");
    data.entries[size_t(at.slot)] = {kJetRowDeleted, {}};
    Store(store, at.page, data);
}

std::optional<JetRowPointer> JetTableRows::MovedTo(JetRowPointer home) {
    JetDataPage data = Load(store_, home.page);
    if (home.slot < 0 || size_t(home.slot) >= data.entries.size()) return std::nullopt;
    const JetDataPage::Slot& s = data.entries[size_t(home.slot)];
    // Any other flags mean there is no second place to follow. The owner is not checked here, so
    // callers go through Read first.
    if (s.flags != kJetRowMovedAway) return std::nullopt;
    return JetRowPointer::FromU32(JetViewOf(s.bytes).U32(0));
}

std::optional<QByteArray> JetTableRows::Read(JetRowPointer home) {
    JetDataPage data = Load(store_, home.page);
    if (data.Owner() != header_.page || home.slot < 0 || size_t(home.slot) >= data.entries.size()) return std::nullopt;
    const JetDataPage::Slot& s = data.entries[size_t(home.slot)];
    if (s.flags == 0) return s.bytes;
    if (s.flags != kJetRowMovedAway) return std::nullopt;  // deleted, or a moved row's second place (never a home)
    JetRowPointer to = JetRowPointer::FromU32(JetViewOf(s.bytes).U32(0));
    JetDataPage target = Load(store_, to.page);
    if (to.slot < 0 || size_t(to.slot) >= target.entries.size() || Deleted(target.entries[size_t(to.slot)].flags))
        JetDamaged("a moved row's pointer names a row that is not there");
    return target.entries[size_t(to.slot)].bytes;
}

JetRowPointer JetTableRows::Insert(const QByteArray& row) {
    uint32_t page = JetPageWithRoom(store_, header_.ownedMap, header_.freeMap, header_.page, size_t(row.size()));
    JetRowPointer at = JetAddToPage(store_, page, row, 0);
    ++header_.rowCount;
    return at;
}

void JetTableRows::Replace(JetRowPointer home, const QByteArray& row) {
    if (!Read(home)) throw EJetError(QStringLiteral("the row to change is no longer there"));
    // The old second place is released before the home slot is overwritten, because that slot
    // holds the only pointer to it.
    if (std::optional<JetRowPointer> old = MovedTo(home)) {
        JetDeleteSlot(store_, *old);
        JetMapSet(store_, header_.freeMap, old->page, true);
    }
    JetDataPage data = Load(store_, home.page);
    data.entries[size_t(home.slot)] = {0, row};
    if (data.Fits()) {
        Store(store_, home.page, data);
        return;
    }
    // The row does not fit its page any more: the home slot keeps a pointer to its new place.
    data.entries[size_t(home.slot)] = {kJetRowMovedAway, PointerBytes({home.page, home.slot})};
    Store(store_, home.page, data);
    // Unmarked before the search, so that JetPageWithRoom cannot pick the home page itself.
    JetMapSet(store_, header_.freeMap, home.page, false);
    uint32_t page = JetPageWithRoom(store_, header_.ownedMap, header_.freeMap, header_.page, size_t(row.size()));
    JetRowPointer to = JetAddToPage(store_, page, row, kJetRowMovedHere);
    data = Load(store_, home.page);
    data.entries[size_t(home.slot)].bytes = PointerBytes(to);
    Store(store_, home.page, data);
}

void JetTableRows::Delete(JetRowPointer home) {
    if (!Read(home)) throw EJetError(QStringLiteral("the row to delete is no longer there"));
    // The moved row goes first: once the home slot is emptied, nothing leads to it.
    if (std::optional<JetRowPointer> moved = MovedTo(home)) {
        JetDeleteSlot(store_, *moved);
        JetMapSet(store_, header_.freeMap, moved->page, true);
    }
    JetDeleteSlot(store_, home);
    JetMapSet(store_, header_.freeMap, home.page, true);
    if (header_.rowCount > 0) --header_.rowCount;
}

}  // namespace tv
