#include "data/sqlite/SqliteDates.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <cstdio>

namespace tv {

namespace {

// Reads `n` decimal digits at p; -1 when any is not a digit.
int Digits(const char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// The Julian day of a valid Gregorian date with a year from 1 on (the calendar QDate uses).
qint64 JulianDay(int y, int m, int d) {
    const int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * qint64(yy) + yy / 4 - yy / 100 + yy / 400 - 32045;
}

bool ValidDate(int y, int m, int d) {
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
    return m != 2 || d < 29 || (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
}

// "YYYY-MM-DD" at the start of s, as its Julian day.
bool DatePart(const char* s, int len, qint64& julianDay) {
    if (len < 10 || s[4] != '-' || s[7] != '-') return false;
    const int y = Digits(s, 4), m = Digits(s + 5, 2), d = Digits(s + 8, 2);
    if (!ValidDate(y, m, d)) return false;
    julianDay = JulianDay(y, m, d);
    return true;
}

QByteArray DateText(qint64 julianDay) {
    const QDate d = QDate::fromJulianDay(julianDay);
    char buf[16];
    return QByteArray(buf, std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year(), d.month(), d.day()));
}

QByteArray TimeText(qint64 ms) {
    char buf[16];
    const int s = int(ms / 1000), h = s / 3600, m = s / 60 % 60, sec = s % 60, f = int(ms % 1000);
    const int n = f ? std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, m, sec, f)
                    : std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, sec);
    return QByteArray(buf, n);
}

}  // namespace

bool ParseStoredTime(const char* s, int len, qint64& slot) {
    if (len < 5 || s[2] != ':') return false;
    const int h = Digits(s, 2), mi = Digits(s + 3, 2);
    int sec = 0, ms = 0;
    if (len > 5) {
        if (len < 8 || s[5] != ':' || (sec = Digits(s + 6, 2)) < 0) return false;
        if (len > 8) {
            if (s[8] != '.' || len == 9) return false;
            for (int i = 9; i < len; ++i)
                if (s[i] < '0' || s[i] > '9') return false;
            const int n = std::min(len - 9, 3);
            ms = Digits(s + 9, n);
            for (int i = n; i < 3; ++i) ms *= 10;
        }
    }
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || sec > 59) return false;
    slot = ((qint64(h) * 60 + mi) * 60 + sec) * 1000 + ms;
    return true;
}

bool ParseStoredDateTime(const char* s, int len, qint64& slot) {
    qint64 day, time = 0;
    if (!DatePart(s, len, day)) return false;
    if (len > 10 && ((s[10] != ' ' && s[10] != 'T') || !ParseStoredTime(s + 11, len - 11, time))) return false;
    slot = day * kMsPerDay + time;
    return true;
}

// A date, or a date and time whose time is midnight.
bool ParseStoredDate(const char* s, int len, qint64& slot) {
    qint64 day, ms;
    if (len == 10) {
        if (!DatePart(s, len, day)) return false;
        slot = day;
        return true;
    }
    if (!ParseStoredDateTime(s, len, ms) || ms % kMsPerDay != 0) return false;
    slot = ms / kMsPerDay;
    return true;
}

namespace {

// A read time is written back as it stands when it has seconds and either no fraction or a
// fraction of exactly three digits that is not zero; the date part is always four, two and two
// digits once read.
bool IsStoredTimeForm(const char* s, int len) {
    return len == 8 || (len == 12 && !(s[9] == '0' && s[10] == '0' && s[11] == '0'));
}

}  // namespace

bool IsStoredDateForm(FieldKind kind, const char* s, int len) {
    switch (kind) {
    case FieldKind::Date: return len == 10;
    case FieldKind::Time: return IsStoredTimeForm(s, len);
    default: return len > 11 && s[10] == ' ' && IsStoredTimeForm(s + 11, len - 11);
    }
}

QByteArray StoredDateText(FieldKind kind, qint64 slot) {
    switch (kind) {
    case FieldKind::Date: return DateText(slot);
    case FieldKind::Time: return TimeText(slot);
    default: return DateText(slot / kMsPerDay) + ' ' + TimeText(slot % kMsPerDay);
    }
}

QByteArray StoredDateText(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        return d.isValid() ? DateText(d.toJulianDay()) : QByteArray();
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        return t.isValid() ? TimeText(t.msecsSinceStartOfDay()) : QByteArray();
    }
    default: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid()) return {};
        return StoredDateText(FieldKind::DateTime, dt.date().toJulianDay() * kMsPerDay + dt.time().msecsSinceStartOfDay());
    }
    }
}

}  // namespace tv
