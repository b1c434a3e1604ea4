// What a PC keyboard can put into the BIOS keyboard buffer, written from the keyboard's layout
// rather than from the decoder's tables, so that tests of arbitrary terminal input can check
// that every key decoded is one a program could have received from a real keyboard.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/display_host.h"

namespace pc_keyboard {

// The letter keys by scan code, row by row: scan code, then the letters left to right.
struct LetterRow {
    uint8_t first_scan;
    const char* letters;
};
constexpr LetterRow LETTER_ROWS[] = {{0x10, "QWERTYUIOP"}, {0x1E, "ASDFGHJKL"}, {0x2C, "ZXCVBNM"}};

// The letter on the key of a scan code, or 0.
inline char letter_of_scan(uint8_t scan) {
    for (const LetterRow& row : LETTER_ROWS) {
        const std::size_t length = std::strlen(row.letters);
        if (scan >= row.first_scan && scan < row.first_scan + length)
            return row.letters[scan - row.first_scan];
    }
    return 0;
}

// Ranges of scan codes that come with character 00h: Shift+Tab, Alt+letters, F1-F10 alone,
// the cursor pad, F1-F10 with Shift, Ctrl or Alt, the cursor pad with Ctrl, F11 and F12 with
// every shift key, Ctrl+Up, Ctrl+Down, Ctrl+Ins and Ctrl+Del.
struct ScanRange {
    uint8_t first, last;
};
constexpr ScanRange EXTENDED_SCANS[] = {
    {0x0F, 0x0F}, {0x10, 0x19}, {0x1E, 0x26}, {0x2C, 0x32}, {0x3B, 0x44},
    {0x47, 0x49}, {0x4B, 0x4B}, {0x4D, 0x4D}, {0x4F, 0x53}, {0x54, 0x71},
    {0x73, 0x77}, {0x84, 0x8D}, {0x91, 0x93},
};

// Keys whose character is not on a letter key: (character, scan code).
struct NamedKey {
    uint8_t ch, scan;
};
constexpr NamedKey NAMED_KEYS[] = {
    {0x08, 0x0E},  // BkSp
    {0x7F, 0x0E},  // Ctrl+BkSp
    {0x09, 0x0F},  // Tab
    {0x0D, 0x1C},  // Enter
    {0x0A, 0x1C},  // Ctrl+Enter
    {0x1B, 0x01},  // Esc
    {0x20, 0x39},  // Space
};

constexpr uint8_t LEFT_SHIFT = 0x02;

// Why the key is not one a PC keyboard gives, or nullptr when it is.
inline const char* fault_of(const vpc::BiosKey& key) {
    if (key.shift_flags != 0 && key.shift_flags != LEFT_SHIFT) return "unknown shift flags";
    if (key.ch == 0x00) {
        // Not a key of the PC's keyboard, but of the virtual PC's: a paste announced.
        if (key.scan == vpc::BIOS_SCAN_PASTE && key.shift_flags == 0) return nullptr;
        for (const ScanRange& range : EXTENDED_SCANS)
            if (key.scan >= range.first && key.scan <= range.last) return nullptr;
        return "character 00h with a scan code of no extended key";
    }
    if (key.scan == 0x00) {
        // Characters typed without a key of their own (Alt+digits, a national layout): any
        // printable one, or a control code from Ctrl with a punctuation key.
        if (key.ch >= 0x20 && key.ch != 0x7F) return nullptr;
        if (key.ch >= 0x1B && key.ch <= 0x1F) return nullptr;
        return "a control code without its key";
    }
    for (const NamedKey& named : NAMED_KEYS)
        if (named.ch == key.ch && named.scan == key.scan) return nullptr;
    const char letter = letter_of_scan(key.scan);
    if (letter == 0) return "a character with the scan code of no key that carries it";
    const bool same_letter = key.ch == uint8_t(letter) || key.ch == uint8_t(letter - 'A' + 'a');
    const bool ctrl_letter = key.ch == uint8_t(letter - 'A' + 1);
    if (same_letter || ctrl_letter) return nullptr;
    return "a letter key with another character";
}

}  // namespace pc_keyboard
