// Every subsystem of ft2edit back to its program-start state, for tests that run the whole
// program on a fresh headless machine; one list, so that a new subsystem is reset everywhere.
#pragma once

#include "compiler/eeprom_image.h"
#include "debugger/debug_view.h"
#include "editor/clipboard.h"
#include "editor/files.h"
#include "editor/find.h"
#include "editor/text_buffer.h"
#include "editor/undo.h"
#include "link/debug_terminal.h"
#include "link/memory_map.h"
#include "screen/screen.h"
#include "serial/serial_link.h"
#include "startup/startup.h"

inline void reset_ft2edit_subsystems() {
    reset_screen();
    reset_frame();
    reset_serial_link();
    reset_debug_terminal();
    reset_memory_map();
    reset_text_buffer();
    reset_journal();
    reset_files();
    reset_find();
    reset_clipboard();
    clear_image();
    reset_debug_view();
}
