#include "data/pg/support/PgSocketProxy.h"

#include "data/pg/support/PgTestServer.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace tv::test {

namespace {

sockaddr_un Address(const QString& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, QFile::encodeName(path).constData(), sizeof a.sun_path - 1);
    return a;
}

QString SocketName() { return u".s.PGSQL."_qs + qEnvironmentVariable("TALVORENT_PG_PORT"); }

bool WriteAll(int fd, const char* p, ssize_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, size_t(n), MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= w;
    }
    return true;
}

}  // namespace

PgSocketProxy::PgSocketProxy()
    : dir_(QDir::tempPath() + u"/pgproxy-XXXXXX"_qs),
      target_(qEnvironmentVariable("TALVORENT_PG_HOST") + u'/' + SocketName()) {
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = Address(dir_.filePath(SocketName()));
    if (::bind(listen_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0)
        qWarning("PgSocketProxy: cannot listen in %s", qPrintable(dir_.path()));
    thread_ = std::thread([this] { Run(); });
}

PgSocketProxy::~PgSocketProxy() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
}

QString PgSocketProxy::Uri(const QString& dbname) const {
    return u"postgresql://%1@/%2?host=%3&port=%4"_qs.arg(qEnvironmentVariable("TALVORENT_PG_USER"), dbname,
                                                        QString::fromUtf8(QUrl::toPercentEncoding(Host())),
                                                        qEnvironmentVariable("TALVORENT_PG_PORT"));
}

void PgSocketProxy::Run() {
    struct Pair {
        int client, server;
    };
    std::vector<Pair> pairs;
    auto closePair = [](Pair& p) {
        ::close(p.client);
        ::close(p.server);
        p.client = p.server = -1;
    };
    while (!stop_) {
        if (cut_.exchange(false))
            for (Pair& p : pairs) closePair(p);
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
        std::vector<pollfd> fds{{listen_, POLLIN, 0}};
        if (mode_ != Silent)
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
        if (::poll(fds.data(), nfds_t(fds.size()), 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un a = Address(target_);
            if (client >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
                pairs.push_back({client, server});
            } else {
                ::close(client);
                ::close(server);
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            Pair& p = pairs[(i - 1) / 2];
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || p.client < 0) continue;
            const bool fromClient = fds[i].fd == p.client;
            char buf[65536];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            const auto holds = [&](std::string_view word) {
                return fromClient && n > 0 && memmem(buf, size_t(n), word.data(), word.size());
            };
            const bool post = holds("INSERT INTO") || holds("UPDATE ") || holds("DELETE FROM");
            const bool drop = (mode_ == DropAtCommit && holds("COMMIT")) || (mode_ == DropAtPost && post);
            if (n <= 0 || drop || !WriteAll(fromClient ? p.server : p.client, buf, n) || (mode_ == DropAfterPost && post))
                closePair(p);
        }
    }
    for (Pair& p : pairs)
        if (p.client >= 0) closePair(p);
}

}  // namespace tv::test
