#include "platform/local_date.h"

#include <windows.h>

namespace tarvelo::platform {

std::chrono::year_month_day local_date_today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return std::chrono::year_month_day{std::chrono::year{now.wYear}, std::chrono::month{now.wMonth},
                                       std::chrono::day{now.wDay}};
}

}  // namespace tarvelo::platform
