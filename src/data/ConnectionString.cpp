#include "data/ConnectionString.h"

namespace tv {

namespace {

// Reads a quoted value starting at text[i] (the quote); leaves i after the closing quote.
QString ReadQuoted(const QString& text, qsizetype& i) {
    const QChar quote = text[i++];
    QString value;
    while (i < text.size()) {
        if (text[i] == quote) {
            if (i + 1 < text.size() && text[i + 1] == quote) {
                value += quote;
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        value += text[i++];
    }
    return value;
}

// Reads a value up to the next ";" (quoted or plain); leaves i on the ";" or at the end.
QString ReadValue(const QString& text, qsizetype& i) {
    while (i < text.size() && text[i] == u' ') ++i;
    if (i < text.size() && (text[i] == u'"' || text[i] == u'\'')) {
        QString value = ReadQuoted(text, i);
        while (i < text.size() && text[i] != u';') ++i;
        return value;
    }
    const qsizetype start = i;
    while (i < text.size() && text[i] != u';') ++i;
    return text.mid(start, i - start).trimmed();
}

}  // namespace

std::vector<ConnectionStringPair> ParseConnectionString(const QString& text) {
    std::vector<ConnectionStringPair> pairs;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        while (i < text.size() && text[i] != u'=' && text[i] != u';') ++i;
        ConnectionStringPair pair{text.mid(start, i - start).trimmed(), QString()};
        if (i < text.size() && text[i] == u'=') pair.value = ReadValue(text, ++i);
        if (!pair.name.isEmpty()) pairs.push_back(std::move(pair));
        if (i < text.size()) ++i;  // the ";"
    }
    return pairs;
}

QString ConnectionStringValue(const QString& text, const QString& name) {
    QString value;
    for (const ConnectionStringPair& p : ParseConnectionString(text))
        if (p.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) value = p.value;
    return value;
}

}  // namespace tv
