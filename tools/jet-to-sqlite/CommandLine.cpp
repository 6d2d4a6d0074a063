#include "CommandLine.h"

namespace jet2sqlite {

CommandLine ParseCommandLine(const QStringList& args) {
    CommandLine c;
    QStringList files;
    bool options = true;
    for (const QString& a : args) {
        if (options && a == u"--") options = false;
        else if (options && (a == u"--force" || a == u"-f")) c.force = true;
        else if (options && a.startsWith(u'-') && a.size() > 1) c.error = QStringLiteral("unknown option '%1'").arg(a);
        else files.append(a);
        if (!c.error.isEmpty()) return c;
    }
    if (files.size() != 2) {
        c.error = files.size() < 2 ? QStringLiteral("FILE.mdb and OUT are needed") : QStringLiteral("too many arguments");
        return c;
    }
    c.input = files[0];
    c.output = files[1];
    if (c.input.isEmpty() || c.output.isEmpty()) c.error = QStringLiteral("empty file name");
    return c;
}

}  // namespace jet2sqlite
