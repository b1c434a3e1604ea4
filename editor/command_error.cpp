#include "editor/command_error.h"

#include <cstring>

#include "editor/redraw.h"
#include "editor/text_buffer.h"
#include "screen/screen.h"

CompileCommand compile_command;

namespace {

// A window exactly as wide as "ERROR ", the diamond, a blank and the message, with the
// command's title at the right end of the key line.
void show_error_window(const char* message) {
    std::size_t n = std::strlen(message);
    const char* title = compile_command == CompileCommand::Run ? "Run" : "Map";
    char list[] = {char(n + 5), 2, char(0xE3), title[0], title[1], title[2], '~', 0, 0, '~', '~'};
    draw_window(uint8_t(n + 8), 3, list);
    print_error("~");
    for (const char* c = message; *c; ++c)
        put_char(uint8_t(*c));
}

}  // namespace

void show_command_error(const CompileError& error) {
    if (error.has_span) {
        editor_state.cursor = error.span.start;
        editor_state.mark = error.span.end;
        activate_selection();
    }
    redraw_editor();
    show_error_window(error.message);
    if (error.advice) show_bottom_line(error.advice);
    move_to(0, 2);
    hit_any_key();
}
