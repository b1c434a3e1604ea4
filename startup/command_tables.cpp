#include "startup/command_tables.h"

#include "debugger/debug_view.h"
#include "editor/clipboard.h"
#include "editor/editor_loop.h"
#include "editor/files.h"
#include "editor/find.h"
#include "editor/help.h"
#include "editor/text_buffer.h"
#include "editor/undo.h"
#include "link/download.h"
#include "startup/compile_commands.h"

namespace {

// Every global command keeps an active selection alive; help and the compile driver do so
// themselves, identify does not.
void identify_command(uint16_t) {
    keep_selection();
    identify_module();
}

// F9 keeps a selection as the other global commands do; F5 keeps it through the compile.
void breakpoint_command(uint16_t) {
    keep_selection();
    toggle_breakpoint();
}

// Ctrl+Shift+Z, where the terminal reports it, redoes as Ctrl+Y does.
void undo_key(uint16_t) {
    if (shift_held()) {
        redo_change();
    } else {
        undo_change();
    }
}

// One line per command, each bound by the owner of its command.
const KeyEntry GLOBAL_ENTRIES[] = {
    {KEY_F1, [](uint16_t) { show_help(); }},
    {KEY_ALT_H, [](uint16_t) { show_help(); }},
    {KEY_ALT_R, [](uint16_t) { compile_and_run(); }},
    {KEY_ALT_M, [](uint16_t) { compile_and_map(); }},
    {KEY_ALT_B, [](uint16_t) { compile_to_object(); }},
    {KEY_ALT_I, identify_command},
    {KEY_F5, [](uint16_t) { debug_program(); }},
    {KEY_F9, breakpoint_command},
    {KEY_TABLE_END, nullptr},
};

const KeyEntry EDIT_ENTRIES[] = {
    {KEY_TAB, type_tab},
    {KEY_ENTER, type_line_end},
    {KEY_ALT_X, [](uint16_t) { cut_text(); }},
    {KEY_ALT_C, [](uint16_t) { copy_text(); }},
    {KEY_ALT_V, [](uint16_t) { paste_text(); }},
    {KEY_PASTE, [](uint16_t) { paste_terminal_text(); }},
    {KEY_ALT_F, [](uint16_t) { find_text(); }},
    {KEY_ALT_N, [](uint16_t) { find_next(); }},
    {KEY_ALT_L, [](uint16_t) { load_file_command(); }},
    {KEY_ALT_S, [](uint16_t) { save_file_command(); }},
    {KEY_ALT_Q, [](uint16_t) { quit_editor(); }},
    {KEY_ESC, escape_key},
    {KEY_CTRL_Z, undo_key},
    {KEY_CTRL_Y, [](uint16_t) { redo_change(); }},
    {KEY_TABLE_END, nullptr},
};

}  // namespace

const KeyTable GLOBAL_KEYS = {GLOBAL_ENTRIES, search_edit_keys};
const KeyTable EDIT_KEYS = {EDIT_ENTRIES, search_motion_keys};
