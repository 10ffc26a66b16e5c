#include "gui/report_view/column_widths.h"

#include <algorithm>

namespace tarvelo::gui {

int available_column_width(int viewport_width) {
    return std::max(column_fit::MIN_AVAILABLE, viewport_width - column_fit::VIEWPORT_INSET);
}

std::vector<int> fit_column_widths(const std::vector<ColumnWant>& wants, int available,
                                   std::size_t surplus_at) {
    std::vector<int> widths;
    widths.reserve(wants.size());
    long long total_desired = 0;
    for (const auto& want : wants) total_desired += std::max(want.desired, want.minimum);
    if (total_desired <= available) {
        for (const auto& want : wants) widths.push_back(std::max(want.desired, want.minimum));
        if (!widths.empty())
            widths[surplus_at < widths.size() ? surplus_at : 0] +=
                static_cast<int>(available - total_desired);
        return widths;
    }
    long long total_minimum = 0;
    for (const auto& want : wants) total_minimum += want.minimum;
    const long long room = std::max(0LL, available - total_minimum);
    const long long flexible = std::max(1LL, total_desired - total_minimum);
    for (const auto& want : wants) {
        const int above = std::max(want.desired, want.minimum) - want.minimum;
        widths.push_back(want.minimum + static_cast<int>(room * above / flexible));
    }
    return widths;
}

}  // namespace tarvelo::gui
