#include "data/pg/PgProducerIndex.h"

#include "core/TextRules.h"

#include <QRegularExpression>
#include <map>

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
    // Every cased character that is not its set's chosen member (the set's first code point),
    // and that member. Worked out once.
    static const QString body = [] {
        std::map<uint32_t, char32_t> first;  // weight -> the first code point of that weight
        QString from, to;
        for (char32_t cp = 1; cp < kCasedEnd; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            const auto [at, fresh] = first.emplace(TextWeight(cp), cp);
            if (fresh) continue;
            from += QString::fromUcs4(&cp, 1);
            to += QString::fromUcs4(&at->second, 1);
        }
        return QStringLiteral("SELECT translate($1, %1, %2)").arg(Literal(from), Literal(to));
    }();
    return body;
}

QString PgProducerIndexSql(const QString& schema, const QString& table, const QString& indexName) {
    // Not inlined (a SET clause keeps the planner from replacing the call by its translate()) and
    // costed as what it is (microseconds a row): otherwise the planner takes translate() for a
    // cheap operator and prefers reading the whole table in key order, filtering every row,
    // to the index and a sort (18 s against 0.2 s for a quarter of 1,000,000 rows, measured).
    return QStringLiteral("CREATE OR REPLACE FUNCTION %1.%2(text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE "
                          "COST 10000 SET search_path = pg_catalog "
                          "AS $talvorent$%3$talvorent$; CREATE INDEX %4 ON %5 (%1.%2(producer))")
        .arg(schema, kPgTextKeyFunction, PgTextKeyBody(), indexName, table);
}

bool IsTextKeyIndexOf(const QString& definition, const QString& name) {
    const QRegularExpression form(QStringLiteral("^(?:[^(]+\\.)?%1\\(%2(?:::text)?\\)$")
                                      .arg(kPgTextKeyFunction, QRegularExpression::escape(PrintedName(name))));
    return form.match(definition).hasMatch();
}

}  // namespace tv
