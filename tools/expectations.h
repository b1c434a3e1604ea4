// What the command line expects of a program's output (--expect, --expect-file, --fail-text),
// watched as the output grows, and the texts that show a failure: quoted output and a unified
// diff.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct OutputExpectations {
    std::vector<std::string> expect;      // each must appear, in this order
    std::vector<std::string> fail_texts;  // none may appear
    std::string file;                     // --expect-file: its name ("" for none) ...
    std::string file_text;                // ... and what the whole output must be
};

constexpr std::size_t TEXT_NOWHERE = std::string::npos;

// How far the output meets the expectations; indices are into the output.
struct ExpectationWatch {
    std::size_t expects_found = 0;
    std::size_t expect_from = 0;              // where the next --expect is looked for
    std::size_t expect_end = 0;               // the end of the last one found
    std::size_t looked_at = 0;                // the output's length at the last look
    std::size_t fail_end = TEXT_NOWHERE;      // the end of the first --fail-text found
    std::size_t fail_which = 0;               // which one
    std::size_t file_departs = TEXT_NOWHERE;  // the first byte that is not the file's
};

// Looks at what the output holds now; it only ever grows.
void watch_output(const OutputExpectations& wanted, ExpectationWatch& watch,
                  const std::string& output);

// The text between double quotes, for a message on a terminal: a backslash, a quote, a control
// character and a byte above 7Eh as an escape (\\, \", \n, \r, \t, \xNN). Longer than limit
// bytes, only the last limit show, after "...".
std::string quoted(std::string_view text, std::size_t limit = 200);
// The same escapes without the quotes, for one line of a diff.
std::string escaped(std::string_view text);

// A unified diff of two texts by lines, three lines of context, headed by their names; empty
// when they are equal.
std::string unified_diff(const std::string& expected, const std::string& actual,
                         const std::string& expected_name, const std::string& actual_name);
