#include "tools/diagnostic.h"

#include "editor/text_buffer.h"
#include "host/cp437.h"
#include "host/printable.h"
#include "machine/vpc.h"

namespace {

const char COLOUR_BOLD[] = "\x1b[1m";
const char COLOUR_ERROR[] = "\x1b[1;31m";
const char COLOUR_MARKER[] = "\x1b[1;32m";
const char COLOUR_OFF[] = "\x1b[0m";

std::string position_text(const LineColumn& at) {
    return std::to_string(at.line) + ":" + std::to_string(at.column);
}

// The source line's bytes as the editor shows them: each its code-page glyph, in UTF-8. A tab
// stays a tab, so that the marker line, which copies the tabs, lines up under it.
std::string shown_line(uint16_t first, uint16_t last) {
    std::string line;
    for (uint16_t p = first; p < last; ++p) {
        const uint8_t ch = char_at(p);
        if (ch == '\t' || (ch >= 0x20 && ch < 0x7F)) {
            line += char(ch);
            continue;
        }
        char glyph[4];
        line.append(glyph, vpc::cp437_to_utf8(ch, glyph));
    }
    return line;
}

}  // namespace

LineColumn line_column(uint16_t offset) {
    LineColumn at{1, 1};
    for (uint16_t p = 0; p < offset && p < text_buffer.length; ++p) {
        if (char_at(p) == 0) {
            ++at.line;
            at.column = 1;
        } else {
            ++at.column;
        }
    }
    return at;
}

// The first line: SOURCE:LINE:COL[:{L1:C1-L2:C2}]: error: MESSAGE; then the source line and a
// marker line whose tabs line up with the source line's.
std::string compile_diagnostic(const std::string& source_name, const CompileError& error,
                               bool ranges, bool colour) {
    SourceSpan span = error.span;
    uint16_t length = text_buffer.length;
    if (span.start > length) span.start = length;
    if (span.end < span.start) span.end = span.start;
    auto coloured = [colour](const char* on, const std::string& text) {
        return colour ? on + text + COLOUR_OFF : text;
    };
    LineColumn start = line_column(span.start);
    std::string position = vpc::printable(source_name) + ":" + position_text(start);
    if (ranges)
        position += ":{" + position_text(start) + "-" + position_text(line_column(span.end)) + "}";
    std::string text = coloured(COLOUR_BOLD, position + ":") + " " +
                       coloured(COLOUR_ERROR, "error:") + " " +
                       coloured(COLOUR_BOLD, error.message) + "\n";

    uint16_t first = line_start(span.start);
    uint16_t last = line_end(span.start);
    std::string indent;
    for (uint16_t p = first; p < span.start; ++p)
        indent += char_at(p) == '\t' ? '\t' : ' ';
    std::string marker = "^";
    for (uint32_t p = uint32_t(span.start) + 1; p < span.end && p < last; ++p)
        marker += '~';
    return text + shown_line(first, last) + "\n" + indent + coloured(COLOUR_MARKER, marker) + "\n";
}

// Standard error is the host's line channel: one call per line, the line end added there.
void write_error(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        vpc::report_after_exit(text.substr(start, end - start).c_str());
        start = end + 1;
    }
}
