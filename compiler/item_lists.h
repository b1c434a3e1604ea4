// The item lists of SEROUT and DEBUG (output) and SERIN (input): formatters, strings, repeats,
// skips and waits, and the "?" forms that also send the item's text as typed.
#pragma once

#include <cstdint>

#include "module/stream_encoding.h"

// From the first item up to the first element after an item that is not ",", left unread.
void compile_output_items();
void compile_input_items();
// The text of a "?" item's expression as typed, one character item each, then " = " and,
// with quote, the quotation mark; the read position is left at the expression.
void write_item_name(bool quote);
