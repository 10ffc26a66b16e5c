#include "platform/local_date.h"

#include <time.h>

namespace tarvelo::platform {

std::chrono::year_month_day local_date_today() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

}  // namespace tarvelo::platform
