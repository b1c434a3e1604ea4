// Keyboard codes and key tables: every keystroke becomes one 16-bit KeyCode, and every place
// that handles keys looks the code up in a KeyTable.
#pragma once

#include <cstdint>
#include <optional>

// 00xxh a character; 01xxh an extended key (BIOS character 00h) or BkSp (01 08h); 02xxh the
// same with a Shift key held.
using KeyCode = uint16_t;

constexpr KeyCode KEY_TAB = 0x0009;
constexpr KeyCode KEY_CTRL_ENTER = 0x000A;
constexpr KeyCode KEY_ENTER = 0x000D;
constexpr KeyCode KEY_CTRL_Y = 0x0019;
constexpr KeyCode KEY_CTRL_Z = 0x001A;
constexpr KeyCode KEY_ESC = 0x001B;
constexpr KeyCode KEY_SPACE = 0x0020;
constexpr KeyCode KEY_N = 0x004E;
constexpr KeyCode KEY_Y = 0x0059;
constexpr KeyCode KEY_CTRL_BKSP = 0x007F;
constexpr KeyCode KEY_BKSP = 0x0108;
constexpr KeyCode KEY_SHIFT_BKSP = 0x0208;
constexpr KeyCode KEY_ALT_Q = 0x0110;
constexpr KeyCode KEY_ALT_R = 0x0113;
constexpr KeyCode KEY_ALT_T = 0x0114;
constexpr KeyCode KEY_ALT_I = 0x0117;
constexpr KeyCode KEY_ALT_S = 0x011F;
constexpr KeyCode KEY_ALT_F = 0x0121;
constexpr KeyCode KEY_ALT_H = 0x0123;
constexpr KeyCode KEY_ALT_L = 0x0126;
constexpr KeyCode KEY_ALT_X = 0x012D;
constexpr KeyCode KEY_ALT_C = 0x012E;
constexpr KeyCode KEY_ALT_V = 0x012F;
constexpr KeyCode KEY_ALT_B = 0x0130;
constexpr KeyCode KEY_ALT_N = 0x0131;
constexpr KeyCode KEY_ALT_M = 0x0132;
constexpr KeyCode KEY_F1 = 0x013B;
constexpr KeyCode KEY_F4 = 0x013E;
constexpr KeyCode KEY_F5 = 0x013F;
constexpr KeyCode KEY_F7 = 0x0141;
constexpr KeyCode KEY_F8 = 0x0142;
constexpr KeyCode KEY_F9 = 0x0143;
constexpr KeyCode KEY_HOME = 0x0147;
constexpr KeyCode KEY_UP = 0x0148;
constexpr KeyCode KEY_PGUP = 0x0149;
constexpr KeyCode KEY_LEFT = 0x014B;
constexpr KeyCode KEY_RIGHT = 0x014D;
constexpr KeyCode KEY_END = 0x014F;
constexpr KeyCode KEY_DOWN = 0x0150;
constexpr KeyCode KEY_PGDN = 0x0151;
constexpr KeyCode KEY_DEL = 0x0153;
constexpr KeyCode KEY_CTRL_LEFT = 0x0173;
constexpr KeyCode KEY_CTRL_RIGHT = 0x0174;
constexpr KeyCode KEY_CTRL_PGDN = 0x0176;
constexpr KeyCode KEY_CTRL_PGUP = 0x0184;
constexpr KeyCode KEY_CTRL_UP = 0x018D;
constexpr KeyCode KEY_CTRL_DOWN = 0x0191;
constexpr KeyCode KEY_SHIFT_HOME = 0x0247;
constexpr KeyCode KEY_SHIFT_UP = 0x0248;
constexpr KeyCode KEY_SHIFT_PGUP = 0x0249;
constexpr KeyCode KEY_SHIFT_LEFT = 0x024B;
constexpr KeyCode KEY_SHIFT_RIGHT = 0x024D;
constexpr KeyCode KEY_SHIFT_END = 0x024F;
constexpr KeyCode KEY_SHIFT_DOWN = 0x0250;
constexpr KeyCode KEY_SHIFT_PGDN = 0x0251;
constexpr KeyCode KEY_SHIFT_INS = 0x0252;
constexpr KeyCode KEY_SHIFT_DEL = 0x0253;
constexpr KeyCode KEY_SHIFT_F5 = 0x0258;
constexpr KeyCode KEY_SHIFT_F7 = 0x025A;
constexpr KeyCode KEY_SHIFT_F8 = 0x025B;
constexpr KeyCode KEY_SHIFT_CTRL_LEFT = 0x0273;
constexpr KeyCode KEY_SHIFT_CTRL_RIGHT = 0x0274;
constexpr KeyCode KEY_SHIFT_CTRL_PGDN = 0x0276;
constexpr KeyCode KEY_SHIFT_CTRL_PGUP = 0x0284;
// The virtual PC's announcement of a paste (vpc::take_pasted_text gives its text).
constexpr KeyCode KEY_PASTE = 0x01FF;

// Ends a KeyTable; never a KeyCode.
constexpr uint16_t KEY_TABLE_END = 0xFFFF;

// A handler is given the value it was found for. The tables also dispatch other 16-bit values
// (DOS error codes), hence the plain uint16_t.
using KeyHandler = void (*)(uint16_t value);

struct KeyEntry {
    uint16_t value;
    KeyHandler handler;
};

// Constant data: entries ended by {KEY_TABLE_END, nullptr}, and the action for every value
// that no entry holds.
struct KeyTable {
    const KeyEntry* entries;
    KeyHandler default_action;
};

// Does not wait: nothing when the BIOS has no key waiting.
std::optional<KeyCode> read_key();
KeyCode wait_key();
// Throws away the keys typed ahead, then waits for the next one.
KeyCode flush_and_wait_key();
// A printable key comes back upper-cased (the Y/N prompts).
KeyCode wait_key_upper();
bool is_printable(KeyCode code);
// Whether a Shift key was down when the last key was taken (what tells Ctrl+Shift+Z from
// Ctrl+Z, whose codes are the same).
bool shift_held();
// Runs the handler of the first entry holding value, or the table's default action.
void dispatch_key(uint16_t value, const KeyTable& table);
