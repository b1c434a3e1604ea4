#include <gtest/gtest.h>

#include <string>

#include "host/cp437.h"

namespace {

struct GlyphCase {
    uint8_t byte;
    char32_t glyph;
    char ascii;
    const char* utf8;
};

// A sample from every region of the set: the blank, the PC glyphs of the control codes, ASCII,
// the house, letters, box drawing, blocks, Greek and maths, the last byte.
const GlyphCase GLYPH_CASES[] = {
    {0x00, U' ', ' ', " "},
    {0x01, U'☺', 'o', "\xE2\x98\xBA"},
    {0x04, U'♦', '*', "\xE2\x99\xA6"},
    {0x07, U'•', '.', "\xE2\x80\xA2"},
    {0x09, U'○', 'o', "\xE2\x97\x8B"},
    {0x0D, U'♪', 'd', "\xE2\x99\xAA"},
    {0x18, U'↑', '^', "\xE2\x86\x91"},
    {0x19, U'↓', 'v', "\xE2\x86\x93"},
    {0x1A, U'→', '>', "\xE2\x86\x92"},
    {0x1B, U'←', '<', "\xE2\x86\x90"},
    {0x1E, U'▲', '^', "\xE2\x96\xB2"},
    {0x1F, U'▼', 'v', "\xE2\x96\xBC"},
    {0x20, U' ', ' ', " "},
    {0x41, U'A', 'A', "A"},
    {0x7E, U'~', '~', "~"},
    {0x7F, U'⌂', '^', "\xE2\x8C\x82"},
    {0x80, U'Ç', 'C', "\xC3\x87"},
    {0x82, U'é', 'e', "\xC3\xA9"},
    {0x9E, U'₧', 'P', "\xE2\x82\xA7"},
    {0xA8, U'¿', '?', "\xC2\xBF"},
    {0xB0, U'░', '#', "\xE2\x96\x91"},
    {0xB3, U'│', '|', "\xE2\x94\x82"},
    {0xB4, U'┤', '+', "\xE2\x94\xA4"},
    {0xBA, U'║', '|', "\xE2\x95\x91"},
    {0xBF, U'┐', '+', "\xE2\x94\x90"},
    {0xC0, U'└', '+', "\xE2\x94\x94"},
    {0xC3, U'├', '+', "\xE2\x94\x9C"},
    {0xC4, U'─', '-', "\xE2\x94\x80"},
    {0xCD, U'═', '=', "\xE2\x95\x90"},
    {0xD9, U'┘', '+', "\xE2\x94\x98"},
    {0xDA, U'┌', '+', "\xE2\x94\x8C"},
    {0xDB, U'█', '#', "\xE2\x96\x88"},
    {0xDC, U'▄', '#', "\xE2\x96\x84"},
    {0xDF, U'▀', '#', "\xE2\x96\x80"},
    {0xE0, U'α', 'a', "\xCE\xB1"},
    {0xE1, U'ß', 'B', "\xC3\x9F"},
    {0xEC, U'∞', '8', "\xE2\x88\x9E"},
    {0xF1, U'±', '+', "\xC2\xB1"},
    {0xF8, U'°', 'o', "\xC2\xB0"},
    {0xFE, U'■', '#', "\xE2\x96\xA0"},
    {0xFF, U'\u00A0', ' ', "\xC2\xA0"},
};

TEST(Cp437, GlyphsStandInsAndUtf8OfSampleBytes) {
    for (const GlyphCase& c : GLYPH_CASES) {
        SCOPED_TRACE(testing::Message() << "byte " << std::hex << int(c.byte));
        EXPECT_EQ(vpc::cp437_to_unicode(c.byte), c.glyph);
        EXPECT_EQ(vpc::cp437_to_ascii(c.byte), c.ascii);
        char out[4];
        const std::size_t n = vpc::cp437_to_utf8(c.byte, out);
        EXPECT_EQ(std::string(out, n), c.utf8);
    }
}

// Every byte but 00h has its own glyph, so a typed glyph finds its byte again; a duplicated or
// misplaced table entry breaks this.
TEST(Cp437, EveryGlyphLeadsBackToItsByte) {
    for (int byte = 1; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(testing::Message() << "byte " << std::hex << byte);
        EXPECT_EQ(vpc::cp437_from_unicode(vpc::cp437_to_unicode(static_cast<uint8_t>(byte))), byte);
    }
}

TEST(Cp437, CharactersOutsideTheSetHaveNoByte) {
    for (char32_t cp : {U'€', U'ł', U'中', U'\u0000', U'\u0080', U'\U0001F600'}) {
        EXPECT_EQ(vpc::cp437_from_unicode(cp), -1) << std::hex << uint32_t(cp);
    }
}

TEST(Cp437, StandInsArePrintableAscii) {
    for (int byte = 0; byte <= 0xFF; ++byte) {
        const char a = vpc::cp437_to_ascii(static_cast<uint8_t>(byte));
        EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "byte " << std::hex << byte;
        if (byte >= 0x20 && byte < 0x7F) {
            EXPECT_EQ(a, byte);
        }
    }
}

// Every glyph read back from its UTF-8 is its byte (00h shows as the blank, 20h).
TEST(Cp437, Utf8GlyphsReadBackAsTheirBytes) {
    for (int byte = 0x00; byte <= 0xFF; ++byte) {
        char text[5] = {};
        const std::size_t length = vpc::cp437_to_utf8(static_cast<uint8_t>(byte), text);
        const char* c = text;
        EXPECT_EQ(vpc::cp437_from_utf8(c), byte == 0 ? 0x20 : byte) << std::hex << byte;
        EXPECT_EQ(c, text + length) << std::hex << byte;
    }
}

TEST(Cp437, MalformedOrUnknownUtf8HasNoByte) {
    const struct {
        const char* text;
        int moved;  // bytes passed over
    } cases[] = {{"\xC3x", 1},
                 {"\xC3", 1},
                 {"\xA9", 1},
                 {"\xE2\x82\xAC", 3},  // the euro sign: well-formed, not in the set
                 {"\xF0\x9F\x98\x80", 1},
                 {"\xE2\x94", 1},
                 {"\xFF", 1}};
    for (const auto& c : cases) {
        const char* at = c.text;
        EXPECT_EQ(vpc::cp437_from_utf8(at), -1) << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(at - c.text, c.moved) << testing::PrintToString(std::string(c.text));
    }
}

}  // namespace
