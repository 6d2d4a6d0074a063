#include "support/JetCheckTool.h"

#include <QProcess>

namespace tv::test {

QString JetCheckVerdict(const QString& path) {
    QProcess tool;
    tool.start(QStringLiteral(TALVORENT_BINARY_DIR "/tools/jet-check"), {path});
    tool.waitForFinished(-1);
    return QString::fromUtf8(tool.readAllStandardOutput()) + QString::number(tool.exitCode());
}

}  // namespace tv::test
