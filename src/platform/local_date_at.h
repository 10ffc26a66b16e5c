#pragma once

#include <chrono>

namespace tarvelo::platform {

// The calendar date of `time` in the local time zone.
std::chrono::year_month_day local_date_at(std::chrono::system_clock::time_point time);

}  // namespace tarvelo::platform
