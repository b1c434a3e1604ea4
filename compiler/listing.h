// The listing of a compiled program: one line per statement, its bit address in hexadecimal,
// its source line, then its fields read back from the stream:
//   0 1            flags (the first value flag, item and list flags, ends of sequences)
//   #84            a constant element; byte8 word3 nib1 bit63: a variable read
//   byte8()        an indexed read; =byte8 and =byte8(): the write forms
//   + - * // NEG   operator elements, by their source names (NEG for negation, ~ for NOT)
//   tok HIGH       the instruction token (LET for an assignment, SEROUT\ and SERIN\ with a
//                  flow-control pin, FREQOUT2 with two frequencies)
//   @2A            an address field, the bit address it holds in hexadecimal
//   g1             a GOSUB number; cmp<= a LOOKDOWN comparison
// The 1 before each element of a sequence but the first is not shown. A head line gives the
// start address and the return slots; the END that the compiler appends shows line 0.
#pragma once

#include <cstdint>
#include <string>

// The listing of the program in eeprom_image, decoded with the statement records of the last
// compile; empty when the stream cannot be decoded.
std::string program_listing();

// The fields of the one statement at a bit address of an EEPROM image, as a listing line shows
// them after the source line (without the leading blank); empty when no statement is there.
std::string statement_text(const uint8_t* image, uint16_t bit_address);
