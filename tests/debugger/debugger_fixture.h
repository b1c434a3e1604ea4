// ft2edit with its debugger on the headless machine: the virtual module on COM1, an example or
// a text in the editor, keys injected, the editor loop (and a session it is in) run until it
// waits for a key that is not there, then the view read from video memory.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "debugger/debug_view.h"
#include "module/virtual_module.h"
#include "tests/editor/editor_fixture.h"
#include "tests/ft2edit_reset.h"

namespace debugger_test {

using namespace editor_test;

// An example of examples/ as the editor holds it: CR LF ends become line ends.
inline std::string example(const std::string& name) {
    std::ifstream in(std::string(FT2_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::string text;
    for (char c : bytes)
        if (c != '\r') text += c;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The whole screen row r as text (the glyphs as their bytes).
inline std::string row(int r) {
    return screen_row(r);
}

// Everything on the screen, rows joined by "\n": for messages of failed expectations.
inline std::string screen_text() {
    std::string s;
    for (int r = 0; r < screen.rows; ++r)
        s += row(r) + "\n";
    return s;
}

inline bool screen_has(const std::string& text) {
    return screen_text().find(text) != std::string::npos;
}

// The row of the screen that holds text, or -1.
inline int row_with(const std::string& text) {
    for (int r = 0; r < screen.rows; ++r)
        if (row(r).find(text) != std::string::npos) return r;
    return -1;
}

class DebuggerTest : public EditorTest {
  protected:
    void start(int columns = 80, int rows = 25, const std::string& tail = "",
               bool with_module = true) {
        reset_ft2edit_subsystems();
        EditorTest::start(columns, rows, tail);
        if (with_module) vpc::attach_virtual_module(1, false);
    }
    void SetUp() override { start(); }

    // Runs until the program waits for a key that is not there: a session resumes where the
    // last run left it.
    RunEnd run() {
        try {
            if (debug_view.active) continue_debug_session();
            editor_loop(GLOBAL_KEYS, EDIT_KEYS);
        } catch (const vpc::headless::KeyboardExhausted&) {
            return RunEnd::WaitingForKey;
        } catch (const vpc::headless::DosExit&) {
            return RunEnd::Exited;
        }
    }
    void keys(std::initializer_list<uint16_t> codes) {
        push_keys(codes);
        run();
    }
};

}  // namespace debugger_test
