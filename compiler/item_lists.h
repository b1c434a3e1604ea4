// The item lists of SEROUT and DEBUG (output) and SERIN (input): formatters, strings, repeats,
// skips and waits, and the "?" forms that also send the item's text as typed.
#pragma once

#include <cstdint>

// Constants that tell the module what an item is.
constexpr uint16_t ITEM_DEC = 0x01B6;
constexpr uint16_t ITEM_STRING = 0x0200;
constexpr uint16_t ITEM_REPEAT = 0x0400;  // REP out, SKIP in
constexpr uint16_t ITEM_WAITSTR = 0x0800;
constexpr uint16_t ITEM_WAITSTR_LENGTH = 0x0A00;
constexpr uint16_t ITEM_WAIT = 0x0C44;
constexpr uint16_t ITEM_DEFAULT_LENGTH = 0x20;
constexpr uint16_t ITEM_QUOTE = 0x22;
constexpr uint16_t ITEM_RETURN = 0x0D;
constexpr uint16_t FORMATTER_INDICATED = 0x0800;  // the "?" form of a non-decimal formatter
constexpr uint16_t FORMATTER_DECIMAL = 0x06;
constexpr uint8_t WAIT_VALUES = 6;

// From the first item up to the first element after an item that is not ",", left unread.
void compile_output_items();
void compile_input_items();
// The text of a "?" item's expression as typed, one character item each, then " = " and,
// with quote, the quotation mark; the read position is left at the expression.
void write_item_name(bool quote);
