// A test-only writer of Access 97 (Jet 3) registers: a catalog (MSysObjects) and an `items`
// table with the register's columns, laid out as Access 97 lays them out, so that the reader,
// Jackcess (jet-verify) and mdbtools read the same rows.
//
// The file it writes:
//   page 0 ....... the header (version 0: Jet 3), the code page and the general sort order;
//   page 1 ....... the usage maps: the global map of free pages (none), and the maps of both
//                  tables (MSysObjects: one inline map; items: a reference map);
//   page 2 ....... MSysObjects' definition, page 3 its rows (the containers and both tables);
//   page 4 ....... items' definition; then its data pages, and the bitmap pages of its map.
// Invariants: a row of 256 bytes or more has its jump table; a comment is kept inline in its
// row (at most 1000 characters; Access itself moves one of more than 64 bytes to a long-value
// page, which every reader reads alike); `items` has no index.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace tv::jet3test {

struct Jet3Item {
    int32_t id = 0;
    QString producer, reg, serial, regHistory, state, comment;  // a null QString is NULL
    double built = 0;                                           // days since 1899-12-30; NaN: NULL
    int32_t seats = 0;
};

// Writes a register of `rows` items, item(i) giving row i, its text in Windows code page
// `codePage`, to `path`. Raises Exception when the file cannot be written, a value does not
// fit its column, or a character is not in the code page.
void WriteJet3Register(const QString& path, int64_t rows, const std::function<Jet3Item(int64_t)>& item, int codePage = 1251);

}  // namespace tv::jet3test
