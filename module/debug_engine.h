// The debugging engine beside the virtual module: one program in a module of its own, run on
// the module's clock by steps, to breakpoints or in slices, and taken back in time. ft2edit's
// debug view and ft2dap both stand on it. It knows nothing of screens or of the compiler: the
// front end hands it the EEPROM image and the statement map of its compile.
//
// Records
//   DebugStatement   an entry of the statement map: a statement's bit address and source line
//   DebugSettings    the history's snapshot interval and length, the logs' lengths
//   DebugLimit       how far one call may run: up to a module time and/or a statement budget
//   DebugStop        why a call stopped, with the breakpoint or the run error
//   DebugBreakpoint  a bit address, an optional condition (function and context), hit counts
//   DebugEngine      the module (ModuleCpu and its world), breakpoints, history and logs
//
// Operations
//   load ........... debug_load (power-up, stopped at the first statement, time 0),
//                    debug_restart (the same program again, inputs and history cleared),
//                    debug_history_bytes (the memory a setting takes)
//   lines .......... debug_statement_at_line (where a breakpoint on a line goes), debug_line_of
//   breakpoints .... debug_set_breakpoint, debug_clear_breakpoint, debug_clear_breakpoints
//   running ........ debug_step_into, debug_step_over, debug_step_out, debug_run_to,
//                    debug_continue, debug_resume (goes on after a limit); to pause, stop calling
//   back in time ... debug_step_back, debug_reverse_continue
//   inputs ......... debug_set_pin, debug_press_pin, debug_send_bytes, debug_write_variable,
//                    debug_schedule_levels: all recorded with their module time for replay
//   state .......... debug_ram_word, debug_read_variable, debug_pin, debug_gosub_stack,
//                    debug_current_address, debug_current_line, debug_output_tail; the fields
//                    time_us, cpu (RAM, EEPROM, state, statements_run), changed, output,
//                    pin_changes
//
// Time. The module has done everything that starts before time_us and nothing after; an input
// takes effect at time_us. A stop before a statement leaves time_us at that statement's start
// (or at the limit, when that comes first). A program that waits for ever for the PC (SERIN
// without a timeout) stops with Waiting when no time limit is given; with one, it idles to it.
// An external level holds from its time on until a later one on that pin (set, press and
// schedule all add to the same line of changes; for one moment the last given counts).
//
// History, the record-and-replay way. Every snapshot_interval statements the whole module state
// (the ModuleCpu with its EEPROM, the time, how many inputs had taken effect, the logs' ends)
// goes into a ring of `snapshots`. Every input is kept with its module time; the world's own
// state is made of them (the levels) and of the logs, and is cut back with them. Going back to a
// statement restores the newest snapshot before it and runs forward again, the recorded inputs
// taking effect at their times, which gives the same bytes, pin changes and times again. After
// going back, running forward replays the recorded inputs; a new input there drops the recorded
// future (inputs and snapshots after that point) and the history goes on from it.
// Hit counts count what forward runs see; going back does not take hits back, and
// reverse_continue stops at a hit whatever its hit count says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module/interpreter.h"

