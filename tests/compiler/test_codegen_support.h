// Helpers for the code-generation tests: compile a source and read the program stream back
// as a string of '0' and '1', one character per bit address.
#pragma once

#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "compiler/codegen.h"
#include "compiler/eeprom_image.h"
#include "error_programs.h"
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
    return stream_bits(0, stream_end());
}

// The bits of statement i, up to the next statement or the END appended after the last one.
inline std::string statement_bits(uint16_t i) {
    uint16_t from = codegen.statements[i].bit_address;
    uint16_t to = i + 1 < codegen.statement_count ? codegen.statements[i + 1].bit_address
                                                  : uint16_t(eeprom_image.write_position - 7);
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

// ---------------------------------------------------------------- hand assembly
//
// Expected streams are written as fields and turned into bits here, by the rules of the stream
// alone, so that a test does not compare the compiler with itself:
//   0 1          a flag bit
//   #v           a constant element (v decimal, or hex with 0x)
//   B8 W3 n1 b63 a variable read of byte 8, word 3, nib 1, bit 63; B8() the indexed read,
//                =B8 the write, =B8() the indexed write
//   + - * NEG .. an operator element by its source name (NEG negation, ~ or NOT code 02h,
//                AND OR XOR the codes of & | ^)
//   t05          a token, hex;  g1 a GOSUB number;  c4 a LOOKDOWN comparison
//   @42 @name    an address field of bit 42 or of a label;  N the field of the bit after it
//                (labels: those defined with L:, and "top", bit 14)
//   P:name       a label as a value: DDh and the label's address field
//   L:name       defines a label at this bit address (no bits)
// An element right after another element gets its leading 1 bit; after a flag, token or
// address field it is a first element.
struct Assembly {
    std::string bits;
    std::map<std::string, uint16_t> labels;
    uint16_t origin;  // the bit address of the first field
    uint16_t here() const { return uint16_t(origin + bits.size()); }
};

inline uint8_t operator_code(const std::string& name) {
    static const std::map<std::string, uint8_t> CODES = {
        {"SQR", 0x00}, {"ABS", 0x01}, {"~", 0x02},   {"NOT", 0x02}, {"NEG", 0x03}, {"DCD", 0x04},
        {"NCD", 0x05}, {"COS", 0x06}, {"SIN", 0x07}, {"HYP", 0x08}, {"ATN", 0x09}, {"&", 0x0A},
        {"AND", 0x0A}, {"|", 0x0B},   {"OR", 0x0B},  {"^", 0x0C},   {"XOR", 0x0C}, {"MIN", 0x0D},
        {"MAX", 0x0E}, {"+", 0x0F},   {"-", 0x10},   {"*/", 0x11},  {"*", 0x12},   {"**", 0x13},
        {"//", 0x14},  {"/", 0x15},   {"DIG", 0x16}, {"<<", 0x17},  {">>", 0x18},  {"REV", 0x19},
        {">=", 0x1A},  {"<=", 0x1B},  {"=", 0x1C},   {"<>", 0x1D},  {">", 0x1E},   {"<", 0x1F},
    };
    auto found = CODES.find(name);
    if (found == CODES.end()) throw std::runtime_error("unknown field " + name);
    return found->second;
}

inline void assemble_pass(std::string_view text, Assembly& a) {
    a.bits.clear();
    bool after_element = false;
    auto element = [&](const std::string& coded) {
        if (after_element) a.bits += '1';
        a.bits += coded;
        after_element = true;
    };
    auto address_of = [&](const std::string& name) -> uint16_t {
        if (std::isdigit(uint8_t(name[0]))) return uint16_t(std::stoul(name, nullptr, 0));
        auto found = a.labels.find(name);
        return found == a.labels.end() ? 0 : found->second;
    };
    std::string word;
    std::istringstream in{std::string(text)};
    while (in >> word) {
        char c = word[0];
        if (word == "0" || word == "1") {
            a.bits += word;
            after_element = false;
        } else if (c == '#') {
            element(constant_bits(uint16_t(std::stoul(word.substr(1), nullptr, 0))));
        } else if (word.size() > 1 && std::strchr("=BWnb", c) && word != "=" &&
                   (c == '=' || std::isdigit(uint8_t(word[1])))) {
            bool write = c == '=';
            std::string v = write ? word.substr(1) : word;
            bool indexed = v.size() > 2 && v.substr(v.size() - 2) == "()";
            if (indexed) v = v.substr(0, v.size() - 2);
            static const std::string SIZES = "bnBW";
            uint8_t size = uint8_t(SIZES.find(v[0]));
            uint8_t code = uint8_t(0x30 + (indexed ? 4 : 0) + (write ? 8 : 0));
            element(variable_bits(code, size, uint8_t(std::stoul(v.substr(1)))));
        } else if (c == 't' && word.size() == 3 && std::isxdigit(uint8_t(word[1]))) {
            a.bits += tok(uint8_t(std::stoul(word.substr(1), nullptr, 16)));
            after_element = false;
        } else if (c == 'g' && word.size() > 1 && std::isdigit(uint8_t(word[1]))) {
            a.bits += field(uint16_t(std::stoul(word.substr(1))), 8);
            after_element = false;
        } else if (c == 'c' && word.size() == 2 && std::isdigit(uint8_t(word[1]))) {
            a.bits += field(uint16_t(word[1] - '0'), 3);
            after_element = false;
        } else if (c == '@' && word.size() > 1) {
            a.bits += address(address_of(word.substr(1)));
            after_element = false;
        } else if (word == "N") {
            a.bits += address(uint16_t(a.here() + 14));
            after_element = false;
        } else if (word.rfind("P:", 0) == 0) {
            a.bits += "11011101" + address(address_of(word.substr(2)));
            after_element = true;
        } else if (word.rfind("L:", 0) == 0) {
            a.labels[word.substr(2)] = a.here();
        } else {
            element(field(operator_code(word), 6));
        }
    }
}

// Two passes: the first finds the labels (every field has a fixed width). A statement alone
// starts at bit 14, behind the start address, where the tests put the label "top".
inline std::string assemble(std::string_view text, uint16_t origin = 0) {
    Assembly a;
    a.origin = origin;
    a.labels["top"] = 14;
    assemble_pass(text, a);
    assemble_pass(text, a);
    return a.bits;
}

class BackTest : public front::FrontTest {};

}  // namespace back

namespace back {

// Compiles a source that must succeed and gives the bits of its statement i.
inline std::string code_of(std::string_view source, uint16_t i = 0) {
    front::Outcome outcome = front::compile_text(source);
    if (!outcome.ok) return "error: " + outcome.message + " at '" + outcome.span_text + "'";
    if (i >= codegen.statement_count) return "no statement";
    return statement_bits(i);
}

// A table of errors: each source fails with its message, selecting exactly its span text.
class ErrorTable : public BackTest, public ::testing::WithParamInterface<ErrorCase> {};

inline void expect_error(const ErrorCase& c) {
    front::Outcome outcome = front::compile_text(c.source);
    ASSERT_FALSE(outcome.ok) << c.source;
    EXPECT_EQ(outcome.message, c.message) << c.source;
    EXPECT_EQ(outcome.span_text, c.span_text) << c.source;
}

}  // namespace back

namespace back {

// A statement that follows "top:" at the start of a program.
inline std::string assemble_statement(std::string_view text) {
    return assemble(text, 14);
}

}  // namespace back
