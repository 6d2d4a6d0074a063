// Text forms of Jet values that have no native C++ type: date/time, replication id, numeric
// and currency. Shared by the engine (which stores them in SQLite) and jet-export.
#pragma once

#include "data/jet/format/JetBytes.h"

#include <QByteArray>
#include <QString>

namespace tv {

// A date/time is stored as days since 1899-12-30: the whole part is the day (before the epoch
// too: -1 is 1899-12-29), the fraction's size is the time of day, for a date before the epoch
// as well (-1.25 is 1899-12-29 06:00, not 1899-12-28 18:00), as Access reads it.
// JetSplitDays gives the day (from the epoch, in calendar order) and the time in milliseconds
// (0 to 86,399,999), rounded to the millisecond; JetJoinDays is its inverse.
void JetSplitDays(double days, int64_t& day, int64_t& msInDay);
double JetJoinDays(int64_t day, int64_t msInDay);

// A date/time as "YYYY-MM-DD<sep>HH:MM:SS" with ".mmm" added when there are milliseconds.
// False (out untouched) when the value is not finite or outside the years 1..9999.
bool JetDateTimeText(double days, char separator, QByteArray& out);

// A replication id (16 bytes) as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
QString JetGuidText(JetBytes bytes);

// A numeric value (sign byte, then four little-endian 32-bit words, the most significant
// first) as a decimal string with `scale` decimals ("-1", "3.50").
QString JetNumericText(JetBytes bytes, int scale);

// A currency value (a count of 1/10000) with four decimals ("3.5000").
QString JetCurrencyText(int64_t tenThousandths);

}  // namespace tv
