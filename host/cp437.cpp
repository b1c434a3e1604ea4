#include "host/cp437.h"

#include <array>

namespace vpc {
namespace {

// Bytes 00h-1Fh and 7Fh-FFh; 20h-7Eh are ASCII and map to themselves.
constexpr std::array<char16_t, 32> LOW_GLYPHS = {
    u' ', u'☺', u'☻', u'♥', u'♦', u'♣', u'♠', u'•', u'◘', u'○', u'◙', u'♂', u'♀', u'♪', u'♫', u'☼',
    u'►', u'◄', u'↕', u'‼', u'¶', u'§', u'▬', u'↨', u'↑', u'↓', u'→', u'←', u'∟', u'↔', u'▲', u'▼',
};

// Indexed by byte - 7Fh: B0h is entry 49, the light shade U+2591.
constexpr std::array<char16_t, 129> HIGH_GLYPHS = {
    u'⌂',  // 7Fh
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç',
    u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',  // 80h
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù',
    u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',  // 90h
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º',
    u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',  // A0h
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖',
    u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',  // B0h
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟',
    u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',  // C0h
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫',
    u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',  // D0h
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ',
    u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',  // E0h
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈',
    u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',  // F0h
};

// Stand-ins, indexed like the glyph tables.
constexpr char LOW_ASCII[] = " oOv***.#o#mfdd*><|!PS_|^v><L-^v";
constexpr char HIGH_ASCII[] =
    "^"                  // 7Fh house
    "CueaaaaceeeiiiAA"   // 80h
    "EaAooouuyOUcLYPf"   // 90h
    "aiounNao?--%%!<>"   // A0h
    "###|++++++|+++++"   // B0h
    "++++-++++++++=++"   // C0h
    "+++++++++++#####"   // D0h
    "aBGpSsutFTOd8oen"   // E0h
    "=+><()/~o..vn2# ";  // F0h // F0h

static_assert(sizeof(LOW_ASCII) == 33);
static_assert(sizeof(HIGH_ASCII) == 130);

}  // namespace

char32_t cp437_to_unicode(uint8_t byte) {
    if (byte < 0x20) return LOW_GLYPHS[byte];
    if (byte < 0x7F) return byte;
    return HIGH_GLYPHS[byte - 0x7F];
}

char cp437_to_ascii(uint8_t byte) {
    if (byte < 0x20) return LOW_ASCII[byte];
    if (byte < 0x7F) return static_cast<char>(byte);
    return HIGH_ASCII[byte - 0x7F];
}

int cp437_from_unicode(char32_t code_point) {
    if (code_point >= 0x20 && code_point < 0x7F) return static_cast<int>(code_point);
    // Typed characters are rare, so a walk over the table is quick enough.
    for (int byte = 1; byte < 0x20; ++byte)
        if (LOW_GLYPHS[byte] == code_point) return byte;
    // The counter is an int because a uint8_t would wrap from FFh to 0 and never end the loop.
    for (int byte = 0x7F; byte <= 0xFF; ++byte)
        if (HIGH_GLYPHS[byte - 0x7F] == code_point) return byte;
    return -1;
}

// A byte below 80h comes back unchanged, even a control code or NUL, and `text` moves past it, so
// the caller has to watch for the end.
int cp437_from_utf8(const char*& text) {
    const uint8_t lead = static_cast<uint8_t>(*text++);
    if (lead < 0x80) return lead;
    // Every glyph lies below U+10000: two or three bytes.
    const int continuations = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 0;
    if (continuations == 0) return -1;
    char32_t code_point = lead & (continuations == 1 ? 0x1F : 0x0F);
    for (int i = 0; i < continuations; ++i) {
        const uint8_t next = static_cast<uint8_t>(text[i]);
        // A NUL fails this test too, so a character cut short by the terminator is never read
        // beyond it.
        if ((next & 0xC0) != 0x80) return -1;
        code_point = code_point << 6 | (next & 0x3F);
    }
    text += continuations;
    return cp437_from_unicode(code_point);
}

// B0h is U+2591, which takes the three-byte form: E2h 96h 91h.
std::size_t cp437_to_utf8(uint8_t byte, char* out) {
    const char32_t cp = cp437_to_unicode(byte);
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

}  // namespace vpc