namespace vpc {

struct DebugStatement {
    uint16_t bit_address;
    uint16_t line;  // 1 for the first line of the text
};

// The history reaches back at least (snapshots - 1) * snapshot_interval statements: 130,048
// with the defaults. Its memory is fixed at the load: snapshots * sizeof(DebugSnapshot)
// (128 * 4,736 = 606,208 bytes on x86-64) and 16 bytes for each byte and each pin change the
// logs keep (2 * 16,384 * 16 = 524,288), 1,130,496 bytes in all with the defaults
// (debug_history_bytes). The inputs come on top: 24 bytes each (48 for a level change) for
// every input given since the load. A step back replays at most snapshot_interval statements.
struct DebugSettings {
    uint32_t snapshot_interval = 1024;  // statements between two snapshots
    uint32_t snapshots = 128;           // the ring's length
    uint32_t output_log = 16384;        // bytes sent (on any pin) kept
    uint32_t pin_log = 16384;           // pin changes kept
};

// One call runs at most up to module time until_us (nothing that starts at or after it) and
// at most `statements` statements. Without either, a program that never stops keeps the call.
// With wait_stops, a wait for ever stops the call with Waiting even under a time limit, so that
// module time stands still until an input comes (a fast run in slices); without it the module
// idles up to the limit (a run paced by the wall clock).
struct DebugLimit {
    uint64_t until_us = MODULE_NEVER;
    uint64_t statements = UINT64_MAX;
    bool wait_stops = false;
};

enum class DebugStopReason : uint8_t {
    Entry,         // loaded, before the first statement; or stepped back to it
    Step,          // a step (into, over, out, back) is done
    Breakpoint,    // before the statement of breakpoint `breakpoint`
    Reached,       // before one of the statements of debug_run_to
    Limit,         // the call's time or statement limit: a pause, the state is whole
    Waiting,       // the program waits for the PC for ever (no time limit was given)
    Stopped,       // END or STOP
    RunError,      // error, error_address
    HistoryStart,  // as far back as the history reaches, not the start of the program
};

struct DebugStop {
    DebugStopReason reason;
    int breakpoint;          // Breakpoint: its number; else -1
    uint16_t bit_address;    // the current statement
    uint16_t line;           // its source line; 0 when the map has none
    const char* error;       // RunError: the message
    uint16_t error_address;  // RunError: the bit address it names
};

struct DebugEngine;

// A breakpoint's condition, asked when its statement is about to run.
using DebugCondition = bool (*)(const DebugEngine&, void* context);

constexpr int DEBUG_BREAKPOINTS = 256;

struct DebugBreakpoint {
    bool used;
    uint16_t bit_address;
    DebugCondition condition;  // nullptr: always
    void* context;
    uint32_t hit_target;  // stops from this hit on (0 and 1: every hit)
    uint32_t hits;        // how often it was reached with its condition true
};

// Where a breakpoint on a source line goes: the first statement at or after the line.
struct DebugPlace {
    bool found;  // false: no statement at or after the line
    uint16_t bit_address;
    uint16_t line;  // the statement's line: the line the breakpoint moved to
};

// An external level change: from at_us on, pin (0..15) is at level (0 or 1).
struct DebugLevelChange {
    uint64_t at_us;
    uint8_t pin;
    uint8_t level;
};

// A pin as the front end shows it.
struct DebugPin {
    bool output;       // DIRS bit
    uint8_t outs;      // OUTS bit
    uint8_t external;  // the level from outside
    uint8_t level;     // on the pin: OUTS for an output, the external level for an input
};

// An entry of the GOSUB stack.
struct DebugFrame {
    uint8_t gosub;            // the GOSUB's number (its return slot)
    uint16_t return_address;  // where its RETURN goes on
    uint16_t line;
};

// --- The engine's own parts -------------------------------------------------------------------

// The virtual module's surroundings as the engine gives them: the logs and the recorded levels.
struct DebugWorld : ModuleWorld {
    DebugEngine* engine = nullptr;
    void byte_sent(int pin, uint8_t byte, uint64_t at_us) override;
    void pin_changed(int pin, int level, uint64_t at_us) override;
    int external_level(int pin, uint64_t at_us) override;
    uint64_t next_level_change(int pin, uint64_t after_us) override;
};

// A bounded log with absolute numbers: entries first..end-1 are kept; a step back cuts it.
template <typename T>
struct DebugRing {
    std::vector<T> entries;  // the ring; its size is the log's length
    uint64_t first = 0;
    uint64_t end = 0;

    void push(const T& entry) {
        if (entries.empty()) return;
        entries[end % entries.size()] = entry;
        if (++end - first > entries.size()) first = end - entries.size();
    }
    void cut(uint64_t at) {
        if (at >= end) return;
        end = at;
        if (first > end) first = end;
    }
    const T& at(uint64_t n) const { return entries[n % entries.size()]; }  // first <= n < end
};

struct DebugByte {
    uint64_t at_us;
    uint8_t pin;  // 0..15, or MODULE_PC_PIN
    uint8_t byte;
};

struct DebugPinChange {
    uint64_t at_us;
    uint8_t pin;
    int8_t level;  // 0 or 1 driven, -1 input
};

enum class DebugInputKind : uint8_t { Level, Byte, Variable };

struct DebugInput {
    uint64_t at_us;    // when it was given
    uint64_t from_us;  // Level: when the level holds from
    DebugInputKind kind;
    uint8_t pin;         // Level
    uint16_t reference;  // Variable
    uint16_t value;      // the level, the byte, the variable's value
};

// A recorded level on one pin; `input` orders the changes given for the same moment.
struct DebugLevel {
    uint64_t from_us;
    uint64_t input;
    uint8_t level;
};

struct DebugSnapshot {
    ModuleCpu cpu;
    uint64_t time_us;
    uint64_t inputs_applied;
    uint64_t output_end;
    uint64_t pin_changes_end;
};

enum class DebugGoalKind : uint8_t {
    None,
    Continue,
    StepInto,
    StepOver,
    StepOut,
    RunTo,
    Replay,
    Scan
};

// The operation under way, kept over limits so that debug_resume goes on with it.
struct DebugGoal {
    DebugGoalKind kind;
    uint64_t position;      // statements_run at the boundary a step (or a replay) goes to
    int64_t depth;          // GOSUBs entered minus RETURNs done since a step over or out began
    uint64_t hit_position;  // Scan: the last hit found, or UINT64_MAX
    int hit_breakpoint;
};

struct DebugEngine {
    DebugSettings settings;
    uint8_t program[MODULE_EEPROM_BYTES];    // as loaded, for a restart
    std::vector<DebugStatement> statements;  // by bit address
    ModuleCpu cpu;
    DebugWorld world;
    uint64_t time_us;

    DebugBreakpoint breakpoints[DEBUG_BREAKPOINTS] = {};  // kept over loads
    uint8_t breakpoint_set[MODULE_STOP_SET_BYTES] = {};
    uint8_t target_set[MODULE_STOP_SET_BYTES];  // debug_run_to's statements
    uint8_t run_set[MODULE_STOP_SET_BYTES];     // both, for run_module
    DebugGoal goal;
    uint64_t checked_position;  // the boundary whose breakpoints were seen at the last stop

