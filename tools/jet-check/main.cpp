// jet-check FILE: checks a Jet 4.0 database file (JetCheck.h lists what is checked) and prints
// "ok", or one line per problem found.
//
// Exit codes: 0 when the file is sound; 1 when a problem was found or the file is not a Jet
// 4.0 database (printed as the problem), or when it cannot be read at all (the reason goes to
// standard error); 2 for a wrong command line.
#include "JetCheck.h"
#include "ToolCommandLine.h"

#include <cstdio>

namespace {

const tvtool::Tool kTool{"jet-check", "usage: jet-check FILE\n",
                         "Checks the Jet 4.0 database FILE page by page: table definitions, rows, long values, usage\n"
                         "maps and index trees. Prints \"ok\" when the file is sound, otherwise one line per problem.\n"
                         "  -h, --help    this text; --version: the version\n"};

int Check(const std::vector<std::string>& args) {
    const std::string path = tvtool::Operands(args, 1, "FILE")[0];
    tvtool::CheckReadable(path);
    QStringList problems;
    try {
        tv::JetFile file(QString::fromLocal8Bit(path.c_str()));
        problems = tv::JetCheckFile(file);
    } catch (const tv::Exception& e) {
        problems = QStringList{e.Message()};
    }
    if (problems.isEmpty()) problems.append(QStringLiteral("ok"));
    for (const QString& line : problems) std::printf("%s\n", line.toUtf8().constData());
    return problems.first() == QLatin1String("ok") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return tvtool::RunTool(kTool, argc, argv, Check); }
