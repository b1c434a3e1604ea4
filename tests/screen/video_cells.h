// Test helpers: a direct-route screen on the headless machine, and video memory read back as
// cells, independently of the Screen's own row-offset table.
#pragma once

#include <cstdint>
#include <string>

#include "machine/headless.h"
#include "machine/vpc.h"
#include "screen/case_tables.h"
#include "screen/screen.h"

namespace test_screen {

struct Cell {
    uint8_t ch;
    uint8_t attr;
};

inline vpc::headless::Options screen_options(int columns, int rows, bool mono_adapter = false) {
    vpc::headless::Options options;
    options.columns = columns;
    options.rows = rows;
    options.mono_adapter = mono_adapter;
    return options;
}

// A fresh machine whose screen the program has taken over, as after start-up's display set-up.
inline void start_direct_screen(const vpc::headless::Options& options = {}) {
    vpc::headless::reset(options);
    reset_screen();
    build_case_tables_for(case_pairs_for_code_page(437));
    screen.columns = uint8_t(options.columns);
    screen.rows = uint8_t(options.rows);
    screen.mono_adapter = options.mono_adapter;
    screen.video_segment =
        options.mono_adapter ? vpc::VIDEO_MONO_SEGMENT : vpc::VIDEO_COLOUR_SEGMENT;
    if (options.mono_adapter) use_mono_attributes();
    // Cells the program never wrote read as 0, so that stray writes show.
    for (uint16_t segment : {vpc::VIDEO_COLOUR_SEGMENT, vpc::VIDEO_MONO_SEGMENT}) {
        uint8_t* video = vpc::video_segment(segment);
        for (int i = 0; i < 65536; ++i)
            video[i] = 0;
    }
    build_row_offsets();
    set_route(OutputRoute::Direct);
}

inline Cell cell(int column, int row) {
    const uint8_t* video = vpc::video_segment(screen.video_segment);
    uint16_t offset = uint16_t((row * screen.columns + column) * 2);
    return {video[offset], video[uint16_t(offset + 1)]};
}

// The characters of n cells from (column, row) on.
inline std::string chars_at(int column, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char(cell(column + i, row).ch);
    return s;
}

// The attributes of n cells as a string of bytes.
inline std::string attrs_at(int column, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char(cell(column + i, row).attr);
    return s;
}

inline void position(uint8_t column, uint8_t row) {
    screen.output_column = column;
    screen.output_row = row;
}

}  // namespace test_screen
