#pragma once

#include <cstddef>
#include <vector>

namespace tarvelo::gui {

// The width optimiser's measures, in pixels.
namespace column_fit {
// Narrower tables are fitted as if they had this width and scroll instead.
inline constexpr int MIN_AVAILABLE = 480;
// The table's frame and grid line inside the viewport's width.
inline constexpr int VIEWPORT_INSET = 4;
// Air around a heading text and around a cell text, beyond their measured advance.
inline constexpr int HEADING_PADDING = 24;
inline constexpr int CELL_PADDING = 18;
// Rows measured per column, so that a long report fits as fast as a short one.
inline constexpr int SAMPLE_ROWS = 100;
}  // namespace column_fit

// What the optimiser knows of one visible column.
struct ColumnWant {
    int desired = 0;  // the width that shows its content whole
    int minimum = 0;  // it never gets less
};

// The width the table can share out, from its viewport's width.
int available_column_width(int viewport_width);

// Widths for the columns in display order. When every column fits, each gets its desired width
// and the surplus goes to the column at `surplus_at`. Otherwise each gets its minimum plus a share
// of the room above the minimums, in proportion to how much it wants above its minimum. When the
// minimums alone exceed `available`, so do the widths; the table then scrolls sideways.
std::vector<int> fit_column_widths(const std::vector<ColumnWant>& wants, int available,
                                   std::size_t surplus_at);

}  // namespace tarvelo::gui
