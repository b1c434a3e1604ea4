#include "startup/command_tables.h"

#include "editor/editor_loop.h"
#include "editor/files.h"

namespace {

// Each command owner binds its own line; a key bound to ignore_key does nothing yet.
const KeyEntry GLOBAL_ENTRIES[] = {
    {KEY_F1, ignore_key},     // show_help
    {KEY_ALT_H, ignore_key},  // show_help
    {KEY_ALT_R, ignore_key},  // compile_and_run
    {KEY_ALT_M, ignore_key},  // compile_and_map
    {KEY_ALT_B, ignore_key},  // compile_to_object
    {KEY_ALT_I, ignore_key},  // identify_module
    {KEY_TABLE_END, nullptr},
};

const KeyEntry EDIT_ENTRIES[] = {
    {KEY_TAB, type_tab},
    {KEY_ENTER, type_line_end},
    {KEY_ALT_X, ignore_key},  // cut_text
    {KEY_ALT_C, ignore_key},  // copy_text
    {KEY_ALT_V, ignore_key},  // paste_text
    {KEY_ALT_F, ignore_key},  // find_text
    {KEY_ALT_N, ignore_key},  // find_next
    {KEY_ALT_L, [](uint16_t) { load_file_command(); }},
    {KEY_ALT_S, [](uint16_t) { save_file_command(); }},
    {KEY_ALT_Q, [](uint16_t) { quit_editor(); }},
    {KEY_ESC, escape_key},
    {KEY_TABLE_END, nullptr},
};

}  // namespace

const KeyTable GLOBAL_KEYS = {GLOBAL_ENTRIES, search_edit_keys};
const KeyTable EDIT_KEYS = {EDIT_ENTRIES, search_motion_keys};
