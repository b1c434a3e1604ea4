#include "tools/expectations.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// Where a text could first end in what is new: the look before saw everything ending earlier.
std::size_t search_start(std::size_t from, std::size_t looked_at, std::size_t length) {
    std::size_t overlap = looked_at >= length ? looked_at - length + 1 : 0;
    return std::max(from, overlap);
}

}  // namespace

void watch_output(const OutputExpectations& wanted, ExpectationWatch& watch,
                  const std::string& output) {
    if (output.size() == watch.looked_at) return;
    std::size_t looked_at = watch.looked_at;  // for the text that was not there at the last look
    while (watch.expects_found < wanted.expect.size()) {
        const std::string& text = wanted.expect[watch.expects_found];
        std::size_t at = output.find(text, search_start(watch.expect_from, looked_at, text.size()));
        if (at == std::string::npos) break;
        watch.expect_end = at + text.size();
        watch.expect_from = watch.expect_end;
        ++watch.expects_found;
        looked_at = 0;  // the next text has not been looked for yet
    }
    if (watch.fail_end == TEXT_NOWHERE) {
        for (std::size_t k = 0; k < wanted.fail_texts.size(); ++k) {
            const std::string& text = wanted.fail_texts[k];
            std::size_t at = output.find(text, search_start(0, watch.looked_at, text.size()));
            if (at != std::string::npos &&
                (watch.fail_end == TEXT_NOWHERE || at + text.size() < watch.fail_end)) {
                watch.fail_end = at + text.size();
                watch.fail_which = k;
            }
        }
    }
    if (!wanted.file.empty() && watch.file_departs == TEXT_NOWHERE) {
        const std::string& file = wanted.file_text;
        for (std::size_t i = watch.looked_at; i < output.size(); ++i) {
            if (i >= file.size() || output[i] != file[i]) {
                watch.file_departs = i;
                break;
            }
        }
    }
    watch.looked_at = output.size();
}

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        uint8_t byte = uint8_t(c);
        switch (byte) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte > 0x7E) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string quoted(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return "\"" + escaped(text) + "\"";
    return "...\"" + escaped(text.substr(text.size() - limit)) + "\"";
}

namespace {

// The text's lines, each without its newline; the last one may have none.
std::vector<std::string_view> lines_of(const std::string& text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A middle of at most this many lines on each side is compared line by line; a longer one
// shows as replaced whole, which keeps the table of common lengths small.
constexpr std::size_t DIFF_LINES_LIMIT = 2000;

enum class Edit : uint8_t { Same, Removed, Added };
struct EditLine {
    Edit edit;
    std::size_t line;  // in the expected text for Same and Removed, else in the actual
};

// The shortest edit from a to b: common lines at both ends, the longest common subsequence of
// what lies between.
std::vector<EditLine> edit_script(const std::vector<std::string_view>& a,
                                  const std::vector<std::string_view>& b) {
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    std::vector<EditLine> script;
    for (std::size_t i = 0; i < head; ++i)
        script.push_back({Edit::Same, i});
    const std::size_t n = a.size() - head - tail, m = b.size() - head - tail;
    if (n > DIFF_LINES_LIMIT || m > DIFF_LINES_LIMIT) {
        for (std::size_t i = 0; i < n; ++i)
            script.push_back({Edit::Removed, head + i});
        for (std::size_t j = 0; j < m; ++j)
            script.push_back({Edit::Added, head + j});
    } else {
        // common[i][j]: the longest common subsequence of a[i..n) and b[j..m) of the middle.
        std::vector<uint16_t> common((n + 1) * (m + 1), 0);
        auto at = [&](std::size_t i, std::size_t j) -> uint16_t& {
            return common[i * (m + 1) + j];
        };
        for (std::size_t i = n; i-- > 0;) {
            for (std::size_t j = m; j-- > 0;) {
                at(i, j) = a[head + i] == b[head + j] ? uint16_t(at(i + 1, j + 1) + 1)
                                                      : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
        std::size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a[head + i] == b[head + j]) {
                script.push_back({Edit::Same, head + i});
                ++i;
                ++j;
            } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
                script.push_back({Edit::Removed, head + i++});  // removals first, as diff(1)
            } else {
                script.push_back({Edit::Added, head + j++});
            }
        }
    }
    for (std::size_t i = a.size() - tail; i < a.size(); ++i)
        script.push_back({Edit::Same, i});
    return script;
}

constexpr std::size_t CONTEXT_LINES = 3;

}  // namespace

std::string unified_diff(const std::string& expected, const std::string& actual,
                         const std::string& expected_name, const std::string& actual_name) {
    if (expected == actual) return "";
    std::vector<std::string_view> a = lines_of(expected), b = lines_of(actual);
    std::vector<EditLine> script = edit_script(a, b);
    // The position in each text before every entry of the script.
    std::vector<std::size_t> in_a(script.size() + 1), in_b(script.size() + 1);
    for (std::size_t k = 0; k < script.size(); ++k) {
        in_a[k + 1] = in_a[k] + (script[k].edit != Edit::Added);
        in_b[k + 1] = in_b[k] + (script[k].edit != Edit::Removed);
    }
    auto line_text = [&](const EditLine& e) {
        bool in_expected = e.edit != Edit::Added;
        const std::vector<std::string_view>& lines = in_expected ? a : b;
        const std::string& whole = in_expected ? expected : actual;
        std::string text = (e.edit == Edit::Same      ? " "
                            : e.edit == Edit::Removed ? "-"
                                                      : "+") +
                           escaped(lines[e.line]) + "\n";
        // A last line without its newline says so, as diff(1) does.
        if (e.line + 1 == lines.size() && !whole.empty() && whole.back() != '\n')
            text += "\\ No newline at end of file\n";
        return text;
    };
    std::string out = "--- " + expected_name + "\n+++ " + actual_name + "\n";
    std::size_t k = 0;
    while (k < script.size()) {
        while (k < script.size() && script[k].edit == Edit::Same)
            ++k;
        if (k == script.size()) break;
        // A hunk: from the context before the first change to the context after the last one
        // that lies within twice the context of the next.
        std::size_t first = k >= CONTEXT_LINES ? k - CONTEXT_LINES : 0;
        std::size_t last = k;  // one past the last change
        for (std::size_t j = k; j < script.size(); ++j) {
            if (script[j].edit != Edit::Same) {
                last = j + 1;
            } else if (j - last >= 2 * CONTEXT_LINES) {
                break;
            }
        }
        std::size_t end = std::min(script.size(), last + CONTEXT_LINES);
        auto range = [](std::size_t start, std::size_t length) {
            return std::to_string(length == 0 ? start : start + 1) + "," + std::to_string(length);
        };
        out += "@@ -" + range(in_a[first], in_a[end] - in_a[first]) + " +" +
               range(in_b[first], in_b[end] - in_b[first]) + " @@\n";
        for (std::size_t j = first; j < end; ++j)
            out += line_text(script[j]);
        k = end;
    }
    return out;
}
