// Helpers for the code-generation tests: compile a source and read the program stream back
// as a string of '0' and '1', one character per bit address.
#pragma once

#include <string>
#include <string_view>

#include "compiler/codegen.h"
#include "compiler/eeprom_image.h"
#include "front_fixture.h"

namespace back {

inline bool stream_bit(uint16_t p) {
    return (eeprom_image.image[EEPROM_SIZE - 1 - p / 8] >> (7 - p % 8)) & 1;
}

// Bit addresses [from, to) of the stream.
inline std::string stream_bits(uint16_t from, uint16_t to) {
    std::string bits;
    for (uint16_t p = from; p < to; ++p)
        bits += stream_bit(p) ? '1' : '0';
    return bits;
}

// The whole stream written by the last compile.
inline std::string whole_stream() {
    return stream_bits(0, eeprom_image.write_position);
}

// The bits of statement i, up to the next statement or the end of the stream.
inline std::string statement_bits(uint16_t i) {
    uint16_t from = codegen.statements[i].bit_address;
    uint16_t to = i + 1 < codegen.statement_count ? codegen.statements[i + 1].bit_address
                                                  : eeprom_image.write_position;
    return stream_bits(from, to);
}

// Spaces in an expected bit string are only there to show the fields.
inline std::string bits(std::string_view spaced) {
    std::string plain;
    for (char c : spaced)
        if (c != ' ') plain += c;
    return plain;
}

// The constant element of v as a first element, written out by hand from its rule.
inline std::string constant_bits(uint16_t v) {
    int n = 0;
    for (uint16_t rest = v; rest > 1; rest >>= 1)
        ++n;
    std::string code;
    for (int i = 5; i >= 0; --i)
        code += ((0x20 + n) >> i) & 1 ? '1' : '0';
    if (v == 0) return code + "1";
    if (v == (1u << n)) return code + "0";
    for (int i = n; i >= 0; --i)
        code += (v >> i) & 1 ? '1' : '0';
    return code;
}

// K(v): flag 1 and the constant element.
inline std::string K(uint16_t v) {
    return "1" + constant_bits(v);
}

// An element code after the first: 1 and 6 bits.
inline std::string op(uint8_t code) {
    std::string s = "1";
    for (int i = 5; i >= 0; --i)
        s += (code >> i) & 1 ? '1' : '0';
    return s;
}

inline std::string field(uint16_t value, int width) {
    std::string s;
    for (int i = width - 1; i >= 0; --i)
        s += (value >> i) & 1 ? '1' : '0';
    return s;
}

inline std::string tok(uint8_t code) {
    return field(code, 7);
}

inline std::string address(uint16_t a) {
    return field(a % 8, 3) + field(a / 8, 11);
}

// A variable element of size s and index i, as a first element.
inline std::string variable_bits(uint8_t code, uint8_t size, uint8_t index) {
    static constexpr int WIDTHS[4] = {8, 6, 5, 4};
    return field(code + size, 6) + field(index, WIDTHS[size]);
}

class BackTest : public front::FrontTest {};

}  // namespace back
