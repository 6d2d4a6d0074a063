/*
 * Names a QVariant's type for messages and turns its value into text; the conversion refuses null
 * and builds its error message from the type name.
 */
#include "core/Variant.h"

#include "core/Exception.h"
#include "core/Format.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace tv {

QString VarTypeName(const QVariant& v) {
    // Tested before the type, so a variant with a type but no value, such as
    // QVariant(QMetaType(QMetaType::Int)), gives "Null", not "Integer".
    if (!v.isValid() || v.isNull()) return QStringLiteral("Null");
    switch (v.typeId()) {
    case QMetaType::QString: return QStringLiteral("OleStr");
    case QMetaType::Int: return QStringLiteral("Integer");
    case QMetaType::LongLong: return QStringLiteral("Int64");
    case QMetaType::Double: return QStringLiteral("Double");
    case QMetaType::Bool: return QStringLiteral("Boolean");
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime: return QStringLiteral("Date");
    case QMetaType::QByteArray: return QStringLiteral("Array of Byte");
    default: return QString::fromLatin1(v.typeName());
    }
}

QString VarToOleStr(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        throw EVariantTypeCastError(Format(QStringLiteral("Could not convert variant of type (%s) into type (%s)"),
                                           {VarTypeName(v), QStringLiteral("OleStr")}));
    // QVariant::toString would give lower-case "true" and "false", so booleans are spelled out
    // before it.
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

}  // namespace tv
