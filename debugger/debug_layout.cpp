// Where the debugger's panes stand: laid out afresh for every screen size, from a single cell up.
#include "debugger/debug_view.h"

namespace {

constexpr uint8_t FIRST_PANE_ROW = 3;    // below the top edge, the title bar and the rule
constexpr uint8_t ROWS_BELOW_PANES = 3;  // the two key rows and the bottom edge

uint8_t at_least_zero(int n) {
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}

}  // namespace

DebugLayout debug_layout(uint8_t columns, uint8_t rows, uint8_t digits) {
    DebugLayout layout{};
    const uint8_t inner = at_least_zero(columns - 2);  // inside the frame's sides
    const uint8_t pane_rows = at_least_zero(rows - FIRST_PANE_ROW - ROWS_BELOW_PANES);
    layout.run_keys_row = at_least_zero(rows - 3);
    layout.input_keys_row = at_least_zero(rows - 2);
    layout.side_by_side = columns >= DEBUG_SIDE_BY_SIDE_MIN;
    if (layout.side_by_side) {
        const uint8_t source_width = uint8_t(inner - DEBUG_SIDE_WIDTH - 1);
        layout.source = {1, FIRST_PANE_ROW, source_width, pane_rows};
        layout.side = {uint8_t(1 + source_width + 1), FIRST_PANE_ROW, DEBUG_SIDE_WIDTH, pane_rows};
    } else {
        // The text takes the upper half; the side pane, as wide as the screen, the rest.
        const uint8_t source_rows = uint8_t(pane_rows / 2);
        layout.source = {1, FIRST_PANE_ROW, inner, source_rows};
        layout.side = {1, uint8_t(FIRST_PANE_ROW + source_rows), inner,
                       uint8_t(pane_rows - source_rows)};
    }
    // The breakpoint mark and the line number; the text's mark columns come after it.
    const uint8_t gutter = uint8_t(digits + 1);
    layout.gutter_width = gutter < layout.source.width ? gutter : layout.source.width;
    split_side_pane(layout, 1);
    return layout;
}

void split_side_pane(DebugLayout& layout, uint16_t variable_lines) {
    const int free_rows = layout.side.height - DEBUG_SIDE_FIXED_ROWS;
    int wanted = variable_lines < 1 ? 1 : variable_lines;
    int room = free_rows - DEBUG_OUTPUT_ROWS_MIN;
    int rows = wanted < room ? wanted : room;
    if (rows < 1) rows = 1;
    layout.variable_rows = uint8_t(rows);
    layout.output_rows = at_least_zero(free_rows - rows);
}
