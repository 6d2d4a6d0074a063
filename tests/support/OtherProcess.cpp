/*
 * Starts this same executable again and follows its progress through the lines it prints on
 * standard output.
 */
#include "support/OtherProcess.h"

#include <QCoreApplication>
#include <cstdio>

namespace tv::test {

void Say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

std::unique_ptr<QProcess> StartOther(const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--other")} + args);
    return p;
}

QString RunOther(const QStringList& args) {
    auto p = StartOther(args);
    p->waitForFinished(120000);
    return QString::fromUtf8(p->readAllStandardOutput()).trimmed();
}

bool WaitFor(QProcess& p, const QByteArray& line, QByteArray& seen) {
    // The line break is part of the match, so a half-arrived line does not count. `seen` is
    // searched before waiting, because one read may already have brought several lines.
    while (!seen.contains(line + '\n')) {
        if (!p.waitForReadyRead(60000)) return false;
        seen += p.readAllStandardOutput();
    }
    return true;
}

}  // namespace tv::test
