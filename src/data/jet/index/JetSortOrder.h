// Jet 4.0's general sort order (sort order 1033, version 0, as Access 2000 to 2007 write it):
// the codes each character contributes to a text index key.
//
// The codes are the format's own table (sortorder/general_legacy_codes.inc, with its source and
// licence in sortorder/README.md). A character is one of:
//   simple ........... its bytes go into the key as they are (case does not count: 'a' and 'A',
//                      'я' and 'Я' have the same bytes);
//   international .... its base letter's bytes go into the key, and an accent byte into the
//                      key's extra part ('é' is 'e' with an accent, 'ё' is 'е' with one);
//   unprintable ...... nothing goes into the key's text; its place and code go into a part of
//                      their own after it (the hyphen, the apostrophe, control characters);
//   modifier ......... nothing goes into the key's text; its code is added to the extra byte
//                      before it (combining marks);
//   extended ......... bytes into the key, maybe extra bytes, and a two-bit flag into a part of
//                      its own (characters of East Asian scripts);
//   ignored .......... nothing goes into the key at all;
//   significant ...... (Jet 3 only) its bytes go into the key, and it takes a place among the
//                      accent places (the letters that have accented forms);
//   unknown .......... the table gives it no code (surrogates, characters outside the table).
#pragma once

#include <cstdint>

namespace tv {

struct JetSortCode {
    enum Kind : uint8_t { Unknown, Simple, International, Unprintable, Modifier, Extended, Ignored, Significant };
    Kind kind = Unknown;
    uint8_t length = 0;       // key bytes (simple, international, extended), the unprintable code
                              // or the modifier
    uint8_t extraLength = 0;  // international, extended: extra bytes (extended: maybe none)
    uint8_t flag = 0;         // extended: the two-bit flag
    uint8_t bytes[4] = {};
    uint8_t extra[4] = {};
};

// The code of the UTF-16 code unit `c`. Never fails: what the table does not give is Unknown.
const JetSortCode& JetGeneralSortCode(char16_t c);

// Whether a text column's sort order (its LCID and version) is the general sort order above.
bool JetIsGeneralSortOrder(int lcid, int version);

// Jet 3's general sort order (sort order 1033 of Access 97; sortorder/general_97_codes.inc):
// the code of each byte of text as stored, in the database's code page. Never fails.
const JetSortCode& JetGeneral97SortCode(uint8_t byte);
// Whether a Jet 3 text column's sort order (an LCID) is that general sort order.
bool JetIsGeneral97SortOrder(int lcid);

}  // namespace tv
