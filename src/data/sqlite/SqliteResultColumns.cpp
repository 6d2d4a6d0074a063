#include "data/sqlite/SqliteResultColumns.h"

#include "data/sqlite/SqliteColumnKind.h"

#include <sqlite3.h>

namespace tv {

namespace {

QString Text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

}  // namespace

std::vector<ColumnInfo> DescribeResultColumns(sqlite3_stmt* s, bool hasRow) {
    std::vector<ColumnInfo> columns(size_t(sqlite3_column_count(s)));
    for (size_t i = 0; i < columns.size(); ++i) {
        ColumnInfo& c = columns[i];
        const int n = int(i);
        c.name = Text(sqlite3_column_name(s, n));
        c.baseTable = Text(sqlite3_column_table_name(s, n));
        c.baseColumn = Text(sqlite3_column_origin_name(s, n));
        c.readOnly = c.baseTable.isEmpty();
        if (!KindFromDeclaredType(Text(sqlite3_column_decltype(s, n)), c))
            c.kind = hasRow && sqlite3_column_type(s, n) != SQLITE_NULL ? KindFromStorageClass(sqlite3_column_type(s, n))
                                                                        : FieldKind::Memo;
    }
    return columns;
}

}  // namespace tv
