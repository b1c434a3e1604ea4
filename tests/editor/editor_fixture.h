// A scripted ft2edit on the headless host: a text with a cursor, keys injected, the editor loop
// run until it waits for a key that is not there, then the screen and the state inspected.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "editor/editor_loop.h"
#include "editor/files.h"
#include "editor/redraw.h"
#include "editor/text_buffer.h"
#include "editor/undo.h"
#include "machine/headless.h"
#include "machine/vpc.h"
#include "screen/screen.h"
#include "startup/command_tables.h"
#include "startup/startup.h"

namespace editor_test {

// '\n' in texts stands for the buffer's line end (00h); '|' marks the cursor.
inline void put_text(const std::string& text) {
    reset_text_buffer();
    reset_journal();
    uint16_t p = 0;
    uint16_t cursor = 0;
    for (char c : text) {
        if (c == '|') {
            cursor = p;
            continue;
        }
        p = insert_char(p, c == '\n' ? 0 : uint8_t(c));
    }
    move_gap(uint16_t(p / 2));
    editor_state.cursor = cursor;
    editor_state.modified = false;
}

inline std::string buffer_text() {
    std::string s;
    for (uint16_t p = 0; p < text_buffer.length; ++p) {
        uint8_t c = char_at(p);
        s += c == 0 ? '\n' : char(c);
    }
    return s;
}

// The text with '|' at the cursor and, while a selection is active, '^' at the mark.
inline std::string state_text() {
    std::string s;
    bool selection = editor_state.selection_age != 0;
    for (uint32_t p = 0; p <= text_buffer.length; ++p) {
        if (selection && p == editor_state.mark && editor_state.mark < editor_state.cursor)
            s += '^';
        if (p == editor_state.cursor) s += '|';
        if (selection && p == editor_state.mark && editor_state.mark > editor_state.cursor)
            s += '^';
        if (p < text_buffer.length) {
            uint8_t c = char_at(uint16_t(p));
            s += c == 0 ? '\n' : char(c);
        }
    }
    return s;
}

inline void push_keys(std::initializer_list<uint16_t> keys) {
    for (uint16_t k : keys)
        vpc::headless::push_keycode(k);
}
inline void push_text(const std::string& text) {
    for (char c : text)
        vpc::headless::push_keycode(uint8_t(c));
}

enum class RunEnd { WaitingForKey, Exited };

// Runs the editor loop until it waits for a key that was not injected, or exits.
inline RunEnd run_editor() {
    try {
        editor_loop(GLOBAL_KEYS, EDIT_KEYS);
    } catch (const vpc::headless::KeyboardExhausted&) {
        return RunEnd::WaitingForKey;
    } catch (const vpc::headless::DosExit&) {
        return RunEnd::Exited;
    }
}

inline uint8_t* video() {
    return vpc::video_segment(screen.video_segment);
}
inline uint8_t char_cell(int column, int row) {
    return video()[uint16_t(screen.row_offsets[row] + 2 * column)];
}
inline uint8_t attribute_cell(int column, int row) {
    return video()[uint16_t(screen.row_offsets[row] + 2 * column + 1)];
}
inline std::string screen_row(int row, int from = 0, int count = -1) {
    if (count < 0) count = screen.columns - from;
    std::string s;
    for (int c = from; c < from + count; ++c)
        s += char(char_cell(c, row));
    return s;
}
// Screen rows of the text area, without the frame and the mark columns.
inline std::string text_row(int r) {
    return screen_row(r + 3, 2, TEXT_WIDTH);
}
inline uint8_t text_attribute(int column, int r) {
    return attribute_cell(column + 2, r + 3);
}

inline std::string read_file(const std::string& name) {
    std::ifstream in(vpc::headless::directory() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(vpc::headless::directory() + "/" + name, std::ios::binary);
    out << bytes;
}
inline void set_file_name(const char* name) {
    std::memset(command_line.file_name, 0, sizeof command_line.file_name);
    std::memcpy(command_line.file_name, name, std::strlen(name));
}
inline std::string file_name() {
    return reinterpret_cast<const char*>(command_line.file_name);
}

// A fresh machine, started as ft2edit is up to the editor set-up, with an empty text.
class EditorTest : public ::testing::Test {
  protected:
    void start(int columns = 80, int rows = 25, const std::string& tail = "") {
        vpc::headless::Options options;
        options.columns = columns;
        options.rows = rows;
        options.command_tail = tail;
        vpc::headless::reset(options);
        reset_screen();
        reset_frame();
        reset_text_buffer();
        reset_journal();
        reset_files();
        start_ft2edit();
        set_text_area_size();
        line_marks = {};
    }
    void SetUp() override { start(); }
};

}  // namespace editor_test
