/*
 * Collects parameter markers in one left-to-right pass over the command text, with the quote
 * skipper moving the same index, so every branch must advance it or the loop never ends.
 */
#include "data/CommandParams.h"

namespace tv {

namespace {

bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Skips a quoted or bracketed run starting at sql[i]; leaves i after its end.
void SkipQuoted(const QString& sql, qsizetype& i) {
    const QChar open = sql[i];
    const QChar close = open == u'[' ? u']' : open;
    // Without a closing character the loop runs to the end of the text, so no marker is found
    // after it.
    for (++i; i < sql.size(); ++i) {
        if (sql[i] != close) continue;
        if (close != u']' && i + 1 < sql.size() && sql[i + 1] == close) {
            ++i;  // a doubled quote stands for one
            continue;
        }
        ++i;
        return;
    }
}

}  // namespace

QStringList CommandParamNames(const QString& sql) {
    QStringList names;
    qsizetype i = 0;
    while (i < sql.size()) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"' || c == u'[') {
            SkipQuoted(sql, i);
        } else if (c == u'?') {
            names.append(QString());
            ++i;
        } else if (c == u':' && i + 1 < sql.size() && sql[i + 1] == u':') {
            // Steps over both colons; after only one, "::x" would yield a marker "x".
            i += 2;
        } else if (c == u':' && i + 1 < sql.size() && IsNameChar(sql[i + 1])) {
            const qsizetype start = ++i;
            while (i < sql.size() && IsNameChar(sql[i])) ++i;
            const QString name = sql.mid(start, i - start);
            // The first spelling stays: ":Id" then ":ID" gives just "Id".
            if (!names.contains(name, Qt::CaseInsensitive)) names.append(name);
        } else {
            ++i;
        }
    }
    return names;
}

}  // namespace tv
