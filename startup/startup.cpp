// The start of ft2edit: start-up in its fixed order and the command line.
#include "startup/startup.h"

#include <cstring>

#include "machine/vpc.h"
#include "screen/case_tables.h"
#include "screen/screen.h"
#include "serial/serial_link.h"

const char BANNER_TEXT[] =
    "`"
    "===== Ferrotinker II  [/h for help]`"
    "===== Software Version 1.1 - Hardware Version 1.x`"
    "===== Ferrotinker tools for Linux`"
    "===== Editor, compiler, downloader and DEBUG terminal`"
    "===== Free to use, copy and change`"
    "`~";

const char USAGE_TEXT[] =
    "`"
    "Command options: {filename{.???}} {/M} {/n}`"
    "`"
    "       filename = load filename.FT2`"
    "   filename.??? = load filename.???`"
    "             /M = monochrome mode`"
    "             /n = force use of serial port n, n=1..4`"
    "                  (required if RTS and DSR not shorted)`"
    "`~";

namespace {

constexpr int FILE_NAME_MAX = 28;  // leaves room for ".FT2" in the 32-character field
constexpr uint8_t VIDEO_MODE_MONO = 7;
constexpr uint16_t CURSOR_HIDDEN = 0x2000;

bool is_control(uint8_t ch) {
    return ch < 0x20;
}

// A name up to a blank, a control character or "/"; false when it is too long.
bool read_file_name(const uint8_t*& p) {
    int count = 0;
    bool dot_after_first = false;
    for (; !is_control(*p) && *p != ' ' && *p != '/'; ++p) {
        if (count == FILE_NAME_MAX) return false;
        uint8_t ch = to_upper(*p);
        if (count > 0 && ch == '.') dot_after_first = true;
        command_line.file_name[count++] = ch;
    }
    if (!dot_after_first) std::memcpy(command_line.file_name + count, FIELD_DEFAULT_EXTENSION, 4);
    command_line.load_without_prompt = true;
    return true;
}

// The option letter after "/"; false for any letter but 1 to 4 and M.
bool read_option(uint8_t letter) {
    if (letter >= '1' && letter <= '4') {
        set_forced_port(letter - '0');
        return true;
    }
    if (letter == 'M') {
        command_line.mono_option = true;
        return true;
    }
    return false;
}

// The video mode is read, never set: mode 7 is the monochrome adapter, anything else colour.
void set_up_display() {
    if (vpc::bios_get_video_mode() == VIDEO_MODE_MONO) {
        screen.video_segment = vpc::VIDEO_MONO_SEGMENT;
        screen.mono_adapter = true;
        use_mono_attributes();
        return;
    }
    screen.video_segment = vpc::VIDEO_COLOUR_SEGMENT;
    vpc::bios_set_border_colour(0);
    vpc::bios_set_blink(false);
    screen.mono_adapter = false;
    if (command_line.mono_option) use_mono_attributes();
}

}  // namespace

bool parse_command_line(const uint8_t* tail) {
    const uint8_t* p = tail;
    while (!is_control(*p)) {
        uint8_t ch = to_upper(*p);
        if (ch == ' ') {
            ++p;
        } else if (ch == '/') {
            if (!read_option(to_upper(p[1]))) return false;
            p += 2;
        } else {
            if (command_line.load_without_prompt) return false;  // a second file name
            if (!read_file_name(p)) return false;
        }
    }
    return true;
}

void start_ft2edit() {
    // The four working areas are static arrays of their owners, there before anything runs.
    const uint8_t* tail = vpc::dos_command_tail() + 1;  // after the length byte
    install_irq_hooks();
    build_case_tables();
    set_route(OutputRoute::Dos);
    print_text(BANNER_TEXT);
    if (!parse_command_line(tail)) {
        print_text(USAGE_TEXT);
        remove_irq_hooks();
        vpc::dos_exit(0);
    }
    set_route(OutputRoute::Direct);
    set_up_display();
    vpc::bios_set_cursor_shape(CURSOR_HIDDEN);
    read_screen_size();
    save_screen();
}
