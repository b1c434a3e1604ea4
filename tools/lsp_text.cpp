/*
 * Keeps a client's text beside a table of its line starts, turns byte offsets into client
 * positions and back, and rewrites the text as code-page bytes with a map to where each came from.
 * The position functions only read the line table, so set_document_text or replace_text must have
 * built it first. Both the position walks and the conversion step through the text with
 * decode_utf8, which reports a length of at least 1, so malformed input cannot stall them. The two
 * offset lookups at the end search the map that convert_to_code_page fills.
 */
#include "tools/lsp_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "host/cp437.h"

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr char32_t CTRL_Z = 0x1A;

bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

// The line ends LF, CR LF and CR, as the protocol counts them.
void find_line_starts(DocumentText& d) {
    d.line_starts.assign(1, 0);
    const std::string& t = d.text;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Steps onto the LF of a pair so that it yields one line: "a\r\nb" gives the starts 0 and
        // 3.
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
        if (is_line_end(t[i])) d.line_starts.push_back(uint32_t(i + 1));
    }
}

// A malformed byte counts as one unit in either encoding, since it decodes to U+FFFD with length
// 1.
uint32_t units_of(char32_t c, PositionEncoding encoding, std::size_t bytes) {
    if (encoding == PositionEncoding::UTF8) return uint32_t(bytes);
    return c >= 0x10000 ? 2 : 1;
}

// The upper half of the code page by code point, for a quick search.
using ReverseEntry = std::pair<char32_t, uint8_t>;
std::array<ReverseEntry, 128> reverse_table() {
    std::array<ReverseEntry, 128> table{};
    for (unsigned b = 0x80; b <= 0xFF; ++b)
        table[b - 0x80] = {vpc::cp437_to_unicode(uint8_t(b)), uint8_t(b)};
    // Sorted by code point, as the binary search in code_page_byte requires.
    std::sort(table.begin(), table.end());
    return table;
}

const std::array<ReverseEntry, 128> REVERSE = reverse_table();

}  // namespace

char32_t decode_utf8(const std::string& text, std::size_t i, std::size_t& length) {
    const uint8_t lead = uint8_t(text[i]);
    length = 1;
    if (lead < 0x80) return lead;
    // The number of continuation bytes, or -1 for a byte that cannot lead: a stray continuation,
    // C0h and C1h (only overlong forms), or F5h and up (past U+10FFFF).
    const int more = lead >= 0xF5   ? -1
                     : lead >= 0xF0 ? 3
                     : lead >= 0xE0 ? 2
                     : lead >= 0xC2 ? 1
                                    : -1;
    if (more < 0 || i + std::size_t(more) >= text.size()) return REPLACEMENT;
    // The mask keeps the lead's payload bits. E2 82 AC starts as 2, becomes 82h, then 20ACh.
    char32_t c = lead & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
        const uint8_t next = uint8_t(text[i + std::size_t(k)]);
        if ((next & 0xC0) != 0x80) return REPLACEMENT;
        c = c << 6 | (next & 0x3F);
    }
    // Overlong forms and surrogates are malformed too.
    static constexpr char32_t LEAST[4] = {0, 0x80, 0x800, 0x10000};
    if (c < LEAST[more] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return REPLACEMENT;
    // Set only once every check has passed; a failure leaves 1, so the caller resumes at the very
    // next byte.
    length = std::size_t(more) + 1;
    return c;
}

void set_document_text(DocumentText& document, std::string text) {
    document.text = std::move(text);
    find_line_starts(document);
}

uint32_t line_content_end(const DocumentText& d, uint32_t line) {
    if (line + 1 >= d.line_starts.size()) return uint32_t(d.text.size());
    uint32_t end = d.line_starts[line + 1] - 1;
    // The first test keeps an empty line from looking at a byte before its own start.
    if (end > d.line_starts[line] && d.text[end] == '\n' && d.text[end - 1] == '\r') --end;
    return end;
}

TextPosition position_of(const DocumentText& d, uint32_t offset, PositionEncoding encoding) {
    offset = std::min<uint32_t>(offset, uint32_t(d.text.size()));
    auto after = std::upper_bound(d.line_starts.begin(), d.line_starts.end(), offset);
    uint32_t line = uint32_t(after - d.line_starts.begin()) - 1;
    uint32_t character = 0;
    // An offset inside a character counts that whole character, so the position falls after it.
    for (std::size_t i = d.line_starts[line]; i < offset;) {
        std::size_t length;
        char32_t c = decode_utf8(d.text, i, length);
        character += units_of(c, encoding, length);
        i += length;
    }
    return {line, character};
}

