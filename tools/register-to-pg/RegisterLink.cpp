/*
 * Turns the connection string used for the copy into a one-line link file and puts that file in
 * place whole or not at all. Settings lets libpq parse the string, and both HoldsSecret and
 * LinkUri work from its list, so they agree on which settings are secret. CheckLinkPath decides
 * whether a path may be written; WriteLink calls it again, because the folder may have changed
 * while the tables were being copied.
 */
#include "RegisterLink.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QVector>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <memory>
#include <unistd.h>

namespace register2pg {

namespace {

struct Setting {
    QString key, value;
};

bool IsSecret(const QString& key) { return key == u"password" || key == u"sslpassword"; }

// libpq fills in no defaults or environment values here, so the list holds just what the string
// itself gives: a password in PGPASSWORD neither counts as a secret nor reaches the link.
std::vector<Setting> Settings(const QString& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        const QString why = QString::fromUtf8(error ? error : "out of memory").trimmed();
        // The message was copied into `why` above, so libpq's buffer can go before the throw.
        PQfreemem(error);
        throw tv::Exception(QStringLiteral("the connection string is not valid: %1").arg(why));
    }
    std::vector<Setting> settings;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val) settings.push_back({QString::fromUtf8(o->keyword), QString::fromUtf8(o->val)});
    PQconninfoFree(options);
    return settings;
}

// Percent-encoding leaves only ASCII, so Latin-1 loses nothing; "/tmp" becomes "%2Ftmp".
QString Encode(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

// Whether the register link detector would take the file for a link: its first line a URI.
bool IsLink(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // The limit keeps a large binary file without line breaks from being read whole.
    const QByteArray line = f.readLine(4096).trimmed();
    return line.startsWith("postgresql://") || line.startsWith("postgres://") || line.startsWith("service=");
}

}  // namespace

bool HoldsSecret(const QString& conninfo) {
    for (const Setting& s : Settings(conninfo))
        if (IsSecret(s.key) && !s.value.isEmpty()) return true;
    return false;
}

// A plain host goes in the authority; a socket folder or a list of hosts is a query parameter,
// which needs no bracket or percent rules of its own.
QString LinkUri(const QString& conninfo) {
    QString user, host, port, dbname;
    QStringList query;
    for (const Setting& s : Settings(conninfo)) {
        if (IsSecret(s.key)) continue;
        if (s.key == u"user") user = s.value;
        else if (s.key == u"dbname") dbname = s.value;
        else if (s.key == u"host" && !s.value.contains(u'/') && !s.value.contains(u',') && !s.value.contains(u':'))
            host = s.value;
        else if (s.key == u"port" && !s.value.contains(u',')) port = s.value;
        else query << Encode(s.key) + u'=' + Encode(s.value);
    }
    if (host.isEmpty() && !port.isEmpty()) {
        query << QStringLiteral("port=") + Encode(port);
        port.clear();
    }
    QString uri = QStringLiteral("postgresql://");
    if (!user.isEmpty()) uri += Encode(user) + u'@';
    uri += Encode(host);
    if (!port.isEmpty()) uri += u':' + Encode(port);
    uri += u'/' + Encode(dbname);
    if (!query.isEmpty()) uri += u'?' + query.join(u'&');
    return uri;
}

void CheckLinkPath(const QString& path, bool replace) {
    const QFileInfo info(path);
    // exists() follows symbolic links, so a dangling one needs isSymLink() to count as taken; it
    // then fails isFile() below and is refused.
    if (!info.exists() && !info.isSymLink()) {
        if (!QFileInfo(info.absolutePath()).isDir())
            throw tv::Exception(QStringLiteral("cannot write the link '%1': no such folder").arg(path));
        return;
    }
    // Tested before `replace`, so that --force cannot overwrite a register or any other file that
    // is not a link.
    if (!info.isFile() || !IsLink(path))
        throw tv::Exception(
            QStringLiteral("'%1' exists and is not a register link; it is left alone (move it away first)").arg(path));
    if (!replace) throw tv::Exception(QStringLiteral("the link '%1' exists; --force replaces it").arg(path));
}

void WriteLink(const QString& path, const QString& uri, bool replace) {
    CheckLinkPath(path, replace);
    const QFileInfo info(path);
    // The temporary file must be in the target's folder, since rename and link do not work across
    // file systems.
    const QByteArray temp =
        QFile::encodeName(QDir(info.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    QByteArray name = temp;
    const int fd = mkstemp(name.data());  // mode 600
    if (fd < 0)
        throw tv::Exception(
            QStringLiteral("cannot write the link '%1': %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray text = uri.toUtf8() + '\n';
    // The text is forced to disk before the file gets its final name, so a crash does not leave an
    // empty link there.
    bool ok = write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size()) && fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    ok = close(fd) == 0 && ok;
    const int saved = errno;
    // Without `replace`, link(2) never takes the place of a file that appeared meanwhile.
    const QByteArray target = QFile::encodeName(path);
    if (ok)
        ok = replace ? rename(name.constData(), target.constData()) == 0 : link(name.constData(), target.constData()) == 0;
    // The cause is taken before unlink, which may change errno.
    const int why = ok ? 0 : (errno ? errno : saved);
    unlink(name.constData());  // after link(2), or when anything failed
    if (!ok)
        throw tv::Exception(
            QStringLiteral("cannot write the link '%1': %2").arg(path, QString::fromLocal8Bit(std::strerror(why))));
}

}  // namespace register2pg
