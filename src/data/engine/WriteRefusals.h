// The messages every engine gives when it refuses a write, in the same words on each: a data
// set that cannot be written at all, and an optimistic post whose row another editor changed
// or deleted since it was read (the row stays in editing; see Engine.h).
#pragma once

#include <QString>

namespace tv {

inline const QString kWriteNotSupported = QStringLiteral(
    "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected locktype");
inline const QString kRowChangedForUpdate =
    QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read");
inline const QString kRowChangedForDelete =
    QStringLiteral("Row cannot be located for deleting. Some values may have been changed since it was last read");

}  // namespace tv
