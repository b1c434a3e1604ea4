// The debugger's view, drawn whole from the session and the engine after every key and every
// slice of a run. Colours come from the AttributeTable's roles, so the monochrome scheme draws
// the same view: the statement about to run in reverse, breakpoints marked by a glyph and
// underlined, changed values bright.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/debug_view.h"
#include "editor/redraw.h"
#include "link/debug_terminal.h"
#include "module/stream_encoding.h"
#include "screen/screen.h"

namespace {

using vpc::DebugEngine;
using vpc::DebugStop;

constexpr uint8_t CURRENT_ARROW = 0x10;  // the statement about to run
// Also the column of pin 15; pin_column counts from here.
constexpr int PIN_LABEL_WIDTH = 6;       // " DIRS " before the bits
// Pin 0 lands in column 24, so the legend starts after one blank.
constexpr int PIN_LEGEND_COLUMN = 26;

// Set anew at the start of draw_debug_view and read by the drawing functions below, which
// therefore must not run before it.
DebugLayout layout;
// The DEBUG window's screen ring, replayed from the output log at every redraw: a step back
// takes output back too.
DebugScreen output_screen;

// Takes plain ints so that a position left of or above the screen can still be seen as negative
// and skipped; after the cast to uint8_t it would look like a large valid one. Leaves the screen's
// output position and attribute changed.
void put_cell(int column, int row, uint8_t ch, uint8_t attribute) {
    if (column < 0 || row < 0 || column >= screen.columns || row >= screen.rows) return;
    screen.output_column = uint8_t(column);
    screen.output_row = uint8_t(row);
    screen.attribute = attribute;
    put_char(ch);
}

// Writes a pane row by row from the left, cutting what passes its right or bottom edge.
struct PaneWriter {
    // Positions in the writer count from this pane's top left corner; put_cell gets the screen
    // position.
    DebugPane pane;
    int row = 0;
    int column = 0;

