// A cell read ahead appended straight to a snapshot, as JetRunQuery would append it had SQLite
// handed it out (ResultCell in JetSqliteCell.h, then the value's storage class): the same
// storage class, bytes and text rules, without SQLite's copy of the value on the way. Inline:
// called for every cell of a plain scan's rows.
#pragma once

#include "data/engine/Snapshot.h"
#include "data/jet/format/JetValueText.h"
#include "data/jet/sql/JetSqliteCell.h"
#include "data/sqlite/SqliteStatement.h"

#include <cmath>

namespace tv {

// Appends `cell` of `column` to the next column (of kind `kind`) of `out`. A double that is not
// a number becomes null, as SQLite makes it. Raises what the snapshot raises.
inline void JetAppendCell(Snapshot& out, FieldKind kind, const JetColumn& column, const CellView& cell) {
    if (cell.null) return out.AppendNull();
    switch (column.type) {
    case JetType::Currency: return out.AppendDouble(double(cell.i) / 10000.0);
    case JetType::Single:
    case JetType::Double: return std::isnan(cell.d) ? out.AppendNull() : out.AppendDouble(cell.d);
    case JetType::DateTime: {
        QByteArray text;
        if (!JetDateTimeText(cell.d, ' ', text)) return out.AppendNull();
        return AppendSqliteText(out, kind, text.constData(), int(text.size()));
    }
    case JetType::Text:
    case JetType::Memo:
        // Text in a text kind is kept as it is: the other forms are those of number and date kinds.
        if (kind == FieldKind::String || kind == FieldKind::Memo) return out.AppendText(cell.data, int(cell.size));
        return AppendSqliteText(out, kind, cell.data, int(cell.size));
    case JetType::Guid:
    case JetType::Numeric: return AppendSqliteText(out, kind, cell.data, int(cell.size));
    case JetType::Binary:
    case JetType::Ole: return out.AppendBytes(cell.data, int(cell.size));
    default: return out.AppendInt(cell.i);
    }
}

}  // namespace tv
