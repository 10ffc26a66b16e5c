#include "gui/report_view/column_widths.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tarvelo::gui {
namespace {

struct FitCase {
    const char* name;
    std::vector<ColumnWant> wants;
    int available;
    std::size_t surplus_at;
    std::vector<int> widths;
};

TEST(ColumnWidths, FitTheAvailableWidthAsTheOptimiserPromises) {
    const FitCase cases[] = {
        {"room for all: the surplus goes to the named column",
         {{100, 40}, {50, 40}},
         300,
         1,
         {100, 200}},
        {"exact fit leaves nothing to share", {{100, 40}, {50, 40}}, 150, 0, {100, 50}},
        {"a desire below the minimum counts as the minimum", {{10, 40}}, 100, 0, {100}},
        {"too little room: minimum plus a proportional share",
         {{200, 50}, {100, 50}},
         200,
         0,
         {125, 75}},
        {"shares are whole pixels, rounded down", {{101, 1}, {101, 1}}, 101, 0, {50, 50}},
        {"below the minimums every column keeps its minimum and the table scrolls",
         {{200, 80}, {90, 80}},
         100,
         0,
         {80, 80}},
        {"minimums wider than the table are kept", {{300, 300}, {200, 40}}, 250, 0, {300, 40}},
        {"no columns", {}, 500, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fit_column_widths(c.wants, c.available, c.surplus_at), c.widths);
    }
}

TEST(ColumnWidths, TheTableSharesItsViewportLessItsFrameButNeverLessThanTheFloor) {
    EXPECT_EQ(available_column_width(1000), 1000 - column_fit::VIEWPORT_INSET);
    EXPECT_EQ(available_column_width(column_fit::MIN_AVAILABLE + column_fit::VIEWPORT_INSET),
              column_fit::MIN_AVAILABLE);
    EXPECT_EQ(available_column_width(200), column_fit::MIN_AVAILABLE);
}

}  // namespace
}  // namespace tarvelo::gui
