// The host's local time, for time stamps that archives store as seconds
// since 1970 (archivers on Unix write them in place of DOS stamps).
#pragma once

#include <cstdint>

namespace tal::platform {

// The time stamp as a DOS packed date and packed time in local time,
// clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
void dos_stamp_from_unix(int64_t seconds, uint16_t& date, uint16_t& time);

}  // namespace tal::platform
