// A document of the language server: its text as the client holds it (UTF-8, lines ended by
// LF, CR LF or CR), positions in the client's encoding, changes applied to it, and the same
// text in the code page as the compiler reads it from a file, with the way back from every
// byte to the character it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class PositionEncoding : uint8_t { UTF16, UTF8 };

// An LSP position: 0-based line, and the 0-based offset in that line in units of the
// encoding (UTF-16 code units, or bytes of UTF-8).
struct TextPosition {
    uint32_t line;
    uint32_t character;
};

struct DocumentText {
    std::string text;
    std::vector<uint32_t> line_starts;  // the byte offset where each line starts
};

void set_document_text(DocumentText& document, std::string text);
// The position of a byte offset (clamped to the text).
TextPosition position_of(const DocumentText& document, uint32_t offset, PositionEncoding encoding);
// The byte offset of a position, clamped: a line past the last is the end of the text, a
// character past the end of its line is the line's end, one inside a character its start.
uint32_t offset_of(const DocumentText& document, TextPosition position, PositionEncoding encoding);
// Replaces the bytes [from, to) (clamped) and brings the line starts up to date.
void replace_text(DocumentText& document, uint32_t from, uint32_t to, const std::string& text);
// The byte offset where a line's text ends, before its line end.
uint32_t line_content_end(const DocumentText& document, uint32_t line);

// The largest file the editor and ft2c load.
constexpr uint32_t SOURCE_FILE_LIMIT = 65534;

// The document saved in code page 437 and loaded as ft2edit and ft2c load a file (CR, LF,
// CR LF or LF CR a line end, Ctrl-Z the end of the text, other control characters but Tab
// dropped).
struct CodePageText {
    std::vector<uint8_t> bytes;  // the text buffer's form: lines end with 00h
    // bytes.size() + 1 entries: the document offset of the character each byte came from; the
    // last is where the text ends (the end of the document, or its Ctrl-Z).
    std::vector<uint32_t> origin;
    uint32_t file_size = 0;  // the bytes of the file, one a character
    // With file_size above SOURCE_FILE_LIMIT: the document offset of the first character that
    // does not fit.
    uint32_t oversize_offset = 0;
    std::vector<uint32_t> unmapped;  // document offsets of characters the code page lacks
    // Every character has its byte and none was dropped or cut off; only then does text made
    // from the bytes give the document back.
    bool exact = true;
};

void convert_to_code_page(const std::string& text, CodePageText& out);
// The byte of a character of the code page's upper half (80h to FFh), or -1.
int code_page_byte(char32_t code_point);
// Code-page bytes (no line ends) as UTF-8.
std::string code_page_to_utf8(const uint8_t* bytes, std::size_t count);

// The document offset of a code-page offset, clamped to the end of the text.
uint32_t document_offset(const CodePageText& text, uint32_t offset);
// The code-page offset of the first byte that comes from at or after a document offset.
uint32_t code_page_offset(const CodePageText& text, uint32_t document_offset);

// The character at text[i] and its byte count; a malformed byte is U+FFFD of one byte.
char32_t decode_utf8(const std::string& text, std::size_t i, std::size_t& length);
