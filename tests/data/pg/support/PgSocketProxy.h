// A proxy between a client and the test server's Unix socket, to cut or silence the
// connection at a chosen moment: the faults a network gives a desktop client.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

namespace tv::test {

class PgSocketProxy {
public:
    enum Mode {
        Forward,        // passes everything both ways
        DropAtCommit,   // closes a connection instead of passing on a client's COMMIT
        DropAtPost,     // closes a connection instead of passing on a client's INSERT, UPDATE or DELETE
        DropAfterPost,  // passes on a client's INSERT, UPDATE or DELETE, then closes the connection
        Silent,         // passes nothing and closes nothing: the server seems to stop answering
    };
    // Listens in a folder of its own for connections to the test server's socket.
    PgSocketProxy();
    ~PgSocketProxy();
    PgSocketProxy(const PgSocketProxy&) = delete;
    PgSocketProxy& operator=(const PgSocketProxy&) = delete;

    // The socket folder a client connects to (libpq's host; the port is the test server's).
    QString Host() const { return dir_.path(); }
    // The test server's URI for database `dbname`, through the proxy.
    QString Uri(const QString& dbname) const;
    void SetMode(Mode m) { mode_ = m; }
    // Closes every connection now (the socket cut); later ones are passed on again.
    void CutAll() { cut_ = true; }

private:
    void Run();

    QTemporaryDir dir_;
    QString target_;
    int listen_ = -1;
    std::atomic<int> mode_{Forward};
    std::atomic<bool> cut_{false}, stop_{false};
    std::thread thread_;
};

}  // namespace tv::test
