/*
 * Builds the title and report texts from plain values and finds the module an address belongs to.
 * The two report texts add their closing full stop by different rules, so they can't share one
 * helper.
 */
#include "app/Reports.h"

#include "core/Format.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <dlfcn.h>

namespace tv {

QString TitleFromFileName(const QString& fileName) {
    QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    // For example, "/opt/MyTool.v2.bin" is cut to "MyTool" and becomes "Mytool".
    if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString ErrorReportText(const QString& message) {
    // Compares character codes: "Disk full" and "Really?" get a full stop, "Stop!" does not, as
    // "!" lies below ".".
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
    return message;
}

QString FatalReportText(const QString& className, const QString& module, quintptr offset, const QString& message) {
    const QString dot = (!message.isEmpty() && message.back() != u'.') ? QStringLiteral(".") : QString();
    return Format(QStringLiteral("Exception %s in module %s at %p.\r\n%s%s\r\n"),
                  {className, module, QVariant::fromValue<qulonglong>(offset), message, dot});
}

ModuleAddress LocateAddress(const void* address) {
    Dl_info info{};
    if (address && dladdr(address, &info) && info.dli_fname) {
        // Subtracting the load base keeps the offset the same wherever the module is loaded:
        // 0x7f0000001234 with base 0x7f0000000000 gives 0x1234.
        return {QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName(), quintptr(address) - quintptr(info.dli_fbase)};
    }
    return {QFileInfo(QCoreApplication::applicationFilePath()).fileName(), quintptr(address)};
}

}  // namespace tv
