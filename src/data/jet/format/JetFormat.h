// JetFormat: where the structures of one Jet version lie, as data.
//
// Jet 3 (Access 97) and Jet 4.0 (Access 2000 to 2003) share their structures; they differ in
// the page size, the offsets of header fields, the widths of counts and offsets in rows and
// table definitions, and the encoding of text. A reader takes every such number from the
// file's JetFormat instead of testing the version, so that one code path reads both.
//
// Invariants:
//   1. There are exactly two formats, Jet3() and Jet4(); both live for the whole program.
//   2. Every offset is from the start of the structure it names (a page, the table
//      definition with its pages joined, a column entry, an index block).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv {

struct JetFormat {
    int version = 4;        // 3 or 4
    const char* name = "";  // for messages: "Jet 3 (Access 97)"
    size_t pageSize = 4096;
    bool unicodeText = true;  // text is UTF-16 (or compressed); otherwise bytes in the code page
    int textUnitSize = 2;     // the bytes of a declared text length per character

    // Page 0: the obfuscated part, the password field, the code page and sort order.
    size_t headerMaskLength = 128;
    size_t passwordLength = 40;
    bool passwordDateMask = true;  // the password is masked again with the creation date
    size_t headerSortOrder = 0x6E;
    size_t headerCodePage = 0x3C;

    // Data pages: the row count and the slot table.
    size_t dataRowCount = 0x0C;
    size_t dataSlots = 0x0E;

    // Table definitions (pages joined).
    size_t tdefRowCount = 0x10;
    size_t tdefAutonumber = 0x14;
    size_t tdefMaxColumns = 0x29;
    size_t tdefVarColumnCount = 0x2B;
    size_t tdefColumnCount = 0x2D;
    size_t tdefLogicalIndexCount = 0x2F;
    size_t tdefRealIndexCount = 0x33;
    size_t tdefUsageMap = 0x37;
    size_t tdefFreeMap = 0x3B;
    size_t tdefIndexEntries = 0x3F;  // one entry per real index, then the column entries
    size_t indexEntrySize = 12;
    size_t indexEntryUniqueCount = 4;  // the count of distinct keys, within an entry

    // One column entry.
    size_t columnEntrySize = 25;
    size_t columnType = 0;
    size_t columnNumber = 5;
    size_t columnVarIndex = 7;
    size_t columnSortOrder = 11;  // text: the sort order's LCID (16 bits)
    int columnSortVersion = 14;   // text: its version (8 bits); -1: none (version 0)
    size_t columnPrecision = 11;
    size_t columnScale = 12;
    size_t columnFlags = 15;
    int columnExtFlags = 16;  // -1: none
    size_t columnFixedOffset = 21;
    size_t columnLength = 23;
    size_t nameLengthSize = 2;  // names: a byte count of this width, then the text

    // Index blocks.
    size_t realIndexBlockSize = 52;
    size_t realIndexColumns = 4;  // ten (column number, order) triples
    size_t realIndexUsageMap = 34;
    size_t realIndexFirstPage = 38;
    size_t realIndexFlags = 46;
    size_t logicalIndexBlockSize = 28;
    size_t logicalIndexNumber = 4;
    size_t logicalIndexReal = 8;
    size_t logicalIndexKind = 23;

    // Rows: the width of the column count, the variable count and the offsets.
    size_t rowCountSize = 2;

    // Index pages.
    size_t indexPrev = 0x0C;
    size_t indexNext = 0x10;
    size_t indexTail = 0x14;
    size_t indexPrefixLength = 0x18;
    size_t indexPrefixLengthSize = 2;  // Jet 3: one byte (the next one is a flag of its own)
    size_t indexMask = 0x1B;
    size_t indexEntriesStart = 0x1E0;

    // Usage map pages (type 0x05): their header before the bitmap.
    size_t bitmapPageHeader = 4;
    uint32_t PagesPerBitmapPage() const { return uint32_t((pageSize - bitmapPageHeader) * 8); }
    size_t IndexEntrySpace() const { return pageSize - indexEntriesStart; }

    static const JetFormat& Jet3();
    static const JetFormat& Jet4();
};

// The format whose pages are `size` bytes long: Jet 3 for 2048, Jet 4.0 otherwise.
inline const JetFormat& JetFormatOfPageSize(size_t size) {
    return size == JetFormat::Jet3().pageSize ? JetFormat::Jet3() : JetFormat::Jet4();
}

}  // namespace tv
