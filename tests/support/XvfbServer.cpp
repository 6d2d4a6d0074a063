#include "support/XvfbServer.h"

#include <QDeadlineTimer>

namespace tv::test {

XvfbServer::XvfbServer(const QString& size) {
    // Xvfb picks a free display and writes its number to the given descriptor (stdout).
    process_.start("Xvfb", {"-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp"});
    if (!process_.waitForStarted()) return;
    const QDeadlineTimer deadline(10000);
    while (!process_.canReadLine() && !deadline.hasExpired() && process_.state() == QProcess::Running)
        process_.waitForReadyRead(100);
    if (process_.canReadLine()) display_ = ":" + QString::fromLatin1(process_.readLine()).trimmed();
}

XvfbServer::~XvfbServer() {
    process_.terminate();
    process_.waitForFinished(5000);
}

}  // namespace tv::test
