#pragma once

#include <chrono>
#include <string_view>

namespace tarvelo::platform {

// Today's calendar date in the local time zone.
std::chrono::year_month_day local_date_today();

// Line end of text files on this system; program files are written with it.
#ifdef _WIN32
inline constexpr std::string_view TEXT_LINE_END = "\r\n";
#else
inline constexpr std::string_view TEXT_LINE_END = "\n";
#endif

}  // namespace tarvelo::platform
