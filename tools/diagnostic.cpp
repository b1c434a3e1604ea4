#include "tools/diagnostic.h"

#include "editor/text_buffer.h"
#include "platform/vpc.h"

namespace {

std::string position_text(const LineColumn& at) {
    return std::to_string(at.line) + ":" + std::to_string(at.column);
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

// The marker line's tabs line up with the source line's.
std::string compile_diagnostic(const std::string& source_name, const CompileError& error,
                               bool ranges) {
    SourceSpan span = error.span;
    uint16_t length = text_buffer.length;
    if (span.start > length) span.start = length;
    if (span.end < span.start) span.end = span.start;
    LineColumn start = line_column(span.start);
    std::string text = source_name + ":" + position_text(start);
    if (ranges)
        text += ":{" + position_text(start) + "-" + position_text(line_column(span.end)) + "}";
    text += ": error: ";
    text += error.message;
    text += "\n";

    uint16_t first = line_start(span.start);
    uint16_t last = line_end(span.start);
    std::string marker;
    for (uint16_t p = first; p < last; ++p)
        text += char(char_at(p));
    for (uint16_t p = first; p < span.start; ++p)
        marker += char_at(p) == '\t' ? '\t' : ' ';
    marker += '^';
    for (uint32_t p = uint32_t(span.start) + 1; p < span.end && p < last; ++p)
        marker += '~';
    return text + "\n" + marker + "\n";
}

void write_error(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        vpc::report_after_exit(text.substr(start, end - start).c_str());
        start = end + 1;
    }
}
