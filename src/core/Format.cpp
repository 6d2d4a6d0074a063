/*
 * Builds message text in one pass over a format string, copying ordinary characters and filling
 * each directive from the next argument, and separately strips the tail of engine messages.
 */
#include "core/Format.h"

#include <cstdio>

namespace tv {

namespace {

QString FormatG(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return QString::fromLatin1(buf);
}

}  // namespace

QString Format(const QString& fmt, std::initializer_list<QVariant> args) {
    QString out;
    out.reserve(fmt.size() + 32);
    auto arg = args.begin();
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        // A percent sign that ends the string has no letter after it, so it is copied as it is.
        if (c != u'%' || i + 1 >= fmt.size()) {
            out += c;
            continue;
        }
        if (fmt[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // Parse an optional ".N" precision before the conversion letter.
        qsizetype j = i + 1;
        int precision = -1;
        if (j < fmt.size() && fmt[j] == u'.') {
            precision = 0;
            ++j;
            while (j < fmt.size() && fmt[j].isDigit()) precision = precision * 10 + fmt[j++].digitValue();
        }
        // Only the percent sign is copied and i stays on it, so the loop then copies the rest as
        // ordinary text: with no argument left, "%.8x" comes out whole.
        if (j >= fmt.size() || arg == args.end()) {
            out += c;
            continue;
        }
        const QChar conv = fmt[j].toLower();
        const QVariant& v = *arg;
        switch (conv.unicode()) {
        case 's': out += v.toString(); break;
        case 'd': out += QString::number(v.toLongLong()); break;
        case 'g': out += FormatG(v.toDouble()); break;
        case 'x':
            // The precision is a minimum width: 255 under "%.4x" gives 00FF, while a longer number
            // is not cut.
            out += QString::number(v.toULongLong(), 16).toUpper().rightJustified(precision < 0 ? 0 : precision, u'0');
            break;
        case 'p': out += QString::number(v.toULongLong(), 16).toUpper().rightJustified(8, u'0'); break;
        default:
            // An unknown letter is copied along with its percent sign but still uses up an
            // argument.
            out += fmt.mid(i, j - i + 1);
            ++arg;
            i = j;
            continue;
        }
        ++arg;
        i = j;
    }
    return out;
}

QString TrimEngineMessage(const QString& message) {
    qsizetype n = message.size();
    // Works back from the end, so full stops inside the message stay; a message made only of such
    // characters becomes empty.
    while (n > 0) {
        const QChar c = message[n - 1];
        if (c.unicode() <= 0x20 || c == u'.' || c.category() == QChar::Other_Control) --n;
        else break;
    }
    return message.left(n);
}

}  // namespace tv
