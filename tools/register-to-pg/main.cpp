// register-to-pg [--force] [--link FILE] REGISTER URI: copies every user table of a register the
// program opens (SQLite or Jet 4.0) into a PostgreSQL database, for the program to open through
// a register link.
//
// The copy is one transaction (see ServerLoad.h): it is all there or not at all. A table of the
// same name is replaced only with --force. The link is written only after the commit. Progress
// goes to standard error when it is a terminal; notes (a type widened, a table without a key)
// always do. Exit codes: 0 on success; 1 when the register cannot be read, the server refuses
// or the link cannot be written (the reason goes to standard error; the database is left as
// it was, unless only the link failed, which the message then says); 2 for a wrong command line.
#include "CommandLine.h"
#include "RegisterLink.h"
#include "ServerLoad.h"
#include "SourceRegister.h"

#include <QFileInfo>
#include <cstdio>

using namespace register2pg;

namespace {

void Copy(const CommandLine& c) {
    // Parsed first: a connection string that is not one is said so before anything is read.
    const QString link = c.link.isEmpty() ? QString() : LinkUri(c.uri);
    if (!c.link.isEmpty()) {
        if (QFileInfo(c.link).exists() && QFileInfo(c.input).exists() &&
            QFileInfo(c.link).canonicalFilePath() == QFileInfo(c.input).canonicalFilePath())
            throw tv::Exception(QStringLiteral("the link would replace the register '%1' itself").arg(c.input));
        CheckLinkPath(c.link, c.force);
    }
    if (HoldsSecret(c.uri))
        std::fputs(
            "register-to-pg: note: a password on the command line can be seen by other users of this machine; "
            "~/.pgpass or PGPASSWORD keeps it out of sight\n",
            stderr);
    const SourceRegister source(c.input);
    PgSession server(c.uri);
    CopyToServer(source, server, c.force, stderr, stderr);
    if (link.isEmpty()) return;
    try {
        WriteLink(c.link, link, c.force);
    } catch (const tv::Exception& e) {
        throw tv::Exception(QStringLiteral("the register was copied to %1, but %2").arg(server.Where(), e.Message()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine c = ParseCommandLine(args);
    if (c.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (c.version) {
        std::printf("register-to-pg %s\n", TALVORENT_VERSION);
        return 0;
    }
    if (!c.error.isEmpty()) {
        std::fprintf(stderr, "register-to-pg: %s\n%s", c.error.toLocal8Bit().constData(), kUsage);
        return 2;
    }
    try {
        Copy(c);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "register-to-pg: %s\n", e.what());
        return 1;
    }
    return 0;
}
