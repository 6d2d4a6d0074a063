// Names in a form description (keywords, property names, identifier values such as
// `akLeft` or `ssBoth`) are matched without regard to case, as the class library reads them.
#pragma once

#include <QString>

namespace tv {

// True when `a` is the name `b` in any case.
inline bool Is(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

}  // namespace tv
