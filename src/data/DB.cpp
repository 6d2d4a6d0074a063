// Shared helpers of the data set layer. The classes of DB.h live in Field.cpp, DataSet.cpp,
// DataSetEdit.cpp, DataSource.cpp and DataLink.cpp.
#include "data/DB.h"

#include "core/Exception.h"
#include "core/Format.h"

namespace tv {

void DatabaseError(const QString& message, const TComponent* component) {
    if (component && !component->Name().isEmpty())
        throw EDatabaseError(Format(QStringLiteral("%s: %s"), {component->Name(), message}));
    throw EDatabaseError(message);
}

}  // namespace tv