    void at(int r, int c = 0) {
        row = r;
        column = c;
    }
    // The column moves on even when the cell is cut, so the callers need no width checks and a
    // later blanks_to still sees how far the text reached.
    void put_attribute(uint8_t ch, uint8_t attribute) {
        if (row < pane.height && column < pane.width)
            put_cell(pane.column + column, pane.row + row, ch, attribute);
        ++column;
    }
    // For callers that name a role; cells that already carry a finished attribute go to
    // put_attribute directly.
    void put(uint8_t ch, uint8_t role) { put_attribute(ch, attribute_of(role)); }
    void text(const char* s, uint8_t role) {
        for (; *s != '\0'; ++s)
            put(uint8_t(*s), role);
    }
    // Does nothing when the column is already at or past c. The second test ends the loop at the
    // pane's edge.
    void blanks_to(int c, uint8_t role) {
        while (column < c && column < pane.width)
            put(' ', role);
    }
    // Each row ends with this so that the cells behind its text do not keep what an earlier redraw
    // left there.
    void end_row(uint8_t role) { blanks_to(pane.width, role); }
};

// A pane of one row that leaves a column free at either side: 80 columns give columns 1 to 78.
// Below two columns the width is 0, as the subtraction would wrap in a uint8_t, 1 - 2 becoming
// 255.
DebugPane row_pane(uint8_t row) {
    return {1, row, uint8_t(screen.columns < 2 ? 0 : screen.columns - 2), 1};
}

// Const access, so that the compiler stops drawing code from changing the engine through it.
const DebugEngine& engine() {
    return debug_engine;
}

// Every state but Running counts as ended here, whatever the reason.
bool program_ended() {
    return engine().cpu.state != vpc::RunState::Running;
}

// ---------------------------------------------------------------- title bar

// What the session stands at, in one line.
// Why the program stopped, after "Line N"; a run error says its message instead.
struct StopText {
    vpc::DebugStopReason reason;
    const char* text;
};
// RunError has no row because state_text handles it before the search; a reason without a row
// shows "Line N" alone.
const StopText STOP_TEXTS[] = {
    {vpc::DebugStopReason::Entry, ": the first statement"},
    {vpc::DebugStopReason::Step, ""},
    {vpc::DebugStopReason::Breakpoint, ": breakpoint"},
    {vpc::DebugStopReason::Reached, ": the cursor's line"},
    {vpc::DebugStopReason::Limit, ": paused"},
    {vpc::DebugStopReason::Waiting, ": waits for SERIN 16"},
    {vpc::DebugStopReason::Stopped, ": the program has ended"},
    {vpc::DebugStopReason::HistoryStart, ": as far back as the history reaches"},
};

// The first case that applies wins: a message, then a run in progress, then the stop. Also sets
// role for the caller, with the error role for messages and run errors.
std::string state_text(uint8_t& role) {
    role = ATTR_DIALOG_TEXT;
    if (debug_view.message != nullptr) {
        role = ATTR_DIALOG_ERROR;
        return debug_view.message;
    }
    if (debug_view.run != DebugRun::None) {
        return debug_view.waiting ? "Waiting for SERIN 16: S sends a line" : "Running";
    }
    // Read after the run test, so the line is that of a stopped program.
    const unsigned line = vpc::debug_current_line(engine());
    const DebugStop& stop = debug_view.stop;
    // The END the compiler appends has no line.
    if (stop.reason == vpc::DebugStopReason::Stopped && line == 0) return "The program has ended";
    std::string text = "Line " + std::to_string(line);
    if (stop.reason == vpc::DebugStopReason::RunError) {
        role = ATTR_DIALOG_ERROR;
        return text + ": " + (stop.error != nullptr ? stop.error : "");
    }
    for (const StopText& entry : STOP_TEXTS)
        if (entry.reason == stop.reason) return text + entry.text;
    return text;
}

// " F1 Help  STATE ... Real time  Debug ", the title at the right edge.
void draw_title_bar() {
    PaneWriter w{row_pane(1)};
    w.text(" ", ATTR_DIALOG_TEXT);
    w.text("F1", ATTR_DIALOG_KEY);
    w.text(" Help  ", ATTR_DIALOG_TEXT);
    uint8_t role;
    std::string state = state_text(role);
    w.text(state.c_str(), role);
    const char* speed = debug_view.speed == DebugSpeed::RealTime ? "Real time  " : "Fast  ";
    const char* title = "Debug ";
    // "Real time  " and "Debug " take 17 cells, so in a pane of 78 the state is padded to column
    // 61. A longer state gets no padding and pushes both texts to the right, where the pane cuts
    // them.
    const int right = int(std::strlen(speed) + std::strlen(title));
    w.blanks_to(w.pane.width - right, ATTR_DIALOG_TEXT);
    w.text(speed, ATTR_DIALOG_TEXT);
    w.text(title, ATTR_DIALOG_TITLE);
    w.end_row(ATTR_DIALOG_TEXT);
}

// ---------------------------------------------------------------- the text

void draw_source() {
    const DebugPane& pane = layout.source;
    const bool has_current = debug_view.run == DebugRun::None;
    const uint16_t current = has_current ? vpc::debug_current_line(engine()) : 0;
    start_text_rows();
    // Starts at the first text position the editor shows, so scroll_to_cursor must have settled
    // top before.
    uint16_t p = editor_state.top;
    uint16_t line = line_number(p);
    // Goes false once the line at the very end of the text has been drawn.
    bool lines_left = true;
    for (int r = 0; r < pane.height; ++r) {
        PaneWriter w{pane};
        w.at(r);
        // Below the last line: rows without a line.
        bool is_line =
            lines_left && (p < text_buffer.length || p == 0 || char_at(uint16_t(p - 1)) == 0);
        // A position at the end of the text still counts as a line when the text is empty or the
        // character before it is the 0 that ends a line, so an empty last line gets its row.
        if (!is_line) {
            w.end_row(ATTR_EDIT_TEXT);
            continue;
        }
        // The current line's colours win over a breakpoint's, but the mark in the first column
        // shows in both cases.
        const bool is_current = line == current;
        const bool is_break = line_marked(line);
        const uint8_t role = is_current ? ATTR_DEBUG_CURRENT
                             : is_break ? ATTR_DEBUG_BREAKPOINT
                                        : ATTR_EDIT_TEXT;
        const uint8_t number_role = is_current ? ATTR_DEBUG_CURRENT : ATTR_DEBUG_GUTTER;
        w.put(is_break ? LINE_MARK_GLYPH : ' ', is_break ? uint8_t(ATTR_DEBUG_MARK) : number_role);
        char number[16];
        // The modulo keeps the field width at 7 or less, and a 16-bit line number has at most five
        // digits, so the buffer is large enough.
        std::snprintf(number, sizeof number, "%*u", int(debug_view.number_digits % 8), line);
        w.text(number, number_role);
        // The text starts at the gutter's width, not where the number happened to end, so the rows
        // stay aligned.
        w.at(r, layout.gutter_width);
        const uint16_t start = p;
        // Moves p to the next row's text and leaves the finished cells for text_row_cells; start
        // keeps the old position for the test below.
        p = build_text_row(p, role, is_current ? ATTR_DEBUG_CURRENT_CURSOR : ATTR_EDIT_CURSOR);
        const TextCell* cells = text_row_cells();
        for (int k = 0; k < TEXT_WIDTH + 2; ++k) {
            TextCell cell = cells[k];
            // The arrow takes the first cell only when it is blank, so any other character shown
            // there stays visible.
            if (k == 0 && is_current && cell.ch == ' ') cell.ch = CURRENT_ARROW;
            w.put_attribute(cell.ch, cell.attribute);
        }
        w.end_row(role);
        // Without this the empty last line would repeat on every row below it, since the character
        // before p would still be the 0 that ends a line.
        if (start == text_buffer.length) lines_left = false;
        // One row is one source line, so the number is looked up once and then just counted.
        ++line;
    }
}

// ---------------------------------------------------------------- variables

std::string name_of(const DebugVariable& v) {
    // Uses the fixed word name when there is one; otherwise the name is copied from its span in
    // the source text, with the end of the buffer as a second bound.
    if (v.word_name != nullptr) return v.word_name;
    std::string name;
    for (uint16_t q = v.name.start; q < v.name.end && q < text_buffer.length; ++q)
        name += char(char_at(q));
    return name;
}

// Adds k to the index alone and keeps the size code: element 3 of an array at 0206h is 0209h. The
// cast keeps a carry out of the high byte.
uint16_t element_reference(const DebugVariable& v, int k) {
    return uint16_t((v.reference & 0xFF00) | uint8_t(v.reference + k));
}

// Whether an element's bits changed since the last stop.
bool element_changed(uint16_t reference) {
    // Byte reference 0205h starts at bit 40, which is word 2, bit 8, so the mask is FF00h. An
    // element lies inside one word because its size divides 16. The modulo keeps the index inside
    // the changed array.
    const int size = reference >> 8 & 3;
    const int first_bit = (reference & 0xFF) * variable_size_bits(size);
    const int word = (first_bit / 16) % vpc::MODULE_RAM_WORDS;
    const uint16_t mask = uint16_t(((1u << variable_size_bits(size)) - 1) << (first_bit % 16));
    return (engine().changed[word] & mask) != 0;
}

// A line of the variable list: its cells, ready to be shown.
struct ListLine {
    std::vector<TextCell> cells;
};

// Turns the role into its attribute now, so that draw_variables can copy the cells as they are.
void append(ListLine& line, const std::string& text, uint8_t role) {
    for (char c : text)
        line.cells.push_back({uint8_t(c), attribute_of(role)});
}

// " NAME = VALUE" and the type at the right end of the first line; an array's elements one
// after the other, wrapping under the first.
std::vector<ListLine> variable_list(int width) {
    // Lays out the list as lines before anything is drawn, because draw_debug_view needs their
    // number to divide the side pane.
    std::vector<ListLine> lines;
    for (uint16_t i = 0; i < debug_view.variable_count; ++i) {
        const DebugVariable& v = debug_view.variables[i];
        std::string type = VARIABLE_SIZE_WORDS[v.reference >> 8 & 3];
        if (v.count > 1)
            type += "(" + std::to_string(v.count) + ") ";
        else
            type += " ";
        // This variable's own lines, starting with one; wrapping adds more.
        std::vector<ListLine> own(1);
        append(own[0], " " + name_of(v) + " = ", ATTR_DEBUG_PANE);
        // Continuation lines are indented by this much, so their values stand under the first
        // value. The limit that follows is 0 in a pane too narrow for the type, since the unsigned
        // subtraction would wrap.
        const std::size_t indent = own[0].cells.size();
        // The first line keeps room for the type.
        std::size_t limit = std::size_t(width) > type.size() + 1 ? width - type.size() - 1 : 0;
        for (int k = 0; k < v.count; ++k) {
            const uint16_t reference = element_reference(v, k);
            std::string value = std::to_string(vpc::debug_read_variable(engine(), reference));
            // The comma joins the value before the width test, so it cannot end up outside the
            // line.
            if (k + 1 < v.count) value += ",";
            ListLine* line = &own.back();
            // The 1 is the blank between two values. The first element is not tested and stays
            // beside the name even when it is too wide.
            if (k > 0 && line->cells.size() + 1 + value.size() > limit) {
                // Growing the vector may move its lines, so the pointer is taken again after it.
                own.emplace_back();
                line = &own.back();
                append(*line, std::string(indent, ' '), ATTR_DEBUG_PANE);
                // Continuation lines carry no type and may use the whole width.
                limit = std::size_t(width);
            } else if (k > 0) {
                append(*line, " ", ATTR_DEBUG_PANE);
            }
            append(*line, value, element_changed(reference) ? ATTR_DEBUG_CHANGED : ATTR_DEBUG_PANE);
        }
        ListLine& first = own.front();
        // The type is left out when it does not fit. Otherwise blanks push it to the right edge:
        // at width 30, a type of 5 characters after 10 cells gets 15 blanks.
        if (first.cells.size() + type.size() <= std::size_t(width)) {
            while (first.cells.size() + type.size() < std::size_t(width))
                first.cells.push_back({' ', attribute_of(ATTR_DEBUG_PANE)});
            append(first, type, ATTR_DEBUG_GUTTER);
        }
        lines.insert(lines.end(), own.begin(), own.end());
    }
    return lines;
}

void heading(PaneWriter& w, int row, const char* text) {
    w.at(row);
    w.text(" ", ATTR_DEBUG_PANE);
    w.text(text, ATTR_DEBUG_HEADING);
    w.end_row(ATTR_DEBUG_PANE);
}

// Draws the heading and the visible part of the list, blanks the rows the list does not fill and
// returns the row below, where the pins begin.
int draw_variables(PaneWriter& w, int row, const std::vector<ListLine>& lines) {
    const int rows = layout.variable_rows;
    const int most_top = int(lines.size()) > rows ? int(lines.size()) - rows : 0;
    // Writes the limited value back into the view, so a list that became shorter cannot leave the
    // scroll position past its end. With 12 lines in 5 rows the highest top is 7.
    if (debug_view.variable_top > most_top) debug_view.variable_top = uint16_t(most_top);
    w.at(row);
    w.text(" ", ATTR_DEBUG_PANE);
    w.text("Variables", ATTR_DEBUG_HEADING);
    // The scrolling hint appears only when there is something to scroll.
    if (most_top > 0) {
        w.text("  ", ATTR_DEBUG_PANE);
        w.text("^\x18 ^\x19 more", ATTR_DEBUG_GUTTER);
    }
    w.end_row(ATTR_DEBUG_PANE);
    for (int r = 0; r < rows; ++r) {
        w.at(row + 1 + r);
        const std::size_t index = std::size_t(debug_view.variable_top + r);
        if (index < lines.size()) {
            for (const TextCell& cell : lines[index].cells)
                w.put_attribute(cell.ch, cell.attribute);
        }
        w.end_row(ATTR_DEBUG_PANE);
    }
    return row + 1 + rows;
}

// ---------------------------------------------------------------- pins

int pin_column(int pin) {
    // One extra column after every fourth bit: pin 15 is at 6, pin 12 at 9, pin 11 at 11 and pin 0
    // at 24.
    const int from_left = 15 - pin;
    return PIN_LABEL_WIDTH + from_left + from_left / 4;
}

// One row of 16 bits, pin 15 first, in nibbles; the chosen pin apart when `chosen` is set.
void pin_row(PaneWriter& w, int row, const char* label, const char* legend, uint16_t bits,
             uint16_t changed, bool chosen) {
    w.at(row);
    w.text(label, ATTR_DEBUG_PANE);
    for (int pin = 15; pin >= 0; --pin) {
        // Fills both the rest of the label and the gaps between the nibbles.
        w.blanks_to(pin_column(pin), ATTR_DEBUG_PANE);
        const bool on = (bits >> pin & 1) != 0;
        uint8_t role = (changed >> pin & 1) != 0 ? ATTR_DEBUG_CHANGED : ATTR_DEBUG_PANE;
        // Comes after the changed test, so the selection hides the colour of a change.
        if (chosen && pin == debug_view.pin) role = ATTR_DEBUG_SELECTED;
        w.put(on ? '1' : '0', role);
    }
    w.blanks_to(PIN_LEGEND_COLUMN, ATTR_DEBUG_PANE);
    w.text(legend, ATTR_DEBUG_GUTTER);
    w.end_row(ATTR_DEBUG_PANE);
}

// The pin numbers over their bits: tens, then ones after the heading.
void pin_numbers(PaneWriter& w, int row, bool tens) {
    w.at(row);
    // The heading takes five cells, which ends before the first pin at column 6.
    if (!tens) {
        w.text(" ", ATTR_DEBUG_PANE);
        w.text("Pins", ATTR_DEBUG_HEADING);
    }
    for (int pin = 15; pin >= 0; --pin) {
        w.blanks_to(pin_column(pin), ATTR_DEBUG_PANE);
        // Pins below 10 have a blank in the tens row, and the chosen pin's role is applied to that
        // blank too, so the selection is two rows high.
        const char digit = tens ? (pin >= 10 ? '1' : ' ') : char('0' + pin % 10);
        w.put(uint8_t(digit), pin == debug_view.pin ? ATTR_DEBUG_SELECTED : ATTR_DEBUG_GUTTER);
    }
    w.end_row(ATTR_DEBUG_PANE);
}

int draw_pins(PaneWriter& w, int row) {
    const DebugEngine& e = engine();
    // One bit per pin with an outside level other than zero, the form that pin_row takes.
    uint16_t external = 0;
    for (int pin = 0; pin < vpc::MODULE_PINS; ++pin)
        if (vpc::debug_pin(e, pin).external != 0) external = uint16_t(external | 1u << pin);
    pin_numbers(w, row, true);
    pin_numbers(w, row + 1, false);
    // RAM words 0, 1 and 2 are INS, OUTS and DIRS, the order of the predefined variables 0300h to
    // 0302h; the changed masks use the same index.
    pin_row(w, row + 2, " DIRS ", "1 = out", vpc::debug_ram_word(e, 2), e.changed[2], false);
    pin_row(w, row + 3, " OUTS ", "driven", vpc::debug_ram_word(e, 1), e.changed[1], false);
    pin_row(w, row + 4, " INS  ", "on pin", vpc::debug_ram_word(e, 0), e.changed[0], false);
    // The outside levels are not RAM and have no changed mask, hence the 0. This is the one row of
    // bits that marks the chosen pin.
    pin_row(w, row + 5, " Ext  ", "outside", external, 0, true);
    // DEBUG_PIN_ROWS must equal the six rows written above, or the GOSUB line would overwrite the
    // last one or leave a gap.
    return row + DEBUG_PIN_ROWS;
}

// ---------------------------------------------------------------- stack, time, output

void draw_gosub(PaneWriter& w, int row) {
    vpc::DebugFrame frames[vpc::MODULE_GOSUB_STACK];
    const int n = vpc::debug_gosub_stack(engine(), frames);
    std::string text = n == 0 ? " GOSUB stack empty" : " GOSUB returns to";
    // The next RETURN's line first.
    for (int i = n - 1; i >= 0; --i) {
        text += i == n - 1 ? " " : ", ";
        text += frames[i].line == 0 ? std::string("the end") : std::to_string(frames[i].line);
    }
    w.at(row);
    w.text(text.c_str(), ATTR_DEBUG_PANE);
    w.end_row(ATTR_DEBUG_PANE);
}

// Module time to the microsecond and the statements run; the count alone when the words do not
// fit.
void draw_time(PaneWriter& w, int row) {
    const DebugEngine& e = engine();
    char text[96];
    // The remainder is padded to six digits: 2,050,000 microseconds read 2.050000. The longest
    // 64-bit values still fit into the buffer.
    const int n = std::snprintf(text, sizeof text,
                                " Time %" PRIu64 ".%06" PRIu64 " s  %" PRIu64 " statements",
                                e.time_us / 1'000'000, e.time_us % 1'000'000, e.cpu.statements_run);
    // Cuts the last word off by its length, so the count before it stays.
    if (n > w.pane.width) text[n - std::strlen(" statements")] = '\0';
    w.at(row);
    w.text(text, ATTR_DEBUG_PANE);
    w.end_row(ATTR_DEBUG_PANE);
}

void draw_output(PaneWriter& w, int row) {
    // The pane may have more rows than the ring can hold; the surplus rows are drawn blank.
    const int rows = layout.output_rows < DEBUG_MAX_ROWS ? layout.output_rows : DEBUG_MAX_ROWS;
    if (rows > 0) {
        output_screen.visible_rows = uint8_t(rows);
        output_screen.paused = true;  // a replay never rings the bell
        clear_debug_screen(output_screen);
        // The replay begins on a cleared screen every time, so what shows depends on the engine's
        // log alone and not on the redraw before.
        const std::string tail =
            vpc::debug_output_tail(engine(), vpc::MODULE_PC_PIN, DEBUG_OUTPUT_TAIL);
        for (char byte : tail)
            put_debug_byte(output_screen, uint8_t(byte));
    }
    for (int r = 0; r < layout.output_rows; ++r) {
        w.at(row + r);
        w.text(" ", ATTR_DEBUG_PANE);
        // The row test stands in the loop's condition, so the ring is not asked for a row beyond
        // those set up above.
        for (uint8_t c = 0; c < DEBUG_COLUMNS && r < rows; ++c)
            w.put(debug_screen_cell(output_screen, uint8_t(r), c), ATTR_DEBUG_PANE);
        w.end_row(ATTR_DEBUG_PANE);
    }
}

// Stacks the sections from top to bottom, each starting at the row the one before it left. What
// passes the pane's height is cut by the writer.
void draw_side(const std::vector<ListLine>& variables) {
    PaneWriter w{layout.side};
    int row = draw_variables(w, 0, variables);
    row = draw_pins(w, row);
    draw_gosub(w, row++);
    draw_time(w, row++);
    heading(w, row++, "DEBUG output");
    draw_output(w, row);
}

// ---------------------------------------------------------------- key rows

struct KeyHint {
    const char* key;
    const char* what;
};

// 1Eh stands for Shift, as in the editor's help.
const KeyHint STOPPED_KEYS[] = {
    {"F5", "Run"},
    {"F7", "Step"},
    {"F8", "Over"},
    {"\x1E"
     "F8",
     "Out"},
    {"F4", "Cursor"},
    {"F9", "Break"},
    {"\x1E"
     "F7",
     "Back"},
    {"Esc", "Stop"},
};
// The escape is a literal of its own because F and 7 are hexadecimal digits and would be read as
// part of it.
const KeyHint ENDED_KEYS[] = {{"F5", "Run again"},
                              {"\x1E"
                               "F7",
                               "Back"},
                              {"F9", "Break"},
                              {"Esc", "Stop"}};
const KeyHint RUNNING_KEYS[] = {{"F5", "Pause"}, {"F9", "Break"}, {"Esc", "Stop"}};

// Takes the array by reference so that N gives the number of hints and no end mark is needed.
template <std::size_t N>
void key_hints(PaneWriter& w, const KeyHint (&hints)[N]) {
    for (const KeyHint& hint : hints) {
        w.text(" ", ATTR_DIALOG_TEXT);
        w.text(hint.key, ATTR_DIALOG_KEY);
        // An empty text shows the key alone, without a second blank; "- +" uses this to stand
        // right behind the press time.
        if (*hint.what != '\0') {
            w.text(" ", ATTR_DIALOG_TEXT);
            w.text(hint.what, ATTR_DIALOG_TEXT);
        }
        w.text(" ", ATTR_DIALOG_TEXT);
    }
}

void draw_key_rows() {
    PaneWriter run{row_pane(layout.run_keys_row)};
    // A run in progress is tested first, so the keys for an ended program appear only when nothing
    // runs.
    if (debug_view.run != DebugRun::None) {
        key_hints(run, RUNNING_KEYS);
    } else if (program_ended()) {
        key_hints(run, ENDED_KEYS);
    } else {
        key_hints(run, STOPPED_KEYS);
    }
    run.end_row(ATTR_DIALOG_TEXT);

    PaneWriter inputs{row_pane(layout.input_keys_row)};
    char pin[16];
    std::snprintf(pin, sizeof pin, " Pin %u:", unsigned(debug_view.pin));
    inputs.text(pin, ATTR_DIALOG_TEXT);
    char press[24];
    std::snprintf(press, sizeof press, "press %u ms", unsigned(debug_view.press_ms));
    // Built at every redraw because the P entry points into the local press buffer; it must be
    // used before this function returns.
    const KeyHint hints[] = {{"H", "high"},   {"L", "low"},  {"P", press},      {"- +", ""},
                             {"0-15", "pin"}, {"S", "send"}, {"Alt-T", "Speed"}};
    key_hints(inputs, hints);
    inputs.end_row(ATTR_DIALOG_TEXT);
}

void draw_divider() {
    // Without two panes side by side there is no column between them to fill.
    if (!layout.side_by_side) return;
    const int column = layout.source.column + layout.source.width;
    // The attribute table also holds this glyph, so it follows the colour scheme.
    const uint8_t glyph = attribute_of(GLYPH_VERTICAL);
    for (int r = 0; r < layout.source.height; ++r)
        put_cell(column, layout.source.row + r, glyph, attribute_of(ATTR_SCREEN_SIDE));
}

}  // namespace

