// How a field of each kind turns a cell value into text and text into a cell value.
//
// Every text form here is independent of the machine's locale, so that what a grid shows and
// what it takes back are the same everywhere:
//   whole numbers ..... "42", "-7"
//   Float ............. shortest form with up to 15 significant digits ("3.25", "1e+20")
//   Currency .......... two decimals ("3.50")
//   Boolean ........... "True" / "False"
//   Date .............. "yyyy-MM-dd"; Time "HH:mm:ss"; DateTime "yyyy-MM-dd HH:mm:ss"
//   Memo, Blob ........ "(MEMO)" / "(BLOB)" with a value, "(Memo)" / "(Blob)" when null
//   Bytes, VarBytes ... "(Bytes)" / "(VarBytes)"
// A null shows as empty text in every other kind.
#pragma once

#include "data/engine/FieldKind.h"

#include <QChar>
#include <QString>
#include <QVariant>

namespace tv {

// True when the cell value is null (an invalid QVariant).
inline bool IsNullValue(const QVariant& v) { return !v.isValid(); }

// What a grid cell shows for the value.
QString DisplayTextOf(const ColumnInfo& column, const QVariant& value);

// Kinds a grid shows by their kind's name ("(MEMO)", "(Bytes)"), not by their value.
bool ShownByKindName(FieldKind kind);
// That text for a value of such a kind, null or not.
QString KindNameText(FieldKind kind, bool null);

// What an editor starts with: the display text, except that long text gives its real text.
QString EditTextOf(const ColumnInfo& column, const QVariant& value);

// Converts typed text into a value of the column's kind. Empty text gives null; text longer
// than a text column's declared length is cut to it. Raises EConvertError with the kind's
// message ("'%s' is not a valid integer value for field '%s'", ...) or EDatabaseError with the
// range message when a whole number lies outside its kind's range.
QVariant ValueFromText(const ColumnInfo& column, const QString& text);

// Whether a typed character can be part of a value of the kind.
bool IsValidCharFor(FieldKind kind, QChar c);

// The kind's default width in characters (a text column: its declared length).
int DefaultDisplayWidth(const ColumnInfo& column);

// Whole numbers, fractions, money and exact decimals.
bool IsNumericKind(FieldKind kind);

}  // namespace tv
