#include "data/pg/PgProducerIndex.h"

#include "core/TextRules.h"

#include <QRegularExpression>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace tv {

namespace {

QString Literal(QString text) { return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\''; }

// A name as the server prints it: bare when it is a plain lower-case name, else quoted.
QString PrintedName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_$]*$"));
    if (plain.match(name).hasMatch()) return name;
    QString inner = name;
    return u'"' + inner.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

}  // namespace

QString PgTextKeyBody() {
    // translate() looks each character of its input up in FROM from the start, and the first
    // occurrence wins; a character not in FROM costs a scan of all of it. So FROM begins with
    // the characters of the common blocks (digits and '-', Cyrillic, printable ASCII but the
    // backslash, which a server without standard strings would read as an escape), each mapped
    // to its set's chosen member (the set's first code point), itself when it is that member or
    // uncased; then every other cased character that is not its set's chosen member. Worked out
    // once.
    static const QString body = [] {
        std::map<uint32_t, char32_t> first;  // weight -> the first code point of that weight
        std::vector<char32_t> later;         // cased characters that are not their set's first
        for (char32_t cp = 1; cp < kCasedEnd; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            if (!first.emplace(TextWeight(cp), cp).second) later.push_back(cp);
        }
        std::vector<char32_t> front;
        for (char32_t cp : std::u32string_view(U"-0123456789")) front.push_back(cp);
        for (char32_t cp = 0x0410; cp < 0x0450; ++cp) front.push_back(cp);  // А-я
        for (char32_t cp = 0x0400; cp < 0x0410; ++cp) front.push_back(cp);
        for (char32_t cp = 0x0450; cp < 0x0460; ++cp) front.push_back(cp);
        for (char32_t cp = 0x20; cp < 0x7F; ++cp)
            if (cp != u'\\' && (cp < u'0' || cp > u'9') && cp != u'-') front.push_back(cp);
        QString from, to;
        const auto add = [&](char32_t cp) {
            const char32_t chosen = first.at(TextWeight(cp));
            from += QString::fromUcs4(&cp, 1);
            to += QString::fromUcs4(&chosen, 1);
        };
        std::set<char32_t> inFront(front.begin(), front.end());
        for (char32_t cp : front) add(cp);
        for (char32_t cp : later)
            if (!inFront.count(cp)) add(cp);
        // The CASE keeps the planner from inlining the call (see PgProducerIndexSql); it gives
        // null for null, as translate() does.
        return QStringLiteral("SELECT CASE WHEN $1 IS NULL THEN NULL ELSE pg_catalog.translate($1, %1, %2) END")
            .arg(Literal(from), Literal(to));
    }();
    return body;
}

QString PgProducerIndexSql(const QString& schema, const QString& table, const QString& indexName) {
    // Costed as what it is to the planner, in place of one cheap operator: inlined, its
    // translate() would be costed as one, and the planner then reads the whole table in key
    // order, filtering every row, rather than the index and a sort (0.9 s against 0.25 s for
    // the quarter of 1,000,000 rows that the largest model holds, measured). A function of
    // language sql is inlined unless something forbids it: here it is STRICT over a body that
    // is not (the CASE), which costs a function call a row (0.4 µs measured); a SET clause, the
    // other way, would save and restore the session's settings on every call. Its body names
    // pg_catalog.translate, so that no search path changes what it calls.
    return QStringLiteral(
               "CREATE OR REPLACE FUNCTION %1.%2(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT "
               "PARALLEL SAFE COST 10000 AS $talvorent$%3$talvorent$; CREATE INDEX %4 ON %5 (%1.%2(producer))")
        .arg(schema, kPgTextKeyFunction, PgTextKeyBody(), indexName, table);
}

bool IsTextKeyIndexOf(const QString& definition, const QString& name) {
    const QRegularExpression form(QStringLiteral("^(?:[^(]+\\.)?%1\\(%2(?:::text)?\\)$")
                                      .arg(kPgTextKeyFunction, QRegularExpression::escape(PrintedName(name))));
    return form.match(definition).hasMatch();
}

}  // namespace tv