// The layout of the last redraw. The reference stays valid, but its contents change with the next
// one.
const DebugLayout& current_debug_layout() {
    return layout;
}

// The order matters: the list needs the side pane's width, the split needs the number of lines in
// the list, and the drawing needs the finished layout.
void draw_debug_view() {
    layout = debug_layout(screen.columns, screen.rows, debug_view.number_digits);
    const std::vector<ListLine> variables = variable_list(layout.side.width);
    split_side_pane(layout, uint16_t(variables.size()));
    // The editor's scrolling and paging work on the text pane while the session lasts.
    const int text_width = layout.source.width - layout.gutter_width - 2;
    // A negative width becomes 0, since the cast to uint8_t would turn it into a large one.
    TEXT_WIDTH = uint8_t(text_width < 0 ? 0 : text_width);
    TEXT_HEIGHT = layout.source.height;
    if (editor_state.cursor == editor_state.mark) editor_state.selection_age = 0;
    // Must follow the new text size and come before draw_source, which starts at the editor's top
    // position.
    scroll_to_cursor();

    // The frame goes first, so that the panes drawn after it win wherever both write the same
    // cell.
    draw_editor_frame();
    draw_title_bar();
    draw_source();
    draw_divider();
    draw_side(variables);
    draw_key_rows();
}
