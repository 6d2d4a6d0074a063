#include "data/sqlite/SqliteTextRules.h"

#include "core/TextRules.h"

#include <QList>
#include <cstring>
#include <sqlite3.h>

namespace tv {

namespace {

int CollateNoCase(void*, int an, const void* a, int bn, const void* b) {
    return CompareText(static_cast<const char*>(a), an, static_cast<const char*>(b), bn);
}

// A compiled pattern kept with the statement while the pattern argument stays the same.
struct CachedPattern {
    QByteArray text;
    char32_t escape;
    LikePattern pattern;
};

void FreeCachedPattern(void* p) { delete static_cast<CachedPattern*>(p); }

// The escape character of like(X, Y, Z); false (with the error set) when Z is not one character.
bool EscapeOf(sqlite3_context* ctx, int argc, sqlite3_value** argv, char32_t& escape) {
    escape = 0;
    if (argc < 3) return true;
    const QString e =
        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[2])), sqlite3_value_bytes(argv[2]));
    const QList<uint> cps = e.toUcs4();
    if (cps.size() == 1) {
        escape = cps[0];
        return true;
    }
    sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
    return false;
}

// Whether the cached pattern was compiled from this pattern text and escape.
bool SamePattern(const CachedPattern* cached, const char* pattern, int length, char32_t escape) {
    return cached && cached->escape == escape && cached->text.size() == length &&
           std::memcmp(cached->text.constData(), pattern, size_t(length)) == 0;
}

// like(pattern, text [, escape]): null when any argument is null, as SQLite's own. The
// compiled pattern is kept with the statement, so each row costs only the match itself
// (nothing at all when the pattern matches every text).
void Like(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // A null value has no text; so has a value whose text could not be made (out of memory).
    const char* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int patternLength = sqlite3_value_bytes(argv[0]);
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int textLength = sqlite3_value_bytes(argv[1]);
    if (!p || !text || (argc > 2 && sqlite3_value_type(argv[2]) == SQLITE_NULL)) {
        for (int i = 0; i < argc; ++i)
            if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        return sqlite3_result_error_nomem(ctx);
    }
    char32_t escape;
    if (!EscapeOf(ctx, argc, argv, escape)) return;
    const auto* cached = static_cast<const CachedPattern*>(sqlite3_get_auxdata(ctx, 0));
    if (SamePattern(cached, p, patternLength, escape))
        return sqlite3_result_int(ctx, cached->pattern.Matches(text, textLength));
    // SQLite may free the new cache entry at once, so it is not used after handing it over.
    auto fresh = new CachedPattern{QByteArray(p, patternLength), escape, LikePattern(p, patternLength, escape)};
    sqlite3_result_int(ctx, fresh->pattern.Matches(text, textLength));
    sqlite3_set_auxdata(ctx, 0, fresh, FreeCachedPattern);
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
