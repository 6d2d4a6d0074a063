// jet-export FILE TABLE: prints one table of a Jet 4.0 database as CSV on standard output.
//
// Exit codes: 0 on success; 1 when the file cannot be read or has no such table (the reason
// goes to standard error; for an unknown table, with the tables the file has); 2 for a wrong
// command line.
#include "ToolCommandLine.h"
#include "data/jet/format/JetCsv.h"

#include <cstdio>

namespace {

const tvtool::Tool kTool{"jet-export", "usage: jet-export FILE TABLE\n",
                         "Prints the table TABLE of the Jet 4.0 database FILE as CSV on standard output: a line of\n"
                         "column names, then one line per row. The table's name is compared without regard to case.\n"
                         "  -h, --help    this text; --version: the version\n"};

// "the tables there are: a, b" or "it has no user tables".
QString TablesOf(const tv::JetDatabase& db) {
    const QStringList names = db.TableNames();
    if (names.isEmpty()) return QStringLiteral("it has no user tables");
    return QStringLiteral("the tables there are: ") + names.join(QStringLiteral(", "));
}

int Export(const std::vector<std::string>& args) {
    const std::vector<std::string> files = tvtool::Operands(args, 2, "FILE and TABLE");
    const tv::JetDatabase db(QString::fromLocal8Bit(files[0].c_str()));
    const QString table = QString::fromLocal8Bit(files[1].c_str());
    if (!db.HasTable(table))
        throw tv::Exception(QStringLiteral("The database '%1' has no table '%2'; %3").arg(db.Path(), table, TablesOf(db)));
    tv::JetWriteCsv(db, table,
                    [](const QByteArray& text) { std::fwrite(text.constData(), 1, size_t(text.size()), stdout); });
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return tvtool::RunTool(kTool, argc, argv, Export); }
