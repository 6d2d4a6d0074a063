// The tool's command line: jet-to-sqlite [--force] FILE.mdb OUT
#pragma once

#include "ToolCommandLine.h"

#include <QString>
#include <QStringList>

namespace jet2sqlite {

struct CommandLine {
    QString input;
    QString output;
    bool force = false;  // --force, -f: replace an existing OUT
    QString error;       // non-empty when the command line is wrong: what is wrong
};

// Reads the arguments after the program name ("--help" and "--version" are answered before).
// "--" ends the options.
CommandLine ParseCommandLine(const QStringList& args);

inline const tvtool::Tool kTool{
    "jet-to-sqlite", "usage: jet-to-sqlite [--force] FILE.mdb OUT\n",
    "Writes every user table of the Jet 4.0 database FILE.mdb, with its indexes, into a new SQLite\n"
    "register OUT that talvorent opens for reading and writing. OUT is written beside itself and\n"
    "renamed into place only when complete.\n"
    "  -f, --force   replace OUT if it exists\n"
    "  -h, --help    this text; --version: the version\n"};

}  // namespace jet2sqlite
