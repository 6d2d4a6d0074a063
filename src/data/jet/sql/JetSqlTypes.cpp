/*
 * Builds the declared type by a switch on the column's type alone, taking lengths, precision,
 * scale and the fixed and autonumber flags from the same definition.
 */
#include "data/jet/sql/JetSqlTypes.h"

namespace tv {

QString JetDeclaredType(const JetColumn& c) {
    switch (c.type) {
    case JetType::Boolean: return QStringLiteral("BOOLEAN");
    case JetType::Byte: return QStringLiteral("TINYINT");
    case JetType::Integer: return QStringLiteral("SMALLINT");
    case JetType::Long: return c.autoLong ? QStringLiteral("COUNTER") : QStringLiteral("INTEGER");
    case JetType::Currency: return QStringLiteral("CURRENCY");
    case JetType::Single: return QStringLiteral("REAL");
    case JetType::Double: return QStringLiteral("DOUBLE");
    case JetType::DateTime: return QStringLiteral("DATETIME");
    case JetType::Binary: return QStringLiteral("%1(%2)").arg(c.fixed ? u"BINARY" : u"VARBINARY").arg(c.length);
    // The length is halved here but not for binary columns: a text column of length 100 becomes
    // VARCHAR(50), a binary one VARBINARY(100).
    case JetType::Text: return QStringLiteral("%1(%2) COLLATE NOCASE").arg(c.fixed ? u"CHAR" : u"VARCHAR").arg(c.length / 2);
    case JetType::Ole: return QStringLiteral("BLOB");
    case JetType::Memo: return QStringLiteral("LONGTEXT COLLATE NOCASE");
    case JetType::Guid: return QStringLiteral("GUID");
    case JetType::Numeric: return QStringLiteral("NUMERIC(%1,%2)").arg(c.precision).arg(c.scale);
    }
    // Reached only by a type value that matches no case; BLOB makes SQLite convert nothing on
    // storage.
    return QStringLiteral("BLOB");
}

}  // namespace tv
