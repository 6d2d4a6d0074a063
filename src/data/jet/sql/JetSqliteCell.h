// A Jet cell as the virtual tables hand it to SQLite (sqlite3_result_*), from the reader's
// decoded cell or from a batch read ahead: the value in the form the column's declared type
// gives SQLite (JetSqlTypes.h): date/time as 'YYYY-MM-DD HH:MM:SS', currency as REAL, numeric
// and replication ids as text, binary and OLE values as blobs. Inline: called for every cell
// SQLite asks for.
#pragma once

#include "data/jet/format/JetRow.h"
#include "data/jet/format/JetValueText.h"

#include <cstring>
#include <sqlite3.h>

namespace tv {

// A decoded cell as it is handed to SQLite: which of i, d and data holds the value follows
// the column's type as in JetCell (data for text and bytes).
// data[size] is a zero byte; `terminated` tells that it is known to be the first one.
struct CellView {
    bool null;
    int64_t i;
    double d;
    const char* data;
    uint32_t size;
    bool terminated;
};

// Whether a column's cells hold text or bytes, or a double, rather than an integer.
inline bool HoldsBytes(const JetColumn& c) {
    switch (c.type) {
    case JetType::Text:
    case JetType::Memo:
    case JetType::Guid:
    case JetType::Numeric:
    case JetType::Binary:
    case JetType::Ole: return true;
    default: return false;
    }
}
inline bool HoldsDouble(const JetColumn& c) {
    return c.type == JetType::Single || c.type == JetType::Double || c.type == JetType::DateTime;
}

inline bool HasNoZero(const QByteArray& data) { return std::memchr(data.constData(), 0, size_t(data.size())) == nullptr; }

inline CellView View(const JetCell& cell) {
    const QByteArray& data = cell.text.isEmpty() ? cell.bytes : cell.text;
    return {cell.null, cell.i, cell.d, data.constData(), uint32_t(data.size()), HasNoZero(data)};
}

// Hands text to SQLite with its terminator when it holds no zero byte, so that a function
// that reads it as C text (LIKE) need not copy it once more to terminate it.
// `copy` is SQLITE_TRANSIENT, or SQLITE_STATIC for a value that outlives SQLite's use of it.
inline void ResultText(sqlite3_context* ctx, const CellView& cell, sqlite3_destructor_type copy) {
    sqlite3_result_text(ctx, cell.data, cell.terminated ? -1 : int(cell.size), copy);
}

// Hands one cell to SQLite as the column's kind is held (see above); text and bytes in
// place when `inPlace` (see SetValuesInPlace), otherwise copied.
inline void ResultCell(sqlite3_context* ctx, const JetColumn& c, const CellView& cell, bool inPlace) {
    const sqlite3_destructor_type copy = inPlace ? SQLITE_STATIC : SQLITE_TRANSIENT;
    if (cell.null) return sqlite3_result_null(ctx);
    switch (c.type) {
    case JetType::Currency: return sqlite3_result_double(ctx, double(cell.i) / 10000.0);
    case JetType::Single:
    case JetType::Double: return sqlite3_result_double(ctx, cell.d);
    case JetType::DateTime: {
        QByteArray text;
        if (!JetDateTimeText(cell.d, ' ', text)) return sqlite3_result_null(ctx);
        return sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    case JetType::Text:
    case JetType::Memo:
    case JetType::Guid:
    case JetType::Numeric: return ResultText(ctx, cell, copy);
    case JetType::Binary:
    case JetType::Ole: return sqlite3_result_blob(ctx, cell.data, int(cell.size), copy);
    default: return sqlite3_result_int64(ctx, cell.i);
    }
}

}  // namespace tv
