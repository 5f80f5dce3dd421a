// Time stamps that archives keep in forms other than DOS's, as DOS packed
// dates and times: seconds since 1970 in the host's local time (archivers on
// Unix write them in place of DOS stamps) or in UTC (LHarc level-2 headers),
// and CP/M day numbers (LBR libraries).
#pragma once

#include <cstdint>

namespace tal::platform {

// The time stamp as a DOS packed date and packed time in local time,
// clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
void dos_stamp_from_unix(int64_t seconds, uint16_t& date, uint16_t& time);

// The same in UTC, whatever the host's time zone.
void dos_stamp_from_utc(int64_t seconds, uint16_t& date, uint16_t& time);

// Day number (day 1 = 1 January 1978) as a DOS packed date, clamped to
// 1980-01-01 .. 2107-12-31.
uint16_t dos_date_from_cpm_day(uint32_t day);

}  // namespace tal::platform
