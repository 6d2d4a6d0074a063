// The texts of the two reports and the application title, as pure functions.
#pragma once

#include <QString>

namespace tv {

// The title from the program file's full name: the part after the last directory separator,
// cut at its first ".", every letter after the first character in lower case.
QString TitleFromFileName(const QString& fileName);

// The error report's text: the message, with a "." appended when it is not empty and its last
// character's code is greater than that of ".".
QString ErrorReportText(const QString& message);

// The fatal error report's text:
// "Exception <class> in module <module> at <offset>.\r\n<message><.>\r\n", the "." appended
// when the message is not empty and does not already end in ".".
QString FatalReportText(const QString& className, const QString& module, quintptr offset, const QString& message);

// The file name (without directory) of the module holding `address`, and the address as an
// offset from that module's load address. Unknown addresses give the program's own name and
// the address itself.
struct ModuleAddress {
    QString module;
    quintptr offset = 0;
};
ModuleAddress LocateAddress(const void* address);

}  // namespace tv
