// jet-export FILE TABLE: prints one table of a Jet database (Jet 3 or 4.0) as CSV on standard output.
//
// Exit codes: 0 on success, 1 when the file cannot be read or has no such table (the reason
// goes to standard error), 2 for a wrong command line.
#include "data/jet/format/JetCsv.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: jet-export FILE TABLE\n");
        return 2;
    }
    QString file = QString::fromLocal8Bit(argv[1]);
    QString table = QString::fromLocal8Bit(argv[2]);
    try {
        tv::JetDatabase db(file);
        tv::JetWriteCsv(db, table,
                        [](const QByteArray& text) { std::fwrite(text.constData(), 1, size_t(text.size()), stdout); });
    } catch (const tv::Exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "jet-export: %s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
