// ft2edit's debugger: the program in the text, compiled as Alt-R compiles it, runs in the
// debugging engine beside the virtual module (module/debug_engine.h) while the screen shows the
// text with the statement about to run, the breakpoints, the variables by their names, the pins,
// the GOSUB stack, the module's time and what the program sent on pin 16. Keys step, run, go
// back in time and give the program its inputs (pin levels, presses, bytes for SERIN 16). The
// text cannot be changed until the session ends; the cursor keys still move through it.
//
// Records
//   DebugLayout     where the panes of the view stand on a screen of a given size
//   DebugVariable   a variable as the view lists it: its name in the text, reference, length
//   DebugView       the session: how the program runs, the inputs, the editor as it was
//
// Operations
//   commands ....... debug_program (F5 while editing), toggle_breakpoint (F9), bound by the top
//   session ........ continue_debug_session: the loop of a session, with its key table
//   layout ......... debug_layout, split_side_pane
//   drawing ........ draw_debug_view
//   help ........... show_debug_help
//
// Time. In real time the module's clock follows the machine's: the session runs the engine in
// slices up to the wall time since it started running (and one frame ahead, so that a step
// ends at once), redraws, and sleeps a frame in the machine's idle wait (a BIOS event wait ends
// it, a key too), counting wall time on the interval timer. In fast mode it runs slices of
// statements as fast as the machine allows, looks at the keyboard between them, redraws after
// a frame's slices and rests a millisecond, in which the terminal shows the view.
#pragma once

#include <cstdint>

#include "compiler/declarations.h"
#include "editor/text_buffer.h"
#include "module/debug_engine.h"
#include "screen/keyboard.h"

// ---------------------------------------------------------------- layout (debug_layout.cpp)

struct DebugPane {
    uint8_t column;
    uint8_t row;
    uint8_t width;
    uint8_t height;
};

// Rows: 0 the top edge, 1 the title bar with the state, 2 the rule, 3 .. rows - 4 the panes,
// rows - 3 and rows - 2 the key rows, rows - 1 the bottom edge. The text pane stands left of the
// side pane, or above it on a narrow screen: a gutter with the breakpoint mark and the line
// number, then the text as the editor shows it between its two mark columns, the left one
// holding the arrow of the statement about to run.
struct DebugLayout {
    DebugPane source;
    uint8_t gutter_width;  // of source.width
    DebugPane side;
    bool side_by_side;       // a divider column between them, at source.column + source.width
    uint8_t run_keys_row;    // the keys that run, step and stop
    uint8_t input_keys_row;  // the keys of the inputs and the speed
    uint8_t variable_rows;   // the side pane's parts, from the top: "Variables", these rows,
    uint8_t output_rows;     // the pins (6 rows), GOSUB, time, "DEBUG output", these rows
};

constexpr uint8_t DEBUG_SIDE_WIDTH = 34;        // a DEBUG line of 32 and a blank on each side
constexpr uint8_t DEBUG_SIDE_BY_SIDE_MIN = 72;  // narrower screens stack the panes
constexpr uint8_t DEBUG_PIN_ROWS = 6;
constexpr uint8_t DEBUG_SIDE_FIXED_ROWS = 4 + DEBUG_PIN_ROWS;  // headings, GOSUB and time
constexpr uint8_t DEBUG_OUTPUT_ROWS_MIN = 3;                   // kept when variables are many

// The panes for a screen of columns x rows, with a gutter for line numbers of `digits` digits.
DebugLayout debug_layout(uint8_t columns, uint8_t rows, uint8_t digits);
// Shares the side pane's free rows between the variable list (variable_lines long) and the
// output, which keeps DEBUG_OUTPUT_ROWS_MIN of them while there is room.
void split_side_pane(DebugLayout& layout, uint16_t variable_lines);

// ---------------------------------------------------------------- the session

enum class DebugSpeed : uint8_t { RealTime, Fast };

// What a run key started; it goes on over slices until the engine stops for another reason
// than the slice's limit.
enum class DebugRun : uint8_t { None, Continue, StepInto, StepOver, StepOut, RunTo };

struct DebugVariable {
    SourceSpan name;        // in the text; empty for the RAM words shown without declarations
    const char* word_name;  // then their names ("W0" ...)
    uint16_t reference;
    uint8_t count;
};

// W0 .. W12 stand in when the program declares no variable.
constexpr uint16_t DEBUG_VARIABLES_MAX = DECLARED_VARIABLES_CAPACITY;

constexpr uint16_t DEBUG_PRESS_MS_DEFAULT = 100;
constexpr uint64_t DEBUG_FRAME_US = 20'000;          // the real-time lead and sleep between redraws
constexpr uint64_t DEBUG_FAST_SLICE = 100'000;       // statements between two looks at the keys
constexpr uint64_t DEBUG_FAST_SLICES_PER_FRAME = 4;  // fast mode: about 20 ms between redraws
constexpr uint64_t DEBUG_FAST_REST_US = 1000;        // and a rest after each
constexpr std::size_t DEBUG_OUTPUT_TAIL = 4096;      // bytes of pin 16 the output pane replays

struct DebugView {
    bool active;   // a session is on
    bool leaving;  // Esc or Shift-F5: the session ends after this key
    DebugSpeed speed;
    DebugRun run;
    bool run_started;     // the operation's first call was made; the next slices resume it
    uint16_t run_to;      // F4's bit address
    vpc::DebugStop stop;  // the last stop shown (a pause by F5 is a Limit)
    bool waiting;         // fast mode: the program waits for SERIN 16 without a timeout
    const char* message;  // one line in the title bar until the next key

    uint8_t pin;      // chosen for the inputs
    uint8_t pin_age;  // the key before was the digit 1: a digit now makes pin 10 .. 15
    uint16_t press_ms = DEBUG_PRESS_MS_DEFAULT;
    uint16_t variable_top;  // the first line of the variable list on screen

    DebugVariable variables[DEBUG_VARIABLES_MAX];
    uint16_t variable_count;
    uint8_t number_digits = 3;  // of the gutter's line numbers

    EditorState editor;  // as the session found it, given back when it ends

    // Real time: wall time counted on the interval timer since the run started, and the module
    // time it started at.
    uint64_t timer_units;
    uint16_t timer_last;
    uint64_t module_origin_us;
    uint8_t wake_flag;  // the BIOS event wait's flag
};

extern DebugView debug_view;
extern vpc::DebugEngine debug_engine;

// The keys of a session, searched first; their default refuses the editing keys with "Stop
// debugging to edit" and hands the rest to the editor's motion keys.
extern const KeyTable DEBUG_KEYS;

// F5 while editing: needs a COM port with the virtual module ("Debugging needs FT2_COMn=module"
// otherwise, as a link error), compiles (a compile error selects its text as always), loads the
// program into the engine stopped at its first statement and runs the session; the editor gets
// its cursor, selection and view back when it ends.
void debug_program();
// The loop of a session until Esc or Shift-F5, then the editor as it was.
void continue_debug_session();
// F9 while editing or debugging: a breakpoint on the cursor's line, or none any more. While
// debugging a line without a statement gives it to the next statement's line.
void toggle_breakpoint();

// Program start for tests: no session, no breakpoints.
void reset_debug_view();

// ---------------------------------------------------------------- drawing (debug_draw.cpp)

// The whole view from the session and the engine, for the layout of the screen as it is.
void draw_debug_view();
// The layout in force: the last one drawn.
const DebugLayout& current_debug_layout();

// ---------------------------------------------------------------- help (debug_help.cpp)

// F1 while debugging: the keys of the session in a window, until a key.
void show_debug_help();
