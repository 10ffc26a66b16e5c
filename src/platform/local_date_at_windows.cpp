#include "platform/local_date_at.h"

#include <time.h>

namespace tarvelo::platform {

std::chrono::year_month_day local_date_at(std::chrono::system_clock::time_point time) {
    const __time64_t seconds = std::chrono::system_clock::to_time_t(time);
    struct tm local {};
    _localtime64_s(&local, &seconds);
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

}  // namespace tarvelo::platform
