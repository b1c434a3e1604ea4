// Helpers for the compiler front-end tests: a source typed into the text buffer ("\n" becomes
// the buffer's line end 00h), a compile that reports its error, and the text a span selects.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "compiler/compile_driver.h"
#include "editor/command_error.h"
#include "editor/text_buffer.h"
#include "startup/case_tables.h"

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
    SourceSpan span;
    std::string span_text;
};

inline Outcome compile_text(std::string_view source) {
    load_text(source);
    try {
        compile_source();
        return {true, "", {0, 0}, ""};
    } catch (const CompileError& error) {
        return {false, error.message, error.span, text_between(error.span.start, error.span.end)};
    }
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