uint32_t offset_of(const DocumentText& d, TextPosition position, PositionEncoding encoding) {
    if (position.line >= d.line_starts.size()) return uint32_t(d.text.size());
    uint32_t i = d.line_starts[position.line];
    const uint32_t end = line_content_end(d, position.line);
    uint32_t units = 0;
    while (i < end) {
        std::size_t length;
        char32_t c = decode_utf8(d.text, i, length);
        uint32_t n = units_of(c, encoding, length);
        // Stops before a character that would overshoot: character 1 within a surrogate pair gives
        // the pair's start.
        if (units + n > position.character) break;
        units += n;
        i += uint32_t(length);
    }
    return std::min(i, end);
}

void replace_text(DocumentText& d, uint32_t from, uint32_t to, const std::string& text) {
    const uint32_t size = uint32_t(d.text.size());
    from = std::min(from, size);
    // A reversed range becomes an insertion at `from`.
    to = std::min(std::max(to, from), size);
    d.text.replace(from, to - from, text);
    find_line_starts(d);
}

// ---------------------------------------------------------------- the code page

int code_page_byte(char32_t code_point) {
    // Byte 0 sorts before every table entry of the same code point, so the search cannot step past
    // a match.
    auto found = std::lower_bound(REVERSE.begin(), REVERSE.end(), ReverseEntry{code_point, 0});
    return found != REVERSE.end() && found->first == code_point ? found->second : -1;
}

void convert_to_code_page(const std::string& text, CodePageText& out) {
    out.bytes.clear();
    out.origin.clear();
    out.unmapped.clear();
    out.file_size = 0;
    out.oversize_offset = 0;
    out.exact = true;
    bool ended = false;
    uint32_t end_offset = uint32_t(text.size());
    // Counts characters that are dropped or follow Ctrl-Z as well, since they still take room in
    // the file. The offset is noted once, at byte 65535.
    auto count_file_byte = [&](std::size_t at) {
        if (++out.file_size == SOURCE_FILE_LIMIT + 1) out.oversize_offset = uint32_t(at);
    };
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length;
        const char32_t c = decode_utf8(text, i, length);
        const std::size_t at = i;
        i += length;
        count_file_byte(at);
        if (ended) continue;
        if (c == '\r' || c == '\n') {
            // A line end, with its partner when the pair follows (CR LF or LF CR).
            const char partner = c == '\r' ? '\n' : '\r';
            // LF CR is one line end here but two in find_line_starts, so line numbers can differ
            // between the two forms; map through offsets instead.
            if (i < text.size() && text[i] == partner) {
                count_file_byte(i);
                ++i;
            }
            out.bytes.push_back(0);
            out.origin.push_back(uint32_t(at));
        } else if (c == CTRL_Z) {
            ended = true;
            end_offset = uint32_t(at);
            out.exact = false;
        } else if (c < 0x20 && c != '\t') {
            // Dropping 00h also keeps that value free to mark line ends.
            out.exact = false;  // dropped, as the loader drops it
        } else if (c < 0x80) {
            out.bytes.push_back(uint8_t(c));
            out.origin.push_back(uint32_t(at));
        } else {
            int byte = code_page_byte(c);
            if (byte < 0) {
                out.unmapped.push_back(uint32_t(at));
                out.exact = false;
                // A space holds the place, so later columns on the line do not shift.
                byte = ' ';
            }
            out.bytes.push_back(uint8_t(byte));
            out.origin.push_back(uint32_t(at));
        }
    }
    // The extra entry gives the end of the text an origin: "a\r\nb" yields the bytes 61h 00h 62h
    // and the origins 0, 1, 3, 4.
    out.origin.push_back(end_offset);
}

std::string code_page_to_utf8(const uint8_t* bytes, std::size_t count) {
    std::string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] < 0x80) {
            text += char(bytes[i]);
            continue;
        }
        char glyph[4];
        text.append(glyph, vpc::cp437_to_utf8(bytes[i], glyph));
    }
    return text;
}

uint32_t document_offset(const CodePageText& text, uint32_t offset) {
    // Needs a converted text, whose origin has at least the end entry.
    return text.origin[std::min<std::size_t>(offset, text.origin.size() - 1)];
}

uint32_t code_page_offset(const CodePageText& text, uint32_t document_offset) {
    // Leaves the end entry out of the search, so the result is at most bytes.size(). With origins
    // 0, 1, 3, 4, document offset 2 (the LF) gives 2, the byte after the line end.
    auto found = std::lower_bound(text.origin.begin(), text.origin.end() - 1, document_offset);
    return uint32_t(found - text.origin.begin());
}
