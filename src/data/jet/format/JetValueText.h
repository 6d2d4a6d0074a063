// Text forms of Jet values that have no native C++ type: date/time, replication id, numeric
// and currency. Shared by the engine (which stores them in SQLite) and jet-export.
#pragma once

#include "data/jet/format/JetBytes.h"

#include <QByteArray>
#include <QString>

namespace tv {

// A date/time, stored as days since 1899-12-30 (fraction = time of day), as
// "YYYY-MM-DD<sep>HH:MM:SS" with ".mmm" added when there are milliseconds. The value is taken
// as a plain count of days rounded to the millisecond. False (out untouched) when the value
// is not finite or outside the years 1..9999.
bool JetDateTimeText(double days, char separator, QByteArray& out);

// A replication id (16 bytes) as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
QString JetGuidText(JetBytes bytes);

// A numeric value (sign byte, then four little-endian 32-bit words, the most significant
// first) as a decimal string with `scale` decimals ("-1", "3.50").
QString JetNumericText(JetBytes bytes, int scale);

// A currency value (a count of 1/10000) with four decimals ("3.5000").
QString JetCurrencyText(int64_t tenThousandths);

}  // namespace tv
