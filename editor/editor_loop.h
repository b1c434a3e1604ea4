// The editor's main loop: ages the one-key flags, redraws when the keyboard is idle, reads one
// key and runs what it is bound to. Commands return to it; nothing calls it again.
#pragma once

#include <cstdint>

#include "screen/keyboard.h"

// Cursor motion, selection and deletion: the last table searched.
extern const KeyTable MOTION_KEYS;

// Runs forever with the top's tables: global_keys is searched first, then edit_keys (through
// search_edit_keys, the default action of global_keys), then MOTION_KEYS.
[[noreturn]] void editor_loop(const KeyTable& global_keys, const KeyTable& edit_keys);

// One pass of the loop (the body of editor_loop).
void editor_pass();

// Default actions that chain the tables: the edit table given to editor_loop, then MOTION_KEYS.
void search_edit_keys(uint16_t key);
void search_motion_keys(uint16_t key);

// Typing a character: replaces an active selection; refused with "Buffer full" at capacity.
void type_char(uint8_t ch);
// Handlers of EDIT_KEYS that belong to the editor.
void type_tab(uint16_t key);
void type_line_end(uint16_t key);
void escape_key(uint16_t key);
// Does nothing: for keys whose commands are not there.
void ignore_key(uint16_t key);
