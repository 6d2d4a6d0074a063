#include "data/sqlite/SqliteTextRules.h"

#include "core/TextRules.h"

#include <QList>
#include <sqlite3.h>

namespace tv {

namespace {

int CollateNoCase(void*, int an, const void* a, int bn, const void* b) {
    return CompareText(static_cast<const char*>(a), an, static_cast<const char*>(b), bn);
}

// like(pattern, text [, escape]): null when any argument is null, as SQLite's own.
void Like(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    char32_t escape = 0;
    if (argc == 3) {
        const QString e = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[2])),
                                            sqlite3_value_bytes(argv[2]));
        const QList<uint> cps = e.toUcs4();
        if (cps.size() != 1) return sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
        escape = cps[0];
    }
    const char* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int patternLength = sqlite3_value_bytes(argv[0]);
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int textLength = sqlite3_value_bytes(argv[1]);
    sqlite3_result_int(ctx, LikeMatch(text, textLength, pattern, patternLength, escape) ? 1 : 0);
}

}  // namespace

int InstallTextRules(sqlite3* db) {
    int rc = sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, CollateNoCase);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    if (rc == SQLITE_OK) rc = sqlite3_create_function(db, "like", 2, flags, nullptr, Like, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_create_function(db, "like", 3, flags, nullptr, Like, nullptr, nullptr);
    return rc;
}

}  // namespace tv
