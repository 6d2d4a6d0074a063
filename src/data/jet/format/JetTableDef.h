// Table definitions (TDEF pages, type 0x02): the columns of a table and where its rows are.
//
// A definition may span several pages chained by their "next page" field; the reader joins
// them (the first page whole, the header of each later page dropped) and parses the joined
// bytes. Columns are listed by column number; numbers of deleted columns are gaps.
#pragma once

#include "data/jet/format/JetFile.h"

#include <QString>
#include <vector>

namespace tv {

// Offsets of the header fields in a table definition, its pages joined (Jet 4.0; the writer's.
// Readers take them from the file's JetFormat, which has them for Jet 3 as well).
namespace jettdef {
constexpr size_t kNextPage = 0x04;
constexpr size_t kRowCount = 0x10;
constexpr size_t kAutonumber = 0x14;
constexpr size_t kMaxColumns = 0x29;
constexpr size_t kVarColumnCount = 0x2B;
constexpr size_t kColumnCount = 0x2D;
constexpr size_t kLogicalIndexCount = 0x2F;
constexpr size_t kRealIndexCount = 0x33;
constexpr size_t kUsageMap = 0x37;  // the map of the table's own pages
constexpr size_t kFreeMap = 0x3B;
constexpr size_t kIndexEntries = 0x3F;  // one entry of counts per real index, then the columns
// Sizes of the blocks that follow: per real index, per column, per real and logical index.
constexpr size_t kIndexEntrySize = 12;
constexpr size_t kColumnEntrySize = 25;
constexpr size_t kRealIndexBlockSize = 52;
constexpr size_t kLogicalIndexBlockSize = 28;

// Skips `count` names (a 16-bit byte length, then the text) from `at`; returns the end.
inline size_t SkipNames(JetBytes def, size_t at, size_t count) {
    for (size_t i = 0; i < count; ++i) at += 2 + def.U16(at);
    return at;
}
}  // namespace jettdef

// Skips `count` names of a definition of `format` from `at` (each a byte count of the format's
// width, then the text); returns the end.
size_t JetSkipNames(JetBytes def, const JetFormat& format, size_t at, size_t count);
// The name at `at` (its count, then its text, decoded as the file's text); `at` is moved past it.
QString JetReadName(JetBytes def, const JetFile& file, size_t& at);

enum class JetType : uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    Ole = 0x0B,
    Memo = 0x0C,
    Guid = 0x0F,
    Numeric = 0x10,
};

struct JetColumn {
    QString name;
    JetType type = JetType::Text;
    int number = 0;       // column number: the bit in a row's null mask
    int varIndex = 0;     // variable columns: entry in a row's offset table
    int fixedOffset = 0;  // fixed columns: offset in the row's fixed part (after the count)
    int length = 0;       // declared length in bytes (text: two per character)
    int precision = 0;    // numeric only
    int scale = 0;        // numeric only
    bool fixed = false;
    bool nullable = false;    // the column's "may be null" flag bit
    bool autoLong = false;    // autonumber long
    bool autoGuid = false;    // autonumber replication id
    bool compressed = false;  // text stored compressed
};

struct JetTableDef {
    uint32_t page = 0;               // the first page of the definition: rows name it as their owner
    uint32_t rowCount = 0;           // the count the definition keeps
    uint32_t usageMap = 0;           // row pointer to the map of the table's pages
    int varColumnCount = 0;          // variable column slots; 0 means rows have no offset table
    std::vector<JetColumn> columns;  // in column-number order
};

// Reads the definition that starts at page `page`. Raises EJetError when the page is not a
// table definition, its chain loops or leaves the file, or a column entry is out of bounds
// or of a type Jet does not have.
JetTableDef JetReadTableDef(const JetFile& file, uint32_t page);

// The bytes of the definition that starts at `page` with its pages joined: the first page
// whole, the 8-byte header of each later page dropped (in Jet 3 as in Jet 4.0). Raises EJetError as JetReadTableDef.
QByteArray JetJoinTableDefinition(const JetFile& file, uint32_t page);

// The size in bytes a value of a fixed column of this type takes in a row (0 for Boolean,
// whose value is its null-mask bit); for fixed text and binary the declared length.
int JetFixedSize(const JetColumn& column);

}  // namespace tv
