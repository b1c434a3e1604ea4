/*
 * Makes text fit for one line of terminal output in a single pass. Plain ASCII is copied, a valid
 * multi-byte character is copied whole, and whatever is left goes out as an escape for one byte,
 * after which the scan resumes at the very next byte.
 */
#include "host/printable.h"

#include <cstddef>
#include <cstdint>

namespace vpc {

namespace {

struct ShortEscape {
    char byte;
    char letter;
};
const ShortEscape SHORT_ESCAPES[] = {{'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'},
                                     {'\v', 'v'}, {'\f', 'f'}, {'\r', 'r'}, {'\\', '\\'}};

void escape_byte(uint8_t byte, std::string& out) {
    for (const ShortEscape& entry : SHORT_ESCAPES) {
        if (entry.byte == char(byte)) {
            out += '\\';
            out += entry.letter;
            return;
        }
    }
    // Always three digits, so a digit that follows in the text cannot be read as part of the
    // escape. For 1Bh the three parts are 0, 3 and 3, giving \033.
    out += '\\';
    out += char('0' + (byte >> 6));
    out += char('0' + ((byte >> 3) & 7));
    out += char('0' + (byte & 7));
}

// The length of the well-formed UTF-8 character at text[at] that is no C1 control, or 0.
std::size_t printable_character_length(const std::string& text, std::size_t at) {
    const uint8_t lead = uint8_t(text[at]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead > 0xF4 || length == 0 || at + length > text.size()) return 0;
    // The mask keeps the lead byte's payload bits: 1Fh, 0Fh or 07h for lengths 2, 3 and 4. C3h A9h
    // gives 3, then 3 << 6 | 29h = E9h.
    char32_t code_point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const uint8_t next = uint8_t(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code_point = code_point << 6 | (next & 0x3F);
    }
    // Indexed by length: E0h 80h AFh decodes to 2Fh, below 800h, and is refused.
    static const char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < SMALLEST[length] || code_point > 0x10FFFF) return 0;  // overlong, too large
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;            // a surrogate
    // C2h 9Bh is valid UTF-8 for U+009B, but returning 0 makes it come out as \302\233.
    if (code_point <= 0x9F) return 0;                                      // a C1 control
    return length;
}

}  // namespace

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const uint8_t byte = uint8_t(text[at]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += char(byte);
            ++at;
        } else if (std::size_t length = byte >= 0x80 ? printable_character_length(text, at) : 0) {
            out.append(text, at, length);
            at += length;
        } else {
            escape_byte(byte, out);
            ++at;
        }
    }
    return out;
}

}  // namespace vpc
