/*
 * Converts time stamps to DOS packed form, clamping before packing because packed_date does not
 * check its range: the year has 7 bits, so 2108 would wrap to 1980. Local time relies on
 * localtime_r, while UTC stamps and CP/M days share the calendar arithmetic of civil_from_days.
 */
#include "platform/clock.h"

#include <ctime>

namespace tal::platform {

namespace {

constexpr int64_t kDaysTo1980 = 3652;  // 1970-01-01 .. 1980-01-01
constexpr int64_t kDaysTo1978 = 2922;  // 1970-01-01 .. 1978-01-01

struct civil_date {
    int year, month, day;
};

// Days since 1970-01-01 (not negative) as a date of the proleptic
// Gregorian calendar.
civil_date civil_from_days(int64_t days) {
    // Counts from 1 March of year 0, which puts the leap day at the end of a counted year. Day
    // 3652 becomes z 723120, era 4, doe 138732.
    const int64_t z = days + 719468;
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the year counted from the previous March, hence the extra 1:
    // day 3652 has yoe 379 and month 1, giving 379 + 1600 + 1 = 1980.
    return {static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

}  // namespace

void dos_stamp_from_unix(int64_t seconds, uint16_t& date, uint16_t& time) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // tm_year counts from 1900, so 80 is 1980 and 207 below is 2107.
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
        date = packed_date(1980, 1, 1);
        time = 0;
        return;
    }
    if (tm.tm_year > 207) {
        date = packed_date(2107, 12, 31);
        time = packed_time(23, 59, 58);
        return;
    }
    date = packed_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    time = packed_time(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void dos_stamp_from_tm(const std::tm& tm, uint16_t& date, uint16_t& time) {
    int year = tm.tm_year + 1900;
    bool sane = tm.tm_mon >= 0 && tm.tm_mon < 12 && tm.tm_mday >= 1 && tm.tm_mday <= 31 && tm.tm_hour >= 0 &&
                tm.tm_hour < 24 && tm.tm_min >= 0 && tm.tm_min < 60 && tm.tm_sec >= 0 && tm.tm_sec <= 60;
    if (!sane || year < 1980) {
        date = packed_date(1980, 1, 1);
        time = 0;
        return;
    }
    if (year > 2107) {
        date = packed_date(2107, 12, 31);
        time = packed_time(23, 59, 58);
        return;
    }
    date = packed_date(year, tm.tm_mon + 1, tm.tm_mday);
    // Second 60 would pack as 30, one past the last valid value; 59 packs as 29.
    time = packed_time(tm.tm_hour, tm.tm_min, tm.tm_sec < 59 ? tm.tm_sec : 59);
}

void dos_stamp_from_utc(int64_t seconds, uint16_t& date, uint16_t& time) {
    // This also keeps negative values out of the division and remainder below.
    if (seconds < kDaysTo1980 * 86400) {
        date = packed_date(1980, 1, 1);
        time = 0;
        return;
    }
    const int64_t days = seconds / 86400;
    const auto rest = static_cast<int>(seconds % 86400);
    const civil_date d = civil_from_days(days);
    if (d.year > 2107) {
        date = packed_date(2107, 12, 31);
        time = packed_time(23, 59, 58);
        return;
    }
    date = packed_date(d.year, d.month, d.day);
    time = packed_time(rest / 3600, rest % 3600 / 60, rest % 60);
}

uint16_t dos_date_from_cpm_day(uint32_t day) {
    // Day 1 is 1978-01-01 itself, hence the - 1: day 731 gives 3652, the first date that is not
    // clamped.
    const int64_t days = kDaysTo1978 - 1 + static_cast<int64_t>(day);
    if (days < kDaysTo1980) return packed_date(1980, 1, 1);
    const civil_date d = civil_from_days(days);
    if (d.year > 2107) return packed_date(2107, 12, 31);
    return packed_date(d.year, d.month, d.day);
}

}  // namespace tal::platform
