// A debugging session: the program compiled from the text and loaded into the engine, the loop
// that runs it in slices, reads the keys and redraws the view, and the key table of the session.
#include <algorithm>
#include <optional>

#include "compiler/codegen.h"
#include "compiler/compile_driver.h"
#include "compiler/compile_error.h"
#include "compiler/eeprom_image.h"
#include "debugger/debug_view.h"
#include "editor/clipboard.h"
#include "editor/editor_loop.h"
#include "editor/redraw.h"
#include "frame/frame.h"
#include "machine/com_ports.h"
#include "machine/vpc.h"
#include "screen/edit_field.h"
#include "screen/screen.h"
#include "serial/serial_link.h"

DebugView debug_view;
vpc::DebugEngine debug_engine;

namespace {

using vpc::DebugEngine;
using vpc::DebugLimit;
using vpc::DebugStatement;
using vpc::DebugStop;

using vpc::DebugStopReason;

constexpr const char* STOP_DEBUGGING_TO_EDIT = "Stop debugging to edit";
constexpr const char* NO_STATEMENT_FROM_HERE = "No statement on this line or after it";
constexpr const char* NO_MORE_BREAKPOINTS = "No more breakpoints: 256 are set";
constexpr uint16_t PRESS_STEPS_MS[] = {10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
constexpr uint8_t SERIN_LINE_END = 0x0D;  // Enter sends CR, as a terminal does
constexpr uint8_t MIN_NUMBER_DIGITS = 3;

const char* const WORD_NAMES[] = {"W0", "W1", "W2", "W3",  "W4",  "W5", "W6",
                                  "W7", "W8", "W9", "W10", "W11", "W12"};
constexpr uint16_t FIRST_VARIABLE_WORD = 3;

DebugEngine& engine() {
    return debug_engine;
}

// ---------------------------------------------------------------- where the module is

// The forced port (/n) must be the virtual module; without one any port with it will do.
bool virtual_module_available() {
    bool forced = false;
    for (int n = 1; n <= 4; ++n) {
        if (!serial_link.forced_port[4 - n]) continue;
        forced = true;
        if (vpc::com_port_has_virtual_module(n)) return true;
    }
    if (forced) return false;
    for (int n = 1; n <= 4; ++n)
        if (vpc::com_port_has_virtual_module(n)) return true;
    return false;
}

uint16_t start_of_line(uint16_t line) {
    uint16_t p = 0;
    for (uint16_t l = 1; l < line && p < text_buffer.length; ++l)
        p = next_line_start(p);
    return p;
}

// ---------------------------------------------------------------- wall time

void restart_clock() {
    DebugView& v = debug_view;
    start_link_timer();
    v.timer_last = read_link_timer();
    v.timer_units = 0;
    v.module_origin_us = engine().time_us;
}

// Read at least every 27 ms while a run follows the wall clock (the timer goes round then).
uint64_t wall_now_us() {
    DebugView& v = debug_view;
    const uint16_t now = read_link_timer();
    v.timer_units += uint16_t(v.timer_last - now);
    v.timer_last = now;
    return v.timer_units * 1000 / LINK_TIMER_UNITS_PER_MS;
}

// ---------------------------------------------------------------- stops and runs

void show_stop(const DebugStop& stop) {
    DebugView& v = debug_view;
    v.stop = stop;
    v.run = DebugRun::None;
    v.waiting = false;
    const uint16_t line = vpc::debug_current_line(engine());
    if (line != 0) {
        editor_state.cursor = start_of_line(line);
        editor_state.selection_age = 0;
    }
}

void start_run(DebugRun run) {
    DebugView& v = debug_view;
    v.run = run;
    v.run_started = false;
    v.waiting = false;
    restart_clock();
}

DebugLimit slice_limit() {
    DebugLimit limit;
    if (debug_view.speed == DebugSpeed::RealTime) {
        const DebugView& v = debug_view;
        limit.until_us = v.module_origin_us + wall_now_us() + DEBUG_FRAME_US;
    } else {
        limit.statements = DEBUG_FAST_SLICE;
    }
    return limit;
}

DebugStop first_call(const DebugLimit& limit) {
    DebugEngine& e = engine();
    switch (debug_view.run) {
        case DebugRun::StepInto:
            return vpc::debug_step_into(e, limit);
        case DebugRun::StepOver:
            return vpc::debug_step_over(e, limit);
        case DebugRun::StepOut:
            return vpc::debug_step_out(e, limit);
        case DebugRun::RunTo:
            return vpc::debug_run_to(e, &debug_view.run_to, 1, limit);
        case DebugRun::Continue:
        case DebugRun::None:
            break;
    }
    return vpc::debug_continue(e, limit);
}

// One slice of the operation under way; false when the run has stopped (or waits for SERIN).
bool run_slice() {
    DebugView& v = debug_view;
    const DebugLimit limit = slice_limit();
    const DebugStop stop = v.run_started ? vpc::debug_resume(engine(), limit) : first_call(limit);
    v.run_started = true;
    v.waiting = stop.reason == DebugStopReason::Waiting;
    if (stop.reason == DebugStopReason::Limit) return true;
    if (!v.waiting) show_stop(stop);
    return false;
}

// A look at the keyboard between two slices: the event posted at once tells the machine that
// it is no idle wait.
bool key_waiting_now() {
    vpc::bios_event_wait(0, &debug_view.wake_flag);
    return vpc::bios_key_waiting();
}

// What runs before the next redraw: one slice in real time; in fast mode the slices of a frame,
// or fewer when a key comes.
void advance_run() {
    if (!run_slice() || debug_view.speed == DebugSpeed::RealTime) return;
    for (uint64_t n = 1; n < DEBUG_FAST_SLICES_PER_FRAME && !key_waiting_now(); ++n)
        if (!run_slice()) return;
}

bool stopped() {
    return debug_view.run == DebugRun::None;
}

bool program_ended() {
    return engine().cpu.state != vpc::RunState::Running;
}

// ---------------------------------------------------------------- breakpoints

uint16_t cursor_line() {
    return line_number(editor_state.cursor);
}

// The engine's breakpoints follow the marked lines.
void set_engine_breakpoints() {
    DebugEngine& e = engine();
    vpc::debug_clear_breakpoints(e);
    for (uint16_t i = 0; i < line_marks.count; ++i) {
        vpc::DebugPlace place = vpc::debug_statement_at_line(e, line_marks.lines[i]);
        if (place.found) vpc::debug_set_breakpoint(e, place.bit_address);
    }
}

void add_mark(uint16_t line) {
    LineMarks& marks = line_marks;
    uint16_t* end = marks.lines + marks.count;
    uint16_t* at = std::lower_bound(marks.lines, end, line);
    if (at != end && *at == line) return;
    std::copy_backward(at, end, end + 1);
    *at = line;
    ++marks.count;
}

void remove_mark(uint16_t line) {
    LineMarks& marks = line_marks;
    uint16_t* end = marks.lines + marks.count;
    uint16_t* at = std::lower_bound(marks.lines, end, line);
    if (at == end || *at != line) return;
    std::copy(at + 1, end, at);
    --marks.count;
}

// Breakpoints set while editing go to the statements of this compile: a line without one gives
// its breakpoint to the next statement's line, a line after the last statement loses it.
void place_breakpoints() {
    LineMarks before = line_marks;
    line_marks.count = 0;
    for (uint16_t i = 0; i < before.count; ++i) {
        vpc::DebugPlace place = vpc::debug_statement_at_line(engine(), before.lines[i]);
        if (place.found) add_mark(place.line);
    }
    set_engine_breakpoints();
}

// ---------------------------------------------------------------- the session's start and end

// The ages count keys, as in the editor's passes; the slices of a run between two keys leave
// them alone.
void age_by_a_key() {
    halve_age(editor_state.goal_age);
    halve_age(editor_state.selection_age);
    halve_age(debug_view.pin_age);
}

void collect_variables() {
    DebugView& v = debug_view;
    v.variable_count = 0;
    for (uint16_t i = 0; i < declared_variables.count && i < DEBUG_VARIABLES_MAX; ++i) {
        const DeclaredVariable& d = declared_variables.entries[i];
        v.variables[v.variable_count++] = {d.name, nullptr, d.reference, d.count};
    }
    std::sort(
        v.variables, v.variables + v.variable_count,
        [](const DebugVariable& a, const DebugVariable& b) { return a.name.start < b.name.start; });
    if (v.variable_count != 0) return;
    // A program that uses the RAM's own names.
    for (uint16_t w = 0; w < std::size(WORD_NAMES); ++w)
        v.variables[v.variable_count++] = {
            {0, 0}, WORD_NAMES[w], uint16_t(SIZE_WORD << 8 | (FIRST_VARIABLE_WORD + w)), 1};
}

uint8_t digits_of(uint16_t n) {
    uint8_t digits = 1;
    for (; n >= 10; n = uint16_t(n / 10))
        ++digits;
    return digits;
}

vpc::DebugStop load_program() {
    static DebugStatement map[STATEMENT_RECORD_CAPACITY];
    const uint16_t count = codegen.statement_count;
    for (uint16_t i = 0; i < count; ++i)
        map[i] = {codegen.statements[i].bit_address, codegen.statements[i].line};
    std::sort(map, map + count, [](const DebugStatement& a, const DebugStatement& b) {
        return a.bit_address < b.bit_address;
    });
    return vpc::debug_load(engine(), eeprom_image.image, map, count);
}

void begin_session() {
    DebugView& v = debug_view;
    v.editor = editor_state;
    v.active = true;
    v.leaving = false;
    v.message = nullptr;
    v.variable_top = 0;
    const uint8_t digits = digits_of(line_number(text_buffer.length));
    v.number_digits = digits < MIN_NUMBER_DIGITS ? MIN_NUMBER_DIGITS : digits;
    collect_variables();
    const vpc::DebugStop stop = load_program();
    place_breakpoints();
    show_stop(stop);
    age_by_a_key();  // F5's own
}

// The editor as the session found it: text, cursor, selection and view.
void end_session() {
    DebugView& v = debug_view;
    editor_state = v.editor;
    v.active = false;
    v.run = DebugRun::None;
    vpc::bios_cancel_event_wait();
    set_text_area_size();
    force_redraw = true;
}

// ---------------------------------------------------------------- the loop

// Nothing runs by itself: the next key, following the screen's size meanwhile.
KeyCode wait_for_key() {
    for (;;) {
        if (reread_screen_size()) draw_debug_view();
        if (std::optional<KeyCode> key = read_key()) return *key;
    }
}

// While a run goes on: a key, or nothing when it is time for the next slice. Real time sleeps
// until the next frame; fast mode rests a moment, in which the terminal gets the new view.
std::optional<KeyCode> next_key() {
    DebugView& v = debug_view;
    if (stopped() || v.waiting) return wait_for_key();
    v.wake_flag = 0;
    const uint64_t rest = v.speed == DebugSpeed::RealTime ? DEBUG_FRAME_US : DEBUG_FAST_REST_US;
    vpc::bios_event_wait(uint32_t(rest), &v.wake_flag);
    while ((v.wake_flag & vpc::BIOS_EVENT_POSTED) == 0) {
        if (reread_screen_size()) draw_debug_view();
        if (std::optional<KeyCode> key = read_key()) return key;
    }
    return std::nullopt;
}

void debug_pass() {
    DebugView& v = debug_view;
    reread_screen_size();
    if (!stopped() && !v.waiting) advance_run();
    draw_debug_view();
    std::optional<KeyCode> key = next_key();
    if (!key) return;
    v.message = nullptr;
    dispatch_key(*key, DEBUG_KEYS);
    age_by_a_key();
}

// ---------------------------------------------------------------- the keys

void run_key(uint16_t) {
    if (!stopped()) {
        // A pause: the module's state is whole between two slices.
        DebugStop pause = engine().last_stop;
        pause.reason = DebugStopReason::Limit;
        show_stop(pause);
        return;
    }
    if (program_ended()) vpc::debug_restart(engine());
    start_run(DebugRun::Continue);
}

void stop_key(uint16_t) {
    debug_view.leaving = true;
}

template <DebugRun run>
void step_key(uint16_t) {
    if (!stopped() || program_ended()) return;
    start_run(run);
}

void run_to_cursor(uint16_t) {
    if (!stopped() || program_ended()) return;
    vpc::DebugPlace place = vpc::debug_statement_at_line(engine(), cursor_line());
    if (!place.found) {
        debug_view.message = NO_STATEMENT_FROM_HERE;
        return;
    }
    debug_view.run_to = place.bit_address;
    start_run(DebugRun::RunTo);
}

void step_back(uint16_t) {
    if (!stopped()) return;
    show_stop(vpc::debug_step_back(engine()));
}

void breakpoint_key(uint16_t) {
    toggle_breakpoint();
}

void speed_key(uint16_t) {
    DebugView& v = debug_view;
    v.speed = v.speed == DebugSpeed::RealTime ? DebugSpeed::Fast : DebugSpeed::RealTime;
    restart_clock();
}

void help_key(uint16_t) {
    show_debug_help();
    restart_clock();
}

void copy_key(uint16_t) {
    copy_text();
}

void refuse_edit(uint16_t) {
    debug_view.message = STOP_DEBUGGING_TO_EDIT;
}

// A paste from the terminal would change the text: its text is taken and dropped.
void refuse_paste(uint16_t key) {
    uint8_t nothing[1];
    vpc::take_pasted_text(nothing, 0);
    refuse_edit(key);
}

// ---- inputs

// 0 to 9 choose that pin; 1 and then 0 to 5 pins 10 to 15.
void choose_pin(uint16_t key) {
    DebugView& v = debug_view;
    const uint8_t digit = uint8_t(key - '0');
    if (v.pin_age == 1 && v.pin == 1 && digit <= 5) {
        v.pin = uint8_t(10 + digit);
        v.pin_age = 0;
        return;
    }
    v.pin = digit;
    v.pin_age = digit == 1 ? 2 : 0;
}

void set_level(uint16_t key) {
    const int level = key == 'h' || key == 'H' ? 1 : 0;
    vpc::debug_set_pin(engine(), debug_view.pin, level);
}

void press_pin(uint16_t) {
    vpc::debug_press_pin(engine(), debug_view.pin, uint64_t(debug_view.press_ms) * 1000);
}

// - and + step through PRESS_STEPS_MS.
void change_press(uint16_t key) {
    DebugView& v = debug_view;
    const uint16_t* first = std::begin(PRESS_STEPS_MS);
    const uint16_t* last = std::end(PRESS_STEPS_MS) - 1;
    const uint16_t* at = std::lower_bound(first, last, v.press_ms);
    if (key == '-') {
        v.press_ms = at == first ? *first : *(at - 1);
    } else {
        v.press_ms = at == last ? *last : *(at + 1);
    }
}

// A line typed in the key row goes to SERIN 16 with CR after it; the program waits meanwhile.
void send_line(uint16_t) {
    const DebugLayout& layout = current_debug_layout();
    screen.output_column = 1;
    screen.output_row = layout.input_keys_row;
    print_text(
        "\xE0"
        " Send to SERIN 16: ~");
    const uint8_t field_column = screen.output_column;
    print_spaces(FIELD_SIZE);
    print_text(
        "\xE1"
        " Enter\xE0 send  \xE1"
        "Esc\xE0 cancel~");
    screen.output_column = field_column;
    Field field = {};
    if (edit_field(field, FIELD_TEXT) == FIELD_ACCEPTED) {
        uint8_t bytes[FIELD_SIZE + 1];
        std::size_t n = 0;
        while (n < FIELD_SIZE && field[n] != 0) {
            bytes[n] = field[n];
            ++n;
        }
        bytes[n++] = SERIN_LINE_END;
        vpc::debug_send_bytes(engine(), bytes, n);
        debug_view.waiting = false;
    }
    restart_clock();
}

void scroll_variables(uint16_t key) {
    DebugView& v = debug_view;
    if (key == KEY_CTRL_UP) {
        if (v.variable_top > 0) --v.variable_top;
    } else {
        ++v.variable_top;  // the redraw keeps it within the list
    }
}

const KeyEntry DEBUG_ENTRIES[] = {
    {KEY_F1, help_key},
    {KEY_ALT_H, help_key},
    {KEY_F5, run_key},
    {KEY_SHIFT_F5, stop_key},
    {KEY_ESC, stop_key},
    {KEY_F7, step_key<DebugRun::StepInto>},
    {KEY_F8, step_key<DebugRun::StepOver>},
    {KEY_SHIFT_F8, step_key<DebugRun::StepOut>},
    {KEY_F4, run_to_cursor},
    {KEY_F9, breakpoint_key},
    {KEY_SHIFT_F7, step_back},
    {KEY_ALT_T, speed_key},
    {KEY_ALT_C, copy_key},
    {KEY_CTRL_UP, scroll_variables},
    {KEY_CTRL_DOWN, scroll_variables},
    {'0', choose_pin},
    {'1', choose_pin},
    {'2', choose_pin},
    {'3', choose_pin},
    {'4', choose_pin},
    {'5', choose_pin},
    {'6', choose_pin},
    {'7', choose_pin},
    {'8', choose_pin},
    {'9', choose_pin},
    {'H', set_level},
    {'h', set_level},
    {'L', set_level},
    {'l', set_level},
    {'P', press_pin},
    {'p', press_pin},
    {'-', change_press},
    {'+', change_press},
    {'=', change_press},  // + without Shift
    {'S', send_line},
    {'s', send_line},
    {KEY_TABLE_END, nullptr},
};

// The editor's commands that change the text or leave it, refused while debugging.
const KeyEntry EDITING_ENTRIES[] = {
    {KEY_TAB, refuse_edit},       {KEY_ENTER, refuse_edit},     {KEY_CTRL_ENTER, refuse_edit},
    {KEY_BKSP, refuse_edit},      {KEY_DEL, refuse_edit},       {KEY_SHIFT_BKSP, refuse_edit},
    {KEY_SHIFT_DEL, refuse_edit}, {KEY_CTRL_BKSP, refuse_edit}, {KEY_ALT_X, refuse_edit},
    {KEY_ALT_V, refuse_edit},     {KEY_CTRL_Z, refuse_edit},    {KEY_CTRL_Y, refuse_edit},
    {KEY_ALT_F, refuse_edit},     {KEY_ALT_N, refuse_edit},     {KEY_ALT_L, refuse_edit},
    {KEY_ALT_S, refuse_edit},     {KEY_ALT_Q, refuse_edit},     {KEY_ALT_R, refuse_edit},
    {KEY_ALT_M, refuse_edit},     {KEY_ALT_B, refuse_edit},     {KEY_ALT_I, refuse_edit},
    {KEY_PASTE, refuse_paste},    {KEY_TABLE_END, nullptr},
};

// Typing is refused; the rest are the editor's motion keys.
void move_or_refuse(uint16_t key) {
    if (is_printable(key)) {
        refuse_edit(key);
    } else {
        search_motion_keys(key);
    }
}

const KeyTable EDITING_KEYS = {EDITING_ENTRIES, move_or_refuse};

void search_editing_keys(uint16_t key) {
    dispatch_key(key, EDITING_KEYS);
}

}  // namespace

const KeyTable DEBUG_KEYS = {DEBUG_ENTRIES, search_editing_keys};

void debug_program() {
    compile_command = CompileCommand::Run;
    if (!virtual_module_available()) {
        keep_selection();  // as the compile would have
        raise_link_error("Debugging needs FT2_COMn=module");
    }
    compile_source();
    begin_session();
    continue_debug_session();
}

void continue_debug_session() {
    while (!debug_view.leaving)
        debug_pass();
    end_session();
}

void toggle_breakpoint() {
    DebugView& v = debug_view;
    uint16_t line = cursor_line();
    if (v.active && !line_marked(line)) {
        vpc::DebugPlace place = vpc::debug_statement_at_line(engine(), line);
        if (!place.found) {
            v.message = NO_STATEMENT_FROM_HERE;
            return;
        }
        line = place.line;
    }
    if (line_marked(line)) {
        remove_mark(line);
    } else if (line_marks.count < LINE_MARKS_MAX) {
        add_mark(line);
    } else {
        v.message = NO_MORE_BREAKPOINTS;
        return;
    }
    if (v.active) set_engine_breakpoints();
}

void reset_debug_view() {
    debug_view = DebugView{};
    line_marks.count = 0;
}
