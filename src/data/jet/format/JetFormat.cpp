/*
 * Builds the two layout tables once each and hands out references to them. The Jet 4.0 values are
 * the member defaults of JetFormat, so that table needs only a name, while Jet 3 overrides what
 * differs.
 */
#include "data/jet/format/JetFormat.h"

namespace tv {

namespace {

// A field not assigned here keeps its Jet 4.0 default, such as headerCodePage, so changing a
// default in the struct can change Jet 3 too. The derived sizes follow: a bitmap page covers (2048
// - 4) * 8 = 16352 pages, and an index page has 2048 - 248 = 1800 bytes for entries.
JetFormat MakeJet3() {
    JetFormat f;
    f.version = 3;
    f.name = "Jet 3 (Access 97)";
    f.pageSize = 2048;
    f.unicodeText = false;
    f.textUnitSize = 1;
    f.headerMaskLength = 126;
    f.passwordLength = 20;
    f.passwordDateMask = false;
    f.headerSortOrder = 0x3A;
    f.dataRowCount = 0x08;
    f.dataSlots = 0x0A;
    f.tdefRowCount = 0x0C;
    f.tdefAutonumber = 0x10;
    f.tdefMaxColumns = 0x15;
    f.tdefVarColumnCount = 0x17;
    f.tdefColumnCount = 0x19;
    f.tdefLogicalIndexCount = 0x1B;
    f.tdefRealIndexCount = 0x1F;
    f.tdefUsageMap = 0x23;
    f.tdefFreeMap = 0x27;
    f.tdefIndexEntries = 0x2B;
    f.indexEntrySize = 8;
    f.columnEntrySize = 18;
    f.columnNumber = 1;
    f.columnVarIndex = 3;
    f.columnSortOrder = 9;
    f.columnSortVersion = -1;
    f.columnPrecision = 11;
    f.columnScale = 12;
    f.columnFlags = 13;
    f.columnExtFlags = -1;
    f.columnFixedOffset = 14;
    f.columnLength = 16;
    f.nameLengthSize = 1;
    f.realIndexBlockSize = 39;
    f.realIndexColumns = 0;
    f.realIndexUsageMap = 30;
    f.realIndexFirstPage = 34;
    f.realIndexFlags = 38;
    f.logicalIndexBlockSize = 20;
    f.logicalIndexNumber = 0;
    f.logicalIndexReal = 4;
    f.logicalIndexKind = 19;
    f.rowCountSize = 1;
    f.indexPrev = 0x08;
    f.indexNext = 0x0C;
    f.indexTail = 0x10;
    f.indexPrefixLength = 0x14;
    f.indexPrefixLengthSize = 1;
    f.indexMask = 0x16;
    f.indexEntriesStart = 0xF8;
    return f;
}

JetFormat MakeJet4() {
    JetFormat f;
    f.name = "Jet 4.0 (Access 2000)";
    return f;
}

}  // namespace

const JetFormat& JetFormat::Jet3() {
    // A local static is built on first use, even when several threads arrive together, and its
    // address stays valid for callers that keep a pointer.
    static const JetFormat format = MakeJet3();
    return format;
}

const JetFormat& JetFormat::Jet4() {
    static const JetFormat format = MakeJet4();
    return format;
}

}  // namespace tv
