/*
 * Turns a field kind into its enumerator's name, as a string literal that callers may keep and
 * must not free.
 */
#include "data/engine/FieldKind.h"

namespace tv {

const char* FieldKindName(FieldKind kind) {
    // Without a default label, compilers that check enum switches can warn when a new kind has no
    // name here.
    switch (kind) {
    case FieldKind::Unknown: return "Unknown";
    case FieldKind::String: return "String";
    case FieldKind::FixedChar: return "FixedChar";
    case FieldKind::Memo: return "Memo";
    case FieldKind::Smallint: return "Smallint";
    case FieldKind::Integer: return "Integer";
    case FieldKind::Word: return "Word";
    case FieldKind::Largeint: return "Largeint";
    case FieldKind::Float: return "Float";
    case FieldKind::Currency: return "Currency";
    case FieldKind::BCD: return "BCD";
    case FieldKind::Boolean: return "Boolean";
    case FieldKind::Date: return "Date";
    case FieldKind::Time: return "Time";
    case FieldKind::DateTime: return "DateTime";
    case FieldKind::Bytes: return "Bytes";
    case FieldKind::VarBytes: return "VarBytes";
    case FieldKind::Blob: return "Blob";
    case FieldKind::AutoInc: return "AutoInc";
    case FieldKind::Guid: return "Guid";
    }
    // Reached only by a number cast to FieldKind that matches no enumerator.
    return "Unknown";
}

}  // namespace tv
