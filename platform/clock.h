// DOS packed dates and times, and the time stamps that archives keep in
// other forms converted to them: seconds since 1970 in the host's local time (archivers on
// Unix write them in place of DOS stamps) or in UTC (LHarc level-2 headers),
// and CP/M day numbers (LBR libraries).
#pragma once

#include <cstdint>
#include <ctime>

namespace tal {

// The DOS directory formats: date = (year - 1980) << 9 | month << 5 | day,
// time = hours << 11 | minutes << 5 | seconds / 2.
constexpr uint16_t packed_date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t packed_time(int hours, int minutes, int seconds) {
    return static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

}  // namespace tal

namespace tal::platform {

// The time stamp as a DOS packed date and packed time in local time,
// clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
void dos_stamp_from_unix(int64_t seconds, uint16_t& date, uint16_t& time);

// The same in UTC, whatever the host's time zone.
void dos_stamp_from_utc(int64_t seconds, uint16_t& date, uint16_t& time);

// Broken-down time fields as a DOS stamp, clamped the same way; fields out
// of their ranges give 1980-01-01 00:00:00, a leap second counts as 59.
void dos_stamp_from_tm(const std::tm& tm, uint16_t& date, uint16_t& time);

// Day number (day 1 = 1 January 1978) as a DOS packed date, clamped to
// 1980-01-01 .. 2107-12-31.
uint16_t dos_date_from_cpm_day(uint32_t day);

}  // namespace tal::platform
