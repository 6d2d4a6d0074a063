// How a declared SQLite column type maps to a field kind.
#pragma once

#include "data/engine/FieldKind.h"

namespace tv {

// Fills kind, size, precision and scale of `column` from a declared type such as
// "VARCHAR(50)", "NUMERIC(10,2)" or "DATE" (any case). Returns false when the type is empty,
// leaving the column untouched; an unfamiliar type gets a kind by SQLite's affinity rules.
// Text without a declared length ("TEXT", "VARCHAR") is an ordinary text field; only a
// long-text declaration ("MEMO", "LONGTEXT", "CLOB", "NTEXT", ...) is a memo.
bool KindFromDeclaredType(const QString& declaredType, ColumnInfo& column);

// The kind for a column without a declared type, from the storage class of a value in it
// (SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL).
FieldKind KindFromStorageClass(int storageClass);

}  // namespace tv
