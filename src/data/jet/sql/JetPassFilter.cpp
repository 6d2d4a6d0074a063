#include "data/jet/sql/JetPassFilter.h"

#include "core/Exception.h"

#include <sqlite3.h>

namespace tv {

bool JetPassFilter::Take(const JetPassPlan& plan, size_t columns, int argc, sqlite3_value** argv) {
    const auto value = [&](int column, int arg) -> sqlite3_value* {
        if (column < 0 || size_t(column) >= columns) return nullptr;
        if (arg < 0 || arg >= argc) throw Exception(QStringLiteral("the value of a constraint is missing"));
        return argv[arg];
    };
    like.reset();
    probe.clear();
    equalColumn = likeColumn = -1;
    sqlite3_value* pattern = value(plan.likeColumn, plan.LikeArg());
    sqlite3_value* equal = value(plan.equalColumn, plan.EqualArg());
    if (pattern) {
        if (sqlite3_value_type(pattern) == SQLITE_NULL) return false;
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(pattern));
        if (!text) throw Exception(QStringLiteral("out of memory"));
        like.emplace(text, sqlite3_value_bytes(pattern));
        likeColumn = plan.likeColumn;
    }
    if (equal) {
        const int type = sqlite3_value_type(equal);
        if (type == SQLITE_NULL || type == SQLITE_BLOB) return false;
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(equal));
        probe = QByteArray(text ? text : "", sqlite3_value_bytes(equal));
        equalColumn = plan.equalColumn;
    }
    return true;
}

}  // namespace tv
