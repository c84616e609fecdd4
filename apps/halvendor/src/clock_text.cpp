// Civil date from a day count: shift the epoch to 0000-03-01 (719468 days before 1970-01-01),
// split into 400-year eras of 146097 days, then year of era, day of year and month with the
// year starting in March so the leap day falls at its end.
#include "clock_text.hpp"

#include <chrono>

#include <fmt/format.h>

namespace halvendor {

std::uint64_t unix_now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::string utc_stamp(std::uint64_t seconds) {
    std::uint64_t days = seconds / 86400;
    std::uint64_t rem = seconds % 86400;
    std::uint64_t z = days + 719468;
    std::uint64_t era = z / 146097;
    std::uint64_t doe = z - era * 146097;
    std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::uint64_t y = yoe + era * 400;
    std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::uint64_t mp = (5 * doy + 2) / 153;
    std::uint64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::uint64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", y, m, d, rem / 3600, rem % 3600 / 60, rem % 60);
}

}  // namespace halvendor
