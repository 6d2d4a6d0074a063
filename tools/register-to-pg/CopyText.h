// The rows of a snapshot in COPY's text format: one line per row, cells separated by tabs,
// null as \N, and in every value the backslash, tab, newline and carriage return escaped, so
// that no value can end its cell or its row early: the data never reaches SQL at all.
//
// A value goes out in the server's input form for its column's type (see ServerTypes.h):
// whole numbers and decimals as digits, fractions in the shortest form that reads back the
// same double (Infinity, -Infinity, NaN by name), yes/no as t/f, dates and times in ISO form
// (a year before 1 as "... BC"), bytes as \x and hex digits, text as its stored UTF-8 bytes.
// A value of another type than its column's (SQLite allows any) goes as its text, which the
// server then accepts or refuses with its own message.
#pragma once

#include "data/engine/Snapshot.h"

#include <QByteArray>

namespace register2pg {

// Appends row `row` of `rows`, with its line end, to `out`. Raises tv::Exception naming the
// column when a text holds a NUL character, which the server's text cannot hold.
void AppendCopyRow(QByteArray& out, const tv::Snapshot& rows, int row);

}  // namespace register2pg
