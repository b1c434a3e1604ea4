// ft2edit: the integrated editor, compiler, downloader and DEBUG terminal.
#include "editor/editor_loop.h"
#include "editor/files.h"
#include "editor/redraw.h"
#include "editor/text_buffer.h"
#include "platform/machine.h"
#include "startup/command_tables.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
    vpc::start_terminal_machine(argc, argv);
    start_ft2edit();
    // Editor set-up: the text area from the screen size, the cursor at 0 in the empty text.
    set_text_area_size();
    editor_state.cursor = 0;
    install_unsaved_text_rescue();
    editor_loop(GLOBAL_KEYS, EDIT_KEYS);
}