    std::vector<DebugInput> inputs;               // every input since the load, in the order given
    uint64_t inputs_applied;                      // how many of them have taken effect
    std::vector<DebugLevel> levels[MODULE_PINS];  // by (from_us, input)
    std::vector<DebugSnapshot> snapshots;         // a ring
    std::size_t snapshot_first;
    std::size_t snapshot_count;

    DebugRing<DebugByte> output;
    DebugRing<DebugPinChange> pin_changes;

    DebugStop last_stop;
    uint16_t ram_at_stop[MODULE_RAM_WORDS];  // RAM (INS as read) at the last stop but a limit
    uint16_t changed[MODULE_RAM_WORDS];      // the bits that differ from it at this stop
};

// --- Operations -------------------------------------------------------------------------------

std::size_t debug_history_bytes(const DebugSettings&);

// Loads the EEPROM image (MODULE_EEPROM_BYTES) and the statement map (sorted by bit address),
// powers the module up and stops at the first statement at module time 0. Breakpoints stay
// (their hit counts start again). The stop is Entry (Stopped when the image holds no program).
DebugStop debug_load(DebugEngine&, const uint8_t* eeprom, const DebugStatement* statements,
                     std::size_t count, const DebugSettings& settings = {});
DebugStop debug_restart(DebugEngine&);

// A run does not stop at the breakpoints of the statement it starts from: the user saw the stop
// there. After this call the next run does (for a start that shows no stop at the first
// statement, such as a launch that does not stop on entry).
void debug_watch_breakpoints_here(DebugEngine&);

DebugPlace debug_statement_at_line(const DebugEngine&, uint16_t line);
// The line of the statement that starts at bit_address; 0 when none does (the END the
// compiler appends).
uint16_t debug_line_of(const DebugEngine&, uint16_t bit_address);

// The breakpoint's number, or -1 when all DEBUG_BREAKPOINTS are in use.
int debug_set_breakpoint(DebugEngine&, uint16_t bit_address, DebugCondition condition = nullptr,
                         void* context = nullptr, uint32_t hit_target = 0);
void debug_clear_breakpoint(DebugEngine&, int breakpoint);
void debug_clear_breakpoints(DebugEngine&);

// One statement; a GOSUB goes into the subroutine. From inside a SEROUT, DEBUG or SERIN that a
// limit interrupted, it finishes that statement.
DebugStop debug_step_into(DebugEngine&, const DebugLimit& limit = {});
// One statement; a GOSUB runs to its RETURN (breakpoints on the way stop it).
DebugStop debug_step_over(DebugEngine&, const DebugLimit& limit = {});
// To the statement after the RETURN of the current GOSUB.
DebugStop debug_step_out(DebugEngine&, const DebugLimit& limit = {});
// Until one of the statements at the bit addresses is about to run, or a breakpoint.
DebugStop debug_run_to(DebugEngine&, const uint16_t* bit_addresses, std::size_t count,
                       const DebugLimit& limit = {});
DebugStop debug_continue(DebugEngine&, const DebugLimit& limit = {});
// Goes on with the operation that a Limit or Waiting stop interrupted; else continues.
DebugStop debug_resume(DebugEngine&, const DebugLimit& limit = {});

// Back to the statement before the current one (the start of the current one when a limit
// stopped inside it).
DebugStop debug_step_back(DebugEngine&);
// Back to the last breakpoint hit before now, or as far as the history reaches.
DebugStop debug_reverse_continue(DebugEngine&);

// Inputs, from now (time_us) on.
void debug_set_pin(DebugEngine&, int pin, int level);
// The pin high for duration_us, then at the level it would have had without the press.
void debug_press_pin(DebugEngine&, int pin, uint64_t duration_us);
// What the PC sends: into the queue of SERIN 16.
void debug_send_bytes(DebugEngine&, const uint8_t* bytes, std::size_t count);
// A variable by reference (size code in the high byte, index in units of that size in the
// low byte); false for INS, which the module does not write, and for a size code above 3.
bool debug_write_variable(DebugEngine&, uint16_t reference, uint16_t value);
// External level changes ahead, as a list by time; a time already past counts from now.
void debug_schedule_levels(DebugEngine&, const DebugLevelChange* changes, std::size_t count);

// RAM word 0..15 as the program reads it now (INS from the pins).
uint16_t debug_ram_word(const DebugEngine&, int word);
uint16_t debug_read_variable(const DebugEngine&, uint16_t reference);
DebugPin debug_pin(const DebugEngine&, int pin);
// The GOSUB stack, oldest first; returns how many entries it holds.
int debug_gosub_stack(const DebugEngine&, DebugFrame frames[MODULE_GOSUB_STACK]);
// The statement about to run, or the one under way (or that stopped or failed).
uint16_t debug_current_address(const DebugEngine&);
uint16_t debug_current_line(const DebugEngine&);
// The last bytes (at most max_bytes) sent on pin, as kept in the output log.
std::string debug_output_tail(const DebugEngine&, int pin, std::size_t max_bytes);

}  // namespace vpc
