/*
 * Sorts the arguments into options and operands in one pass that stops at the first error. Nothing
 * is thrown: a wrong command line comes back with error set, so callers must look at it before
 * using input and uri.
 */
#include "CommandLine.h"

namespace register2pg {

namespace {

// Takes the value of "--link": the next argument, or what follows "=". False when missing.
bool TakeValue(const QStringList& args, qsizetype& i, const QString& a, QString& value) {
    // Cuts at the first '=', so "--link=a=b" yields "a=b". Otherwise i moves on to the value,
    // which keeps the caller's loop from reading it again as an operand.
    const qsizetype eq = a.indexOf(u'=');
    if (a.startsWith(u"--") && eq > 0) {
        value = a.mid(eq + 1);
        return true;
    }
    if (i + 1 >= args.size()) return false;
    value = args[++i];
    return true;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& args) {
    CommandLine c;
    QStringList operands;
    bool options = true;
    for (qsizetype i = 0; i < args.size() && c.error.isEmpty(); ++i) {
        const QString& a = args[i];
        if (options && a == u"--") options = false;
        else if (options && (a == u"--force" || a == u"-f")) c.force = true;
        else if (options && (a == u"--help" || a == u"-h")) c.help = true;
        else if (options && a == u"--version") c.version = true;
        else if (options && (a == u"--link" || a == u"-l" || a.startsWith(u"--link="))) {
            // "--link=" does deliver a value, an empty one, hence the second test.
            if (!TakeValue(args, i, a, c.link) || c.link.isEmpty()) c.error = QStringLiteral("--link needs a file name");
        } else if (options && a.startsWith(u'-') && a.size() > 1) c.error = QStringLiteral("unknown option '%1'").arg(a);
        else operands.append(a);
    }
    // Help and version return before the operands are counted, so they work without REGISTER and
    // URI.
    if (!c.error.isEmpty() || c.help || c.version) return c;
    if (operands.size() != 2) {
        c.error = operands.size() < 2 ? QStringLiteral("REGISTER and URI are needed") : QStringLiteral("too many arguments");
        return c;
    }
    c.input = operands[0];
    c.uri = operands[1];
    if (c.input.isEmpty() || c.uri.isEmpty()) c.error = QStringLiteral("empty argument");
    return c;
}

}  // namespace register2pg
