// The top of ft2edit: the key tables that bind the commands of every subsystem.
#pragma once

#include "screen/keyboard.h"

// Help, the compile commands, identify and the debugger's F5 and F9; searched first.
extern const KeyTable GLOBAL_KEYS;
// Keys that type control characters, clipboard, find, files, quit and Esc; searched second.
extern const KeyTable EDIT_KEYS;
