/*
 * Reads, writes and searches the pages of an index's B-tree. Stored bytes become entries in
 * JetForEachIndexEntry, which cuts them apart by the bitmap and puts the shared prefix back;
 * JetWriteIndexPage goes the other way, once the entries are counted to fit. Both rest on one
 * order, that of JetIndexEntry::Compare, which also steers the descent in JetIndexFind. The two
 * tree functions get their pages through a JetIndexPages function, so they run the same over a
 * file or a store: down to one leaf, then along the next links.
 */
#include "data/jet/index/JetIndexPage.h"

#include "core/Assert.h"
#include "data/jet/format/JetWriteBytes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

namespace tv {

using namespace jetindexpage;

namespace {

constexpr size_t kOwner = 0x04;
constexpr int kMaxDepth = 32;  // a full tree of 4096-byte pages is far shallower

// Most significant byte first: 00 01 2C gives 300. The cast to uint8_t keeps a char of 80 or above
// from being sign-extended over the higher bits.
uint32_t BigEndian(const char* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | uint8_t(p[i]);
    return v;
}

// Writes an entry as stored, the first `skip` bytes of its key (the page's shared prefix)
// left out: key, row pointer (page big-endian, then row), child page (big-endian).
// Returns the bytes written.
size_t PutEntry(JetWriteBytes out, const JetIndexEntry& e, bool leaf, qsizetype skip) {
    // `sliced` needs `skip` to be no longer than the key; JetWriteIndexPage asserts this before it
    // calls.
    QByteArrayView key = QByteArrayView(e.key).sliced(skip);
    out.Put(0, key);
    size_t at = size_t(key.size());
    // A row pointer of 0x00012C05 goes out as 00 01 2C for page 300, then 05 for row 5.
    out.PutBigEndian(at, e.rowPointer >> 8, 3);
    out.PutU8(at + 3, uint8_t(e.rowPointer & 0xFF));
    if (!leaf) out.PutBigEndian(at + 4, e.child, 4);
    return at + (leaf ? 4 : 8);
}

// The entry stored as `piece`, the page's shared prefix (empty for the first entry) in front,
// into `e` (its key's buffer reused).
void Parse(const QByteArray& prefix, JetBytes piece, bool leaf, JetIndexEntry& e) {
    size_t trailer = leaf ? 4 : 8, full = size_t(prefix.size()) + piece.Size();
    if (full < trailer) JetDamaged("an index entry is shorter than its pointers");
    if (piece.Size() < trailer) {
        // The pointers reach into the prefix: join the two first (no sound page does this).
        QByteArray joined = prefix + QByteArray(reinterpret_cast<const char*>(piece.Data()), qsizetype(piece.Size()));
        // With a prefix of 3 bytes and a leaf piece of 2, the joined 5 bytes give a 1-byte key and
        // the 4-byte pointer. The joined piece is at least `trailer` long, so this call does not
        // recurse again.
        Parse(QByteArray(), JetBytes(reinterpret_cast<const uint8_t*>(joined.constData()), size_t(joined.size())), leaf, e);
        return;
    }
    size_t rest = piece.Size() - trailer;
    e.key.resize(prefix.size() + qsizetype(rest));
    if (!prefix.isEmpty()) std::memcpy(e.key.data(), prefix.constData(), size_t(prefix.size()));
    if (rest > 0) std::memcpy(e.key.data() + prefix.size(), piece.Data(), rest);
    const char* p = reinterpret_cast<const char*>(piece.Data()) + rest;
    e.rowPointer = (BigEndian(p, 3) << 8) | uint8_t(p[3]);
    e.child = leaf ? 0 : BigEndian(p + 4, 4);
}

qsizetype SharedPrefix(const QByteArray& a, const QByteArray& b) {
    qsizetype n = std::min(a.size(), b.size()), i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// The prefix the keys of entries [first, last] share (the first and the last key share it
// with all between), short of the whole of a key, as Access leaves it: every entry keeps a byte
// of its key.
qsizetype SharedPrefix(const JetIndexEntry& first, const JetIndexEntry& last) {
    qsizetype shared = SharedPrefix(first.key, last.key);
    // Two 5-byte keys that share 3 bytes give 3; two equal 5-byte keys, told apart by row pointer
    // alone, give 4. An empty key would give -1, which the max turns into 0.
    return std::max<qsizetype>(0, std::min({shared, first.key.size() - 1, last.key.size() - 1}));
}

// On a page of one entry, front and back are the same, so the prefix is its key less one byte.
qsizetype PagePrefix(const JetIndexPage& page) {
    return page.entries.empty() ? 0 : SharedPrefix(page.entries.front(), page.entries.back());
}

// Strictly before: no entry of `key` itself comes before (key, 0), since row pointers are
// unsigned. JetIndexFind relies on this to reach the first of several equal keys.
bool Before(const JetIndexEntry& e, const QByteArray& key, uint32_t row) {
    return JetIndexEntry::Compare(e.key, e.rowPointer, key, row) < 0;
}

}  // namespace

int JetIndexEntry::Compare(const QByteArray& keyA, uint32_t rowA, const QByteArray& keyB, uint32_t rowB) {
    size_t n = size_t(std::min(keyA.size(), keyB.size()));
    // memcmp takes bytes as unsigned, so a key starting with 80 sorts after one starting with 7F.
    int c = n ? std::memcmp(keyA.constData(), keyB.constData(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    // One key is the start of the other here: 7F 41 sorts before 7F 41 01.
    if (keyA.size() != keyB.size()) return keyA.size() < keyB.size() ? -1 : 1;
    return rowA == rowB ? 0 : rowA < rowB ? -1 : 1;
}

namespace {

// The header fields of an index page; raises EJetError when it is not an index page.
JetIndexPage ReadHeader(JetBytes bytes, const JetFormat& f) {
    uint8_t type = bytes.U8(0);
    if (type != kLeaf && type != kIntermediate) JetDamaged("an index names a page that is not an index page");
    JetIndexPage page;
    page.leaf = type == kLeaf;
    page.owner = bytes.U32(kOwner);
    page.prev = bytes.U32(f.indexPrev);
    page.next = bytes.U32(f.indexNext);
    page.tail = bytes.U32(f.indexTail);
    return page;
}

}  // namespace

JetIndexPage JetReadIndexPage(JetBytes bytes, const JetFormat& format) {
    JetIndexPage page = ReadHeader(bytes, format);
    JetBytes mask = bytes.Sub(format.indexMask, format.indexEntriesStart - format.indexMask);
    size_t count = 0;
    // Each set bit ends one entry, so the set bits give the number of entries to reserve room for.
    for (size_t byte = 0; byte < mask.Size(); ++byte) count += size_t(std::popcount(mask.Data()[byte]));
    page.entries.reserve(count);
    JetForEachIndexEntry(
        bytes,
        [&](QByteArrayView key, uint32_t rowPointer, uint32_t child) {
            // The view lies over a buffer that later entries overwrite, so the key is copied to
            // outlive the call.
            page.entries.push_back({key.toByteArray(), rowPointer, child});
        },
        format);
    return page;
}

JetIndexPage JetReadIndexPageHeader(JetBytes bytes, const JetFormat& format) { return ReadHeader(bytes, format); }

void JetForEachIndexEntry(JetBytes bytes,
                          const std::function<void(QByteArrayView key, uint32_t rowPointer, uint32_t child)>& entry,
                          const JetFormat& format) {
    bool leaf = ReadHeader(bytes, format).leaf;
    size_t prefixLength =
        format.indexPrefixLengthSize == 1 ? bytes.U8(format.indexPrefixLength) : bytes.U16(format.indexPrefixLength);
    const size_t entriesStart = format.indexEntriesStart;
    JetBytes mask = bytes.Sub(format.indexMask, entriesStart - format.indexMask);
    QByteArray prefix;
    JetIndexEntry previous, e;
    bool first = true;
    size_t start = 0;
    for (size_t byte = 0; byte < mask.Size(); ++byte) {
        // The lowest bit is the lowest offset: bit 1 of mask byte 1 ends an entry 9 bytes after
        // the entries' start. The shift gives zero once no higher bit is set, which ends the loop.
        for (int bit = 0; mask.Data()[byte] >> bit; ++bit) {
            if (!((mask.Data()[byte] >> bit) & 1)) continue;
            size_t end = byte * 8 + size_t(bit);
            JetBytes piece = bytes.Sub(entriesStart + start, end - start);
            if (first) {
                // The bound is the whole first entry, pointers included, not just its key.
                if (prefixLength > piece.Size()) JetDamaged("an index page's shared prefix is longer than its first entry");
                prefix = QByteArray(reinterpret_cast<const char*>(piece.Data()), qsizetype(prefixLength));
            }
            Parse(first ? QByteArray() : prefix, piece, leaf, e);
            // The order is strict: a repeated key and row pointer raises too, while equal keys
            // with rising row pointers pass.
            if (!first && !Before(previous, e.key, e.rowPointer)) JetDamaged("an index page's entries are out of order");
            entry(QByteArrayView(e.key), e.rowPointer, e.child);
            // The two buffers trade places, so the last key is kept for the order check without a
            // copy.
            std::swap(previous, e);
            first = false;
            start = end;
        }
    }
}

size_t JetIndexEntriesUsed(const JetIndexEntry* entries, size_t count, bool leaf) {
    if (count == 0) return 0;
    // Two leaf entries with 5-byte keys sharing 3 bytes take 3 + 2 * (5 + 4 - 3) = 15: 9 for the
    // first, stored whole, and 6 for the second. The entries must be in order, as only the first
    // and last keys are compared.
    size_t prefix = size_t(SharedPrefix(entries[0], entries[count - 1])), used = prefix, trailer = leaf ? 4 : 8;
    for (size_t i = 0; i < count; ++i) used += size_t(entries[i].key.size()) + trailer - prefix;
    return used;
}

size_t JetIndexPageUsed(const JetIndexPage& page) {
    return JetIndexEntriesUsed(page.entries.data(), page.entries.size(), page.leaf);
}

QByteArray JetWriteIndexPage(const JetIndexPage& page, const JetFormat& f) {
    if (!JetIndexPageFits(page, f)) throw EJetError(QStringLiteral("index entries do not fit on one page"));
    const size_t space = f.IndexEntrySpace();
    // The zeros matter in the bitmap, where a stray bit would read as the end of an entry.
    QByteArray b(qsizetype(f.pageSize), '\0');
    JetWriteBytes out(b);
    out.PutU8(0, page.leaf ? kLeaf : kIntermediate);
    out.PutU8(1, 1);
    out.PutU32(kOwner, page.owner);
    out.PutU32(f.indexPrev, page.prev);
    out.PutU32(f.indexNext, page.next);
    out.PutU32(f.indexTail, page.tail);
    qsizetype prefix = PagePrefix(page);
    if (f.indexPrefixLengthSize == 1) out.PutU8(f.indexPrefixLength, uint8_t(prefix));
    else out.PutU16(f.indexPrefixLength, uint16_t(prefix));
    JetWriteBytes mask = out.Sub(f.indexMask, f.indexEntriesStart - f.indexMask),
                  entries = out.Sub(f.indexEntriesStart, space);
    size_t at = 0;
    for (size_t i = 0; i < page.entries.size(); ++i) {
        const JetIndexEntry& e = page.entries[i];
        TV_ASSERT(i == 0 || Before(page.entries[i - 1], e.key, e.rowPointer), "the entries of an index page are in order");
        TV_ASSERT(e.key.size() >= prefix, "every key of an index page holds the shared prefix");
        at += PutEntry(entries.Sub(at, space - at), e, page.leaf, i > 0 ? prefix : 0);
        // Set after `at` has moved on, so the bit marks the entry's end: lengths of 9 and 6 set
        // bits 9 and 15. Offset 0, where the first entry starts, gets no bit.
        mask.SetBit(at, true);
    }
    TV_ASSERT(at == JetIndexPageUsed(page), "an index page takes the space its entries were counted to take");
    out.PutU16(2, uint16_t(space - at));
    return b;
}

JetIndexPages JetIndexPagesOf(const JetFile& file) {
    // The file is held by reference and must outlive the returned function.
    return [&file](uint32_t number) { return JetReadIndexPage(file.Page(number), file.Format()); };
}

JetIndexPages JetIndexPagesOf(JetPageStore& store) {
    return [&store](uint32_t number) {
        // `b` has to live through the parse, which reads its bytes in place; the resulting page
        // holds copies of its keys and no longer needs it.
        QByteArray b = store.ReadPage(number);
        return JetReadIndexPage(JetBytes(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())),
                                JetFormatOfPageSize(size_t(b.size())));
    };
}

std::vector<uint32_t> JetIndexFind(const JetIndexPages& pages, uint32_t root, const QByteArray& key, size_t limit) {
    JetIndexPage page = pages(root);
    for (int depth = 0; !page.leaf; ++depth) {
        if (depth == kMaxDepth) JetDamaged("an index tree is deeper than a sound one can be");
        // An entry carries the greatest leaf entry under its child, so the first one not before
        // (key, 0) names the leftmost child that can hold the key. With entries B and D, a search
        // for C takes D's child, and one for E the tail.
        auto it = std::find_if(page.entries.begin(), page.entries.end(),
                               [&](const JetIndexEntry& e) { return !Before(e, key, 0); });
        uint32_t child = it != page.entries.end() ? it->child : page.tail;
        if (child == 0) return {};
        page = pages(child);
    }
    std::vector<uint32_t> rows;
    std::unordered_set<uint32_t> seen;
    for (;;) {
        for (const JetIndexEntry& e : page.entries) {
            if (Before(e, key, 0)) continue;
            // In index order the first other key past the smaller ones ends the matches. Reaching
            // `limit` is noticed at the next match, so a limit of 0 gives no rows.
            if (e.key != key || rows.size() == limit) return rows;
            rows.push_back(e.rowPointer);
        }
        // Equal keys may run on into the next leaf, so the search goes on there. A link already
        // followed ends it with the rows found.
        if (page.next == 0 || !seen.insert(page.next).second) return rows;
        page = pages(page.next);
        if (!page.leaf) JetDamaged("an index leaf links to a page that is not a leaf");
    }
}

void JetIndexWalk(const JetIndexPages& pages, uint32_t root, const std::function<void(const JetIndexEntry&)>& entry) {
    JetIndexPage page = pages(root);
    for (int depth = 0; !page.leaf; ++depth) {
        if (depth == kMaxDepth) JetDamaged("an index tree is deeper than a sound one can be");
        // The leftmost way down; a page without entries can still have a tail child.
        uint32_t child = page.entries.empty() ? page.tail : page.entries.front().child;
        if (child == 0) return;
        page = pages(child);
    }
    std::unordered_set<uint32_t> seen;
    for (;;) {
        // Entries are handed out page by page, so the caller may have received some before a later
        // page raises.
        for (const JetIndexEntry& e : page.entries) entry(e);
        if (page.next == 0) return;
        if (!seen.insert(page.next).second) JetDamaged("an index's leaf chain loops");
        page = pages(page.next);
        if (!page.leaf) JetDamaged("an index leaf links to a page that is not a leaf");
    }
}

}  // namespace tv
