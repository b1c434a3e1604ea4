// The PC text-mode character set: the glyph of every byte as Unicode, its ASCII stand-in for
// terminals outside a UTF-8 locale, and the way back from a typed character to its byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vpc {

// The glyph of a byte as a Unicode code point; 00h shows as a blank.
char32_t cp437_to_unicode(uint8_t byte);

// A printable ASCII character that looks enough like the glyph (box lines as + - |, blocks as #).
char cp437_to_ascii(uint8_t byte);

// The byte whose glyph is the code point, or -1 when the character set has no such glyph.
// 00h is never returned (its blank is the space, 20h).
int cp437_from_unicode(char32_t code_point);

// The byte whose glyph the UTF-8 character at `text` is, `text` moved past the character; -1
// when the character is malformed or has no glyph (`text` then moves past its first byte).
int cp437_from_utf8(const char*& text);

// The glyph as UTF-8 into out (room for 4 bytes); returns the number of bytes written.
std::size_t cp437_to_utf8(uint8_t byte, char* out);

}  // namespace vpc
