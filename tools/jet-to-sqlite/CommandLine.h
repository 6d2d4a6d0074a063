// The tool's command line: jet-to-sqlite [--force] FILE.mdb OUT
#pragma once

#include <QString>
#include <QStringList>

namespace jet2sqlite {

struct CommandLine {
    QString input;
    QString output;
    bool force = false;  // --force, -f: replace an existing OUT
    bool help = false;   // --help, -h: print the usage and stop
    QString error;       // non-empty when the command line is wrong: what is wrong
};

// Reads the arguments after the program name. "--" ends the options.
CommandLine ParseCommandLine(const QStringList& args);

inline constexpr const char* kUsage =
    "usage: jet-to-sqlite [--force] FILE.mdb OUT\n"
    "Writes every user table of the Jet database FILE.mdb (Access 97 to 2003) into a new SQLite register OUT.\n"
    "  -f, --force   replace OUT if it exists\n";

}  // namespace jet2sqlite
