// JetTextCodec: how a file stores text. Jet 4.0 stores UTF-16 (or its compressed form, see
// JetText.h); Jet 3 stores one byte per character in the database's Windows code page, which
// page 0 names (1251 for Cyrillic, 1252 for Western European text).
//
// Invariants:
//   1. A codec is a constant that lives for the whole program; decoding is a pure function,
//      so several threads may decode with one codec at once.
//   2. A code page codec maps every byte to one UTF-16 code unit (never a surrogate): bytes
//      0x00 to 0x7F are ASCII, the upper half comes from the code page's table.
#pragma once

#include "data/jet/format/JetBytes.h"

#include <QByteArray>
#include <QString>

namespace tv {

struct JetCodePageTable {
    int codePage = 0;
    const char16_t* upper = nullptr;  // the characters of bytes 0x80 to 0xFF
};

namespace jetcodepages {
extern const JetCodePageTable kTables[];
extern const size_t kTableCount;
}  // namespace jetcodepages

class JetTextCodec {
public:
    // Jet 4.0's text.
    static const JetTextCodec& Unicode();
    // Jet 3 text in Windows code page `codePage` (0, which some files carry, stands for 1252,
    // the code page Access 97 wrote by default). Raises EJetError naming the code page when
    // there is no table for it here.
    static const JetTextCodec& ForCodePage(int codePage);

    bool IsUnicode() const { return table_ == nullptr; }
    int CodePage() const { return table_ ? table_->codePage : 0; }
    // The room DecodeInto needs for `size` stored bytes.
    size_t Room(size_t size) const;
    // Decodes `size` stored bytes at `data` into UTF-8 at `out`, which has Room(size) bytes;
    // returns the length written (bytes past it, within the room, may have been written too).
    size_t DecodeInto(const uint8_t* data, size_t size, char* out) const;
    // Decodes stored text into UTF-8, replacing what was in `out`. Never fails.
    void DecodeUtf8(const uint8_t* data, size_t size, QByteArray& out) const;
    void DecodeUtf8(JetBytes bytes, QByteArray& out) const { DecodeUtf8(bytes.Data(), bytes.Size(), out); }
    QString Decode(JetBytes bytes) const;
    // The byte that stands for `c` in the code page; false when it has none (or this is the
    // Unicode codec).
    bool Encode(char16_t c, uint8_t& byte) const;

private:
    explicit JetTextCodec(const JetCodePageTable* table) : table_(table) {}
    const JetCodePageTable* table_;
};

}  // namespace tv
