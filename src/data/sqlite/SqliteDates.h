// The text forms an SQLite register stores dates and times in (SQLite has no date class),
// read and written in this one place.
//
//   date ............. "YYYY-MM-DD"
//   time ............. "HH:MM:SS", or "HH:MM:SS.fff" with milliseconds
//   date and time .... "YYYY-MM-DD HH:MM:SS[.fff]"
// Reading also takes "HH:MM", more than three digits of a fraction (cut to milliseconds) and
// 'T' in place of the blank. Values are read into and written from the row store's slots (see
// data/engine/Snapshot.h).
#pragma once

#include "data/engine/Snapshot.h"

#include <QByteArray>
#include <QVariant>

namespace tv {

// Each reads the whole of s[0, length) and gives false, leaving `slot` alone, when it is not
// the form (or names no real date or time).
bool ParseStoredDate(const char* s, int length, qint64& slot);
bool ParseStoredTime(const char* s, int length, qint64& slot);
bool ParseStoredDateTime(const char* s, int length, qint64& slot);

// Whether s[0, length), which the kind's Parse function above has read, is already the form
// StoredDateText writes for its value (said from the text alone, without writing it).
bool IsStoredDateForm(FieldKind kind, const char* s, int length);

// The form a slot of the Date, Time or DateTime kind is written in.
QByteArray StoredDateText(FieldKind kind, qint64 slot);
// The form of a QDate, QTime or QDateTime (anything else: as a date and time).
QByteArray StoredDateText(const QVariant& value);

}  // namespace tv
