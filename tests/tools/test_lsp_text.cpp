// Documents of the language server: the code page as the loader reads a file, the way back
// from each byte to its character, positions in UTF-16 and UTF-8, and edits clamped to the text.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "editor/files.h"
#include "host/cp437.h"
#include "tools/lsp_text.h"

namespace {

std::string bytes_of(const CodePageText& t) {
    return std::string(t.bytes.begin(), t.bytes.end());
}

// A file's bytes as the document an editor shows for it: 00h to 7Fh as themselves, the
// upper half as its glyphs.
std::string document_of_file(const std::string& file) {
    std::string text;
    for (unsigned char c : file) {
        if (c < 0x80) {
            text += char(c);
            continue;
        }
        char glyph[4];
        text.append(glyph, vpc::cp437_to_utf8(c, glyph));
    }
    return text;
}

struct ConversionCase {
    const char* document;
    std::string bytes;  // the buffer form: 00h ends a line
    bool exact;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesTheBytesTheLoaderWouldRead) {
    CodePageText t;
    convert_to_code_page(GetParam().document, t);
    EXPECT_EQ(bytes_of(t), GetParam().bytes) << GetParam().document;
    EXPECT_EQ(t.exact, GetParam().exact) << GetParam().document;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    ::testing::Values(ConversionCase{"A\r\nB", std::string("A\0B", 3), true},
                      ConversionCase{"A\nB\rC", std::string("A\0B\0C", 5), true},
                      ConversionCase{"A\n\rB", std::string("A\0B", 3), true},  // LF CR: one end
                      ConversionCase{"\tX = \"\xC3\xA9\"", "\tX = \"\x82\"", true},
                      ConversionCase{"\xE2\x96\x88\xC2\xA0", "\xDB\xFF", true},
                      ConversionCase{"a\x01"
                                     "b",
                                     "ab", false},  // dropped, as the loader does
                      ConversionCase{"a\x1A"
                                     "b\nc",
                                     "a", false},                        // Ctrl-Z ends the text
                      ConversionCase{"'\xF0\x9F\x98\x80", "' ", false},  // no such character
                      ConversionCase{"\xE2\x98\xBA", " ", false},  // a glyph of a control byte
                      ConversionCase{"x\xFFy", "x y", false}));    // not UTF-8

TEST(Conversion, AgreesWithTheLoaderOnAnyFile) {
    std::mt19937 random(22);
    std::uniform_int_distribution<int> length(0, 200);
    const std::string likely = "\r\n\t\x1A\x01 AZaz09\"':";
    for (int n = 0; n < 500; ++n) {
        std::string file;
        for (int i = length(random); i > 0; --i)
            file += random() % 2 ? likely[random() % likely.size()] : char(random() % 256);
        uint8_t loaded[256];
        std::memcpy(loaded, file.data(), file.size());
        const uint16_t count = convert_to_buffer_form(loaded, uint16_t(file.size()));
        CodePageText t;
        convert_to_code_page(document_of_file(file), t);
        ASSERT_EQ(bytes_of(t), std::string(reinterpret_cast<char*>(loaded), count));
        EXPECT_EQ(t.file_size, file.size());
        ASSERT_EQ(t.origin.size(), t.bytes.size() + 1);
    }
}

TEST(Conversion, EachByteLeadsBackToItsCharacter) {
    const std::string text =
        "\xC3\xA9"
        "A\r\nB\x01"
        "C";
    CodePageText t;
    convert_to_code_page(text, t);
    ASSERT_EQ(bytes_of(t), std::string("\x82"
                                       "A\0BC",
                                       5));
    EXPECT_EQ(t.origin, (std::vector<uint32_t>{0, 2, 3, 5, 7, 8}));
    EXPECT_EQ(document_offset(t, 3), 5u);
    EXPECT_EQ(document_offset(t, 99), 8u);  // clamped to the end
    EXPECT_EQ(code_page_offset(t, 1), 1u);  // inside the é: the next byte
    EXPECT_EQ(code_page_offset(t, 6), 4u);  // the dropped character: the byte after it
    EXPECT_EQ(code_page_offset(t, 8), 5u);
}

TEST(Conversion, AFileOverTheLimitSaysWhereItStopsFitting) {
    CodePageText t;
    convert_to_code_page(std::string(SOURCE_FILE_LIMIT, 'x'), t);
    EXPECT_EQ(t.file_size, SOURCE_FILE_LIMIT);
    convert_to_code_page("\xC3\xA9" + std::string(SOURCE_FILE_LIMIT, 'x'), t);
    EXPECT_EQ(t.file_size, SOURCE_FILE_LIMIT + 1);
    EXPECT_EQ(t.oversize_offset, SOURCE_FILE_LIMIT + 1);  // the é took two bytes of UTF-8
}

// ---------------------------------------------------------------- positions and edits

// "a😀b" (the emoji is two UTF-16 units, four bytes), a CR LF, "xé".
const char TEXT[] =
    "a\xF0\x9F\x98\x80"
    "b\r\nx\xC3\xA9";

TEST(Positions, CountTheUnitsOfTheNegotiatedEncoding) {
    DocumentText d;
    set_document_text(d, TEXT);
    struct Case {
        uint32_t offset, line, utf16, utf8;
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{5, 0, 3, 5}, Case{6, 0, 4, 6}, Case{8, 1, 0, 0},
                          Case{9, 1, 1, 1}, Case{11, 1, 2, 3}}) {
        TextPosition u16 = position_of(d, c.offset, PositionEncoding::UTF16);
        TextPosition u8 = position_of(d, c.offset, PositionEncoding::UTF8);
        EXPECT_EQ(u16.line, c.line) << c.offset;
        EXPECT_EQ(u16.character, c.utf16) << c.offset;
        EXPECT_EQ(u8.character, c.utf8) << c.offset;
        EXPECT_EQ(offset_of(d, u16, PositionEncoding::UTF16), c.offset);
        EXPECT_EQ(offset_of(d, u8, PositionEncoding::UTF8), c.offset);
    }
}

TEST(Positions, OutsideTheTextAreClamped) {
    DocumentText d;
    set_document_text(d, TEXT);
    EXPECT_EQ(offset_of(d, {0, 99}, PositionEncoding::UTF16), 6u);  // the line's end, not its CR
    EXPECT_EQ(offset_of(d, {7, 0}, PositionEncoding::UTF16), 11u);  // the end of the text
    EXPECT_EQ(offset_of(d, {0, 2}, PositionEncoding::UTF16), 1u);   // inside the emoji: its start
    EXPECT_EQ(offset_of(d, {1, 2}, PositionEncoding::UTF8), 9u);    // inside the é: its start
    EXPECT_EQ(position_of(d, 999, PositionEncoding::UTF16).line, 1u);
}

TEST(Edits, ReplaceTheRangeAndKeepTheLinesRight) {
    DocumentText d;
    set_document_text(d, "HIGH 1\nLOW 1\n");
    replace_text(d, 5, 6, "2\r\nTOGGLE 3");
    EXPECT_EQ(d.text, "HIGH 2\r\nTOGGLE 3\nLOW 1\n");
    EXPECT_EQ(d.line_starts, (std::vector<uint32_t>{0, 8, 17, 23}));
    replace_text(d, 500, 900, "END");  // beyond the end: appended
    EXPECT_EQ(d.text.substr(d.text.size() - 3), "END");
    EXPECT_EQ(line_content_end(d, 0), 6u);
}

}  // namespace
