// Keystrokes from the BIOS keyboard service turned into KeyCodes, and the key-table search.
#include "screen/keyboard.h"

#include "machine/vpc.h"
#include "screen/case_tables.h"

namespace {

constexpr uint8_t SHIFT_FLAGS_EITHER_SHIFT = 0x03;  // bit 0 right Shift, bit 1 left Shift
constexpr uint8_t CHAR_EXTENDED = 0x00;
constexpr uint8_t CHAR_BKSP = 0x08;

static_assert(KEY_PASTE == 0x0100 + vpc::PASTE_SCAN_CODE, "a paste reads as an extended key");

}  // namespace

std::optional<KeyCode> read_key() {
    if (!vpc::bios_key_waiting()) return std::nullopt;
    uint16_t key = vpc::bios_read_key();
    uint8_t ch = uint8_t(key);
    uint8_t scan = uint8_t(key >> 8);
    if (ch == CHAR_EXTENDED || ch == CHAR_BKSP) {
        KeyCode code = KeyCode(0x0100 + (ch == CHAR_BKSP ? CHAR_BKSP : scan));
        // Shift is sampled now, when the key is taken, not when it was typed.
        if (vpc::bios_shift_flags() & SHIFT_FLAGS_EITHER_SHIFT) code += 0x0100;
        return code;
    }
    return KeyCode(ch);
}

KeyCode wait_key() {
    for (;;) {
        if (std::optional<KeyCode> key = read_key()) return *key;
    }
}

KeyCode flush_and_wait_key() {
    while (read_key()) {
    }
    return wait_key();
}

KeyCode wait_key_upper() {
    KeyCode code = wait_key();
    return is_printable(code) ? KeyCode(to_upper(uint8_t(code))) : code;
}

bool shift_held() {
    return (vpc::bios_shift_flags() & SHIFT_FLAGS_EITHER_SHIFT) != 0;
}

bool is_printable(KeyCode code) {
    return code >= 0x0020 && code <= 0x00FF && code != 0x007F;
}

void dispatch_key(uint16_t value, const KeyTable& table) {
    for (const KeyEntry* entry = table.entries; entry->value != KEY_TABLE_END; ++entry) {
        if (entry->value == value) {
            entry->handler(value);
            return;
        }
    }
    table.default_action(value);
}
