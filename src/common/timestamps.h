#pragma once

#include <chrono>
#include <string>

namespace tarvelo {

// "YYYY-MM-DDTHH:MM:SS+00:00".
std::string utc_timestamp(std::chrono::system_clock::time_point when);

// The local time of `when` with its offset, "YYYY-MM-DDTHH:MM:SS+HH:MM".
std::string local_timestamp(std::chrono::system_clock::time_point when);

}  // namespace tarvelo
