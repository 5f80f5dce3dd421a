#include "platform/clock.h"

#include <ctime>

namespace tal::platform {

namespace {

uint16_t pack_date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
uint16_t pack_time(int hours, int minutes, int seconds) {
    return static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

}  // namespace

void dos_stamp_from_unix(int64_t seconds, uint16_t& date, uint16_t& time) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
        date = pack_date(1980, 1, 1);
        time = 0;
        return;
    }
    if (tm.tm_year > 207) {
        date = pack_date(2107, 12, 31);
        time = pack_time(23, 59, 58);
        return;
    }
    date = pack_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    time = pack_time(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace tal::platform
