#include "vcl/MemoText.h"

#include <algorithm>

namespace tv {

namespace {

bool IsBreak(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator; }

// The length of the line break starting at `i` of `s` (CR LF counts as one), 0 for none.
qsizetype BreakLength(const QString& s, qsizetype i) {
    if (!IsBreak(s[i])) return 0;
    return s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n' ? 2 : 1;
}

// The index in `stored` where shown character `shown` begins (or the end).
qsizetype StoredIndex(const QString& stored, qsizetype shown) {
    qsizetype i = 0;
    for (; i < stored.size() && shown > 0; --shown) i += std::max<qsizetype>(1, BreakLength(stored, i));
    return i;
}

QString FirstBreak(const QString& stored) {
    for (qsizetype i = 0; i < stored.size(); ++i)
        if (const qsizetype n = BreakLength(stored, i)) return stored.mid(i, n);
    return QStringLiteral("\r\n");
}

}  // namespace

QString MemoShownText(const QString& stored) {
    QString shown;
    shown.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size();) {
        const qsizetype n = BreakLength(stored, i);
        shown += n ? QChar(u'\n') : stored[i];
        i += std::max<qsizetype>(1, n);
    }
    return shown;
}

bool HasLongUnbrokenRun(QStringView text, qsizetype limit) {
    qsizetype run = 0;
    for (QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > limit) return true;
    }
    return false;
}

QString MemoStoredText(const QString& stored, const QString& edited) {
    const QString shown = MemoShownText(stored);
    if (shown == edited) return stored;
    // The edited part: what lies between the longest common start and end.
    const qsizetype most = std::min(shown.size(), edited.size());
    qsizetype head = 0;
    while (head < most && shown[head] == edited[head]) ++head;
    qsizetype tail = 0;
    while (tail < most - head && shown[shown.size() - 1 - tail] == edited[edited.size() - 1 - tail]) ++tail;
    QString middle = edited.mid(head, edited.size() - head - tail);
    middle.replace(QLatin1Char('\n'), FirstBreak(stored));
    const qsizetype from = StoredIndex(stored, head);
    const qsizetype to = StoredIndex(stored, shown.size() - tail);
    return stored.left(from) + middle + stored.mid(to);
}

}  // namespace tv
