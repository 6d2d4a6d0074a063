// Conversions of cell values (QVariant) as the class library's variants convert them.
#pragma once

#include <QString>
#include <QVariant>

namespace tv {

// The variant type name as the conversion message spells it: "Null", "OleStr", "Integer",
// "Int64", "Double", "Currency", "Boolean", "Date", "Array of Byte", ...
QString VarTypeName(const QVariant& v);

// The value as text. A null (invalid QVariant) raises EVariantTypeCastError
// "Could not convert variant of type (Null) into type (OleStr)".
QString VarToOleStr(const QVariant& v);

}  // namespace tv
