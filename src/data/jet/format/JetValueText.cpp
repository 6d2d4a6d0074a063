/*
 * Turns stored date/time, GUID, numeric and currency values into text. The date path splits a day
 * count into a calendar day and milliseconds, shifts the day to a count from 0000-03-01, derives
 * the civil date from that and writes fixed-width digits into a local buffer. The other
 * conversions are independent of it, and no state is kept between calls.
 */
#include "data/jet/format/JetValueText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace tv {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 0000-03-01 to 1899-12-30 in the proleptic Gregorian calendar.
constexpr int64_t kEpochShift = 693899;

// The civil date of a day number counted from 0000-03-01 (Howard Hinnant's algorithm).
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    // Division truncates toward zero, so a negative z is first lowered by 146096 to get the floor:
    // z = -1 gives era -1 and doe 146096, never a negative doe.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, so the leap day ends the year. For z = 693899: era 4, yoe 299, doy
    // 304, mp 9, hence day 30, month 12, year 1899.
    int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Writes `value` as exactly `width` decimal digits (snprintf is slow for a million dates).
void PutDigits(char* at, int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = char('0' + value % 10);
}

// Divides a 128-bit magnitude by 10 in place, returning the remainder.
int DivideBy10(unsigned __int128& v) {
    unsigned __int128 q = v / 10;
    int r = int(v - q * 10);
    v = q;
    return r;
}

}  // namespace

void JetSplitDays(double days, int64_t& day, int64_t& msInDay) {
    const double whole = std::trunc(days);
    day = int64_t(whole);
    msInDay = std::llround(std::fabs(days - whole) * double(kMsPerDay));
    if (msInDay >= kMsPerDay) {
        // Rounded up to midnight: the next day in the calendar.
        ++day;
        msInDay -= kMsPerDay;
    }
}

double JetJoinDays(int64_t day, int64_t msInDay) {
    const double fraction = double(msInDay) / double(kMsPerDay);
    return day < 0 ? double(day) - fraction : double(day) + fraction;
}

bool JetDateTimeText(double days, char separator, QByteArray& out) {
    // Checked before the split because converting a NaN or huge double to int64_t is undefined;
    // the exact year limit is tested once the date is known.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return false;
    int64_t day = 0, inDay = 0;
    JetSplitDays(days, day, inDay);
    int year, month, dom;
    CivilFromDays(day + kEpochShift, year, month, dom);
    if (year < 1 || year > 9999) return false;
    char buf[24];
    PutDigits(buf, year, 4);
    buf[4] = '-';
    PutDigits(buf + 5, month, 2);
    buf[7] = '-';
    PutDigits(buf + 8, dom, 2);
    buf[10] = separator;
    PutDigits(buf + 11, int(inDay / 3600000), 2);
    buf[13] = ':';
    PutDigits(buf + 14, int(inDay / 60000 % 60), 2);
    buf[16] = ':';
    PutDigits(buf + 17, int(inDay / 1000 % 60), 2);
    int n = 19;
    if (inDay % 1000 != 0) {
        buf[n] = '.';
        PutDigits(buf + n + 1, int(inDay % 1000), 3);
        n += 4;
    }
    out = QByteArray(buf, n);
    return true;
}

QString JetGuidText(JetBytes b) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(b.U32(0)),
                  unsigned(b.U16(4)), unsigned(b.U16(6)), b.U8(8), b.U8(9), b.U8(10), b.U8(11), b.U8(12), b.U8(13), b.U8(14),
                  b.U8(15));
    return QString::fromLatin1(buf);
}

QString JetNumericText(JetBytes b, int scale) {
    unsigned __int128 v = 0;
    // Words come most significant first, so each one shifts the earlier ones up by 32 bits.
    for (int word = 0; word < 4; ++word) v = (v << 32) | b.U32(1 + size_t(word) * 4);
    bool negative = (b.U8(0) & 0x80) != 0 && v != 0;
    std::string digits;
    while (v != 0) digits.insert(digits.begin(), char('0' + DivideBy10(v)));
    scale = std::clamp(scale, 0, 38);
    // Leaves at least one digit before the point: 5 with scale 2 becomes "005", then "0.05", and
    // zero with scale 0 becomes "0".
    if (int(digits.size()) <= scale) digits.insert(0, size_t(scale + 1 - int(digits.size())), '0');
    if (scale > 0) digits.insert(digits.size() - size_t(scale), 1, '.');
    return QString::fromLatin1((negative ? "-" : "") + digits);
}

QString JetCurrencyText(int64_t v) {
    bool negative = v < 0;
    // Negating as unsigned also works for the smallest int64_t, whose magnitude has no signed
    // form.
    uint64_t m = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", negative ? "-" : "", (unsigned long long)(m / 10000),
                  (unsigned long long)(m % 10000));
    return QString::fromLatin1(buf);
}

}  // namespace tv
