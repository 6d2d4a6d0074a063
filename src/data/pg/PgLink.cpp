#include "data/pg/PgLink.h"

#include "core/Format.h"
#include "data/engine/Engine.h"

#include <QFile>
#include <libpq-fe.h>
#include <sys/stat.h>

namespace tv {

namespace {

// A link is a few lines; anything much longer is not one.
constexpr qint64 kMaxLinkBytes = 64 * 1024;

QByteArray FirstLine(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf('\n');
    return (end < 0 ? bytes : bytes.left(end)).trimmed();
}

// libpq's parsed options, freed with it.
struct Options {
    PQconninfoOption* list = nullptr;
    ~Options() { PQconninfoFree(list); }
    QString Value(const char* keyword) const {
        for (PQconninfoOption* o = list; o && o->keyword; ++o)
            if (qstrcmp(o->keyword, keyword) == 0 && o->val) return QString::fromUtf8(o->val);
        return {};
    }
};

// Whether the line may hold a password where a parse error could quote it.
bool MayHoldPassword(const QByteArray& line) {
    if (line.contains("password")) return true;
    const qsizetype scheme = line.indexOf("://");
    if (scheme < 0) return false;
    const qsizetype at = line.indexOf('@', scheme);
    return at > 0 && line.mid(scheme + 3, at - scheme - 3).contains(':');
}

// Whether the file's first line (already trimmed) is a link's.
bool IsLinkLine(const QByteArray& line) {
    return line.startsWith("postgresql://") || line.startsWith("postgres://") || line.startsWith("service=");
}

}  // namespace

bool IsRegisterLink(const QByteArray& head) { return IsLinkLine(FirstLine(head)); }

RegisterLink ReadRegisterLink(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EEngineError(Format(QStringLiteral("Cannot open file '%s': %s"), {path, file.errorString()}));
    const QByteArray line = FirstLine(file.read(kMaxLinkBytes));
    if (!IsLinkLine(line)) throw EEngineError(Format(QStringLiteral("Unrecognized database format '%s'"), {path}));
    Options options;
    char* error = nullptr;
    options.list = PQconninfoParse(line.constData(), &error);
    if (!options.list) {
        // libpq's complaint may quote the line, and so a password in it.
        const QString why = error && !MayHoldPassword(line) ? TrimEngineMessage(QString::fromUtf8(error))
                                                            : QStringLiteral("libpq cannot read it");
        PQfreemem(error);
        throw EEngineError(Format(QStringLiteral("The register link '%s' does not start with a PostgreSQL connection "
                                                 "URI (postgresql://host/database): %s"),
                                  {path, why}));
    }
    struct stat st {};
    if (!options.Value("password").isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
        (st.st_mode & (S_IRGRP | S_IROTH)))
        throw EEngineError(Format(QStringLiteral("The register link '%s' holds a password and other users may read it. "
                                                 "Make it readable by you alone (chmod 600 '%s'), or better, remove the "
                                                 "password from the link and put it in ~/.pgpass"),
                                  {path, path}));
    RegisterLink link;
    link.path = path;
    link.conninfo = QString::fromUtf8(line);
    link.host = options.Value("host");
    if (link.host.isEmpty()) link.host = options.Value("hostaddr");
    link.database = options.Value("dbname");
    return link;
}

LinkParams ConnectParams(const RegisterLink& link, int connectSeconds, int commandSeconds) {
    // Keepalives notice a peer that went away within about 25 s; the user time-out ends a
    // send that is never acknowledged after the command time-out (or 30 s without one).
    const int userTimeoutMs = (commandSeconds > 0 ? commandSeconds : 30) * 1000;
    LinkParams p;
    auto add = [&](const char* k, const QByteArray& v) {
        p.keywords.emplace_back(k);
        p.values.push_back(v);
    };
    add("connect_timeout", QByteArray::number(connectSeconds > 0 ? connectSeconds : 15));
    add("keepalives", "1");
    add("keepalives_idle", "10");
    add("keepalives_interval", "5");
    add("keepalives_count", "3");
    add("tcp_user_timeout", QByteArray::number(userTimeoutMs));
    add("fallback_application_name", "talvorent");
    add("dbname", link.conninfo.toUtf8());  // expanded by libpq: its settings override the ones above
    add("client_encoding", "UTF8");
    return p;
}

}  // namespace tv
