// The process frame's shared part: the command-line results, the screen size and the exit.
#include "frame/frame.h"

#include "machine/vpc.h"
#include "screen/screen.h"
#include "serial/serial_link.h"

// Reads the screen size from the BIOS data area at start-up and after a resize, and hands the
// screen and interrupt lines back when the program ends.
CommandLine command_line;

namespace {

constexpr uint16_t CURSOR_MONO = 0x0B0C;
constexpr uint16_t CURSOR_COLOUR = 0x0607;
constexpr uint8_t ROWS_DEFAULT = 25;

}  // namespace

void read_screen_size() {
    screen.columns = vpc::peek8(vpc::BIOS_DATA_SEGMENT, vpc::BDA_SCREEN_COLUMNS);
    uint8_t last_row = vpc::peek8(vpc::BIOS_DATA_SEGMENT, vpc::BDA_SCREEN_LAST_ROW);
    // The BIOS byte is the index of the last row, so 49 gives 50 rows.
    screen.rows = last_row == 0 ? ROWS_DEFAULT : uint8_t(last_row + 1);
    build_row_offsets();
}

bool reread_screen_size() {
    // Copied first because read_screen_size overwrites both fields.
    const uint8_t columns = screen.columns;
    const uint8_t rows = screen.rows;
    vpc::bios_get_video_mode();
    read_screen_size();
    return screen.columns != columns || screen.rows != rows;
}

void exit_program() {
    set_route(OutputRoute::Dos);
    vpc::bios_set_cursor_shape(screen.mono_adapter ? CURSOR_MONO : CURSOR_COLOUR);
    restore_screen();
    remove_irq_hooks();
    vpc::dos_exit(0);
}

void reset_frame() {
    command_line = CommandLine{};
}
