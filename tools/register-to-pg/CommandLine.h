// The tool's command line: register-to-pg [--force] [--link FILE] REGISTER URI
#pragma once

#include <QString>
#include <QStringList>

namespace register2pg {

struct CommandLine {
    QString input;         // the register file (SQLite or Jet)
    QString uri;           // the server's libpq connection string (URI or key=value)
    QString link;          // --link FILE: where to write the register link; empty for none
    bool force = false;    // --force, -f: replace existing tables (and an existing link)
    bool help = false;     // --help, -h: print the usage and stop
    bool version = false;  // --version: print the version and stop
    QString error;         // non-empty when the command line is wrong: what is wrong
};

// Reads the arguments after the program name. "--" ends the options; "--link FILE" and
// "--link=FILE" are the same.
CommandLine ParseCommandLine(const QStringList& args);

inline constexpr const char* kUsage =
    "usage: register-to-pg [--force] [--link FILE] REGISTER URI\n"
    "Copies every user table of the register REGISTER (SQLite or Jet 4.0) into the PostgreSQL\n"
    "database URI (a libpq connection string, e.g. postgresql://host/dbname), in one transaction.\n"
    "  -f, --force       replace tables of the same names in the database (and an existing link)\n"
    "  -l, --link FILE   write FILE, a register link to the database, for the program to open;\n"
    "                    it never holds a password (libpq takes one from ~/.pgpass)\n"
    "  -h, --help        print this text\n"
    "      --version     print the version\n";

}  // namespace register2pg
