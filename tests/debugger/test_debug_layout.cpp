// The debugger's layout for screens of every size: the panes side by side from 72 columns on,
// stacked below; the side pane's rows shared between the variables and the output; nothing
// outside the frame.
#include <gtest/gtest.h>

#include "debugger/debug_view.h"

namespace {

struct LayoutCase {
    int columns, rows;
    DebugPane source, side;
    bool side_by_side;
    int run_keys_row;
};

// The text pane: the frame's side, the gutter (mark and 3 digits) and the text with its mark
// columns; then the divider and the side pane of 34 columns.
const LayoutCase LAYOUTS[] = {
    {80, 25, {1, 3, 43, 19}, {45, 3, 34, 19}, true, 22},
    {132, 43, {1, 3, 95, 37}, {97, 3, 34, 37}, true, 40},
    {72, 25, {1, 3, 35, 19}, {37, 3, 34, 19}, true, 22},
    {71, 25, {1, 3, 69, 9}, {1, 12, 69, 10}, false, 22},
    {40, 12, {1, 3, 38, 3}, {1, 6, 38, 3}, false, 9},
    {1, 1, {1, 3, 0, 0}, {1, 3, 0, 0}, false, 0},
};

TEST(DebugLayout, PanesForTheScreenSize) {
    for (const LayoutCase& c : LAYOUTS) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
        const DebugLayout l = debug_layout(uint8_t(c.columns), uint8_t(c.rows), 3);
        auto expect_pane = [](const DebugPane& got, const DebugPane& want) {
            EXPECT_EQ(got.column, want.column);
            EXPECT_EQ(got.row, want.row);
            EXPECT_EQ(got.width, want.width);
            EXPECT_EQ(got.height, want.height);
        };
        expect_pane(l.source, c.source);
        expect_pane(l.side, c.side);
        EXPECT_EQ(l.side_by_side, c.side_by_side);
        EXPECT_EQ(l.run_keys_row, c.run_keys_row);
        EXPECT_EQ(l.gutter_width, c.source.width < 4 ? c.source.width : 4);
        // Inside the frame, above the key rows.
        if (c.columns >= 3 && c.rows >= 6) {
            EXPECT_LE(l.side.column + l.side.width, c.columns - 1);
            EXPECT_LE(l.side.row + l.side.height, c.rows - 3);
            EXPECT_EQ(l.input_keys_row, c.rows - 2);
        }
    }
}

// The variables get the rows they need, the output keeps three while there is room; a short
// pane still shows one variable row.
TEST(DebugLayout, SidePaneRowsBetweenVariablesAndOutput) {
    struct Case {
        int side_rows;
        int variable_lines;
        int variable_rows, output_rows;
    };
    const Case cases[] = {
        {19, 2, 2, 7},    {19, 6, 6, 3}, {19, 12, 6, 3}, {19, 0, 1, 8},
        {37, 12, 12, 15}, {12, 5, 1, 1}, {4, 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side_rows << " rows, " << c.variable_lines);
        DebugLayout l{};
        l.side.height = uint8_t(c.side_rows);
        split_side_pane(l, uint16_t(c.variable_lines));
        EXPECT_EQ(l.variable_rows, c.variable_rows);
        EXPECT_EQ(l.output_rows, c.output_rows);
    }
}

}  // namespace
