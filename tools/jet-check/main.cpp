// jet-check FILE: checks a Jet database file (Jet 3 or 4.0) (JetCheck.h lists what is checked) and prints
// "ok", or one line per problem found.
//
// Exit codes: 0 when the file is sound, 1 when a problem was found or the file cannot be read
// as a Jet database (the reason is printed as the problem), 2 for a wrong command line.
#include "JetCheck.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: jet-check FILE\n");
        return 2;
    }
    QStringList problems;
    try {
        tv::JetFile file(QString::fromLocal8Bit(argv[1]));
        problems = tv::JetCheckFile(file);
    } catch (const tv::Exception& e) {
        problems = QStringList{e.Message()};
    }
    if (problems.isEmpty()) problems.append(QStringLiteral("ok"));
    for (const QString& line : problems) std::printf("%s\n", line.toUtf8().constData());
    return std::fflush(stdout) == 0 && problems.first() == QLatin1String("ok") ? 0 : 1;
}
