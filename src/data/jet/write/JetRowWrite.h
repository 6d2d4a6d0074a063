// Writing rows onto data pages: adding, replacing and deleting the rows of one table.
//
// A data page is changed by reading its slots, changing one, and laying the rows out again
// from the end of the page in slot order (the layout the reader expects). The space of deleted
// rows (both flags set, as Jet deletes) is reclaimed then; their slots stay, so that no row
// pointer ever names a different row. Slot flags:
//   0x8000 + 0x4000  deleted
//   0x4000           the slot holds a row pointer to where the row lives now (the home slot)
//   0x8000           the row a home slot points to (skipped when the pages are scanned)
//
// A row that no longer fits its page moves: its home slot keeps a 4-byte row pointer to a
// slot on another page with room. A later change that fits the home page again brings it back.
// New rows go to the last page of the table with room that the free-space map names, or to a
// new page.
#pragma once

#include "data/jet/format/JetPage.h"
#include "data/jet/format/JetPageStore.h"
#include "data/jet/write/JetTableDefWrite.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace tv {

constexpr uint16_t kJetRowDeleted = 0xC000;
constexpr uint16_t kJetRowMovedHere = 0x8000;
constexpr uint16_t kJetRowMovedAway = 0x4000;

// The slots of one data page.
struct JetDataPage {
    struct Slot {
        uint16_t flags = 0;
        QByteArray bytes;
    };
    const JetFormat* format = &JetFormat::Jet4();  // the page's layout (from its size)
    QByteArray header;          // before the slots (Jet 4.0: 14 bytes, Jet 3: 10): type, free space, owner, count
    std::vector<Slot> entries;  // the slots, in slot order (named so: `slots` is Qt's keyword)

    // Reads a data page, laid out as the format of its size (2048 bytes: Jet 3) lays it out;
    // raises EJetError when it is not one or its slots are damaged.
    static JetDataPage Parse(const QByteArray& page);
    // An empty data page of `format` owned by `owner` (a table definition's page, or "LVAL").
    static JetDataPage Empty(uint32_t owner, const JetFormat& format);
    uint32_t Owner() const;
    // The bytes the header, slots and rows take, and whether that fits a page.
    size_t Used() const;
    bool Fits() const;
    // The free bytes the page has with its rows laid out anew.
    size_t FreeSpace() const;
    // Whether one more row of `size` bytes fits (255 slots at most).
    bool HasRoomFor(size_t size) const;
    // The live rows (not deleted).
    int LiveRows() const;
    // The page laid out; raises EJetError when the rows do not fit.
    QByteArray Serialize() const;
};

// Owner mark of long-value pages.
constexpr uint32_t kJetLongValueOwner = 0x4C41564C;  // "LVAL"

// Finds room for a row of `size` bytes on a data page of the pages `owned` marks that `free`
// also marks and that belong to `owner`, from the last one back; pages found without room are
// taken out of `free`. Without one, allocates a new page, marks it in both maps and returns it.
uint32_t JetPageWithRoom(JetPageStore& store, uint32_t owned, uint32_t free, uint32_t owner, size_t size);

// Adds `bytes` as a new slot with `flags` on page `page`, which has room. Returns its pointer.
JetRowPointer JetAddToPage(JetPageStore& store, uint32_t page, const QByteArray& bytes, uint16_t flags);

// Marks the slot deleted and reclaims its space.
void JetDeleteSlot(JetPageStore& store, JetRowPointer at);

class JetTableRows {
public:
    JetTableRows(JetPageStore& store, JetTableHeader& header) : store_(store), header_(header) {}

    // The stored bytes of the live row whose home slot is `home` (following a move), or none
    // when the slot is deleted or past the page's slots. Raises EJetError for a damaged page.
    std::optional<QByteArray> Read(JetRowPointer home);
    // Adds a row; returns its home pointer. Counts it in the header (the caller writes it).
    JetRowPointer Insert(const QByteArray& row);
    // Replaces the row at `home` with `row`, moving it when it does not fit.
    void Replace(JetRowPointer home, const QByteArray& row);
    // Deletes the row at `home` (and the moved row it points to). Counts it in the header.
    void Delete(JetRowPointer home);

private:
    std::optional<JetRowPointer> MovedTo(JetRowPointer home);

    JetPageStore& store_;
    JetTableHeader& header_;
};

}  // namespace tv
