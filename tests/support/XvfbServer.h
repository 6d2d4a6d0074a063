// A virtual X server (Xvfb) for the tests that run the real program in a real X window: it
// takes a free display of its own and ends with the test.
#pragma once

#include <QProcess>
#include <QString>

namespace tv::test {

class XvfbServer {
public:
    // Starts Xvfb with one screen of `size` ("1280x1024") at 24 bits. Empty display on failure.
    explicit XvfbServer(const QString& size);
    ~XvfbServer();
    // ":N", or empty when the server did not start.
    const QString& Display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

}  // namespace tv::test
