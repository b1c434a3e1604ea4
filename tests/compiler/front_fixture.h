// Helpers for the compiler front-end tests: a source typed into the text buffer ("\n" becomes
// the buffer's line end 00h), a compile that reports its error, and the text a span selects.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "editor/command_error.h"
#include "editor/text_buffer.h"
#include "screen/case_tables.h"

namespace front {

inline void use_code_page(uint16_t code_page) {
    build_case_tables_for(case_pairs_for_code_page(code_page));
}

inline void load_text(std::string_view source) {
    reset_text_buffer();
    uint16_t p = 0;
    for (char c : source)
        p = insert_char(p, c == '\n' ? 0 : uint8_t(c));
}

// The text between two offsets, line ends shown as "\n" again.
inline std::string text_between(uint16_t start, uint16_t end) {
    std::string text;
    for (uint16_t p = start; p < end && p < text_buffer.length; ++p) {
        uint8_t c = char_at(p);
        text += c == 0 ? '\n' : char(c);
    }
    return text;
}

struct Outcome {
    bool ok;
    std::string message;
    bool has_span;
    SourceSpan span;
    std::string span_text;
};

// Runs one step of a compile and says how it ended.
template <typename Step>
Outcome outcome_of(Step step) {
    try {
        step();
        return {true, "", false, {0, 0}, ""};
    } catch (const CompileError& error) {
        return {false, error.message, error.has_span, error.span,
                text_between(error.span.start, error.span.end)};
    }
}

inline Outcome compile_text(std::string_view source) {
    load_text(source);
    return outcome_of(compile_source);
}

// A row of an error table: the source, the message, and the text and start of its span.
struct ErrorCase {
    const char* source;
    const char* message;
    const char* span_text;
    uint16_t span_start;
};

inline void expect_error(const Outcome& r, const ErrorCase& c) {
    ASSERT_FALSE(r.ok) << "no error for:\n" << c.source;
    EXPECT_EQ(r.message, c.message) << c.source;
    EXPECT_TRUE(r.has_span) << c.source;
    EXPECT_EQ(r.span_text, c.span_text) << c.source;
    EXPECT_EQ(r.span.start, c.span_start) << c.source;
}

// The image bytes and the occupancy classes (without the downloaded flag) of an address range.
inline std::vector<uint8_t> image_bytes(uint16_t from, uint16_t count) {
    return {eeprom_image.image + from, eeprom_image.image + from + count};
}

inline std::vector<uint8_t> occupancy_classes(uint16_t from, uint16_t count) {
    std::vector<uint8_t> classes;
    for (uint16_t a = from; a < from + count; ++a)
        classes.push_back(eeprom_image.occupancy[a] & OCC_CLASS_MASK);
    return classes;
}

// Compiles a program that must succeed.
inline void compile_ok(std::string_view source) {
    Outcome outcome = compile_text(source);
    ASSERT_TRUE(outcome.ok) << "source:\n"
                            << source << "\nerror: " << outcome.message << " at '"
                            << outcome.span_text << "'";
}

class FrontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        use_code_page(437);
        reset_text_buffer();
    }
};

}  // namespace front
