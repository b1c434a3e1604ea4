// The module's processor: it runs the program stream in its EEPROM on its own clock, in
// microseconds. The caller (the virtual module's line, ft2run, tests) owns a ModuleCpu and a
// ModuleWorld. It calls power_up when the module gets power, start_program after the end byte of
// a download, reset_module on the attention signal, and receive_from_pc for every byte the PC
// sends. Then it calls run_module with the module time it may run up to: the module runs every
// statement (and sends every byte) that starts before that time, tells the world about bytes,
// pin drives and statement starts as it goes, and returns the time of the next thing it will do
// by itself, which is the caller's next wake-up (MODULE_NEVER while it waits only for the PC or
// has stopped). A byte from the PC makes a waiting SERIN go on at the next run_module.
#pragma once

#include <cstdint>

namespace vpc {

constexpr int MODULE_PINS = 16;          // pins 0..15
constexpr int MODULE_PC_PIN = 16;        // pin 16: the PC link
constexpr int MODULE_INPUT_QUEUE = 256;  // bytes from the PC waiting for a SERIN 16
constexpr uint64_t MODULE_NEVER = UINT64_MAX;
constexpr int MODULE_RAM_WORDS = 16;
constexpr int MODULE_EEPROM_BYTES = 2048;
constexpr int MODULE_EVAL_STACK = 8;
constexpr int MODULE_GOSUB_STACK = 4;
constexpr uint64_t MODULE_STATEMENT_US = 250;  // each statement's nominal time, after its own
// A set of bit addresses 0..4000h for run_module's stop_before, one bit each (bit a & 7 of byte
// a >> 3).
constexpr int MODULE_STOP_SET_BYTES = MODULE_EEPROM_BYTES + 1;

enum class RunState : uint8_t { Running, Stopped, Failed };

// What surrounds the module's processor: the virtual module's line, ft2run, tests.
struct ModuleWorld {
    virtual ~ModuleWorld() = default;
    // A byte starts on pin (0..15, or MODULE_PC_PIN) at module time at_us.
    virtual void byte_sent(int pin, uint8_t byte, uint64_t at_us) = 0;
    // Pin's drive changed at at_us: 0 or 1 driven, -1 input (not driven). Real edges for
    // PULSOUT, PWM, SHIFTOUT and SEROUT on pins 0..15 (for a value change dump); FREQOUT and
    // DTMFOUT drive 1 while a tone sounds. Changes by HIGH, LOW or a write to OUTS or DIRS come
    // at the start of their statement.
    virtual void pin_changed(int pin, int level, uint64_t at_us);
    // The external level of an input pin, and when it next changes after after_us.
    virtual int external_level(int pin, uint64_t at_us);
    virtual uint64_t next_level_change(int pin, uint64_t after_us);  // MODULE_NEVER: never
    // A statement starts (tracing).
    virtual void statement_started(uint16_t bit_address, uint64_t at_us);
};

// Where a statement that spans time stands between two calls of run_module.
enum class ModulePhase : uint8_t {
    Statement,  // the next statement starts at resume_us
    Output,     // the next byte of a SEROUT or DEBUG starts at resume_us
    Input,      // a SERIN waits for a byte (until resume_us, its timeout, or MODULE_NEVER)
};

// The SEROUT, DEBUG or SERIN statement in progress: its values, the item being worked on and
// where the next item starts in the stream.
struct ModuleTransfer {
    uint16_t item_address;  // bit address of the item being worked on (or the list flag after it)
    uint8_t pin;            // 0..15 or MODULE_PC_PIN
    uint64_t bit_us;        // one bit time of the baud mode
    uint64_t pace_us;       // between bytes
    uint64_t timeout_us;    // per byte; MODULE_NEVER when no timeout
    uint16_t timeout_label;
    bool inverted;        // SEROUT: the baud mode's inverted polarity
    bool has_terminator;  // STR input ending early at values[0]
    // The item: its values, and how far it has got.
    uint16_t values[MODULE_EVAL_STACK];
    uint8_t value_count;
    uint8_t kind;  // the item's shape (interpreter's own numbering)
    uint16_t done;
    uint16_t number;
    uint8_t text[40];  // a formatted number or a string waiting to be sent
    uint8_t text_length;
    uint16_t target_address;  // bit address of an input item's target sequence
    uint64_t next_byte_us;    // when the next byte may start (output)
    uint64_t last_end_us;     // when the last byte sent ended (output)
    uint64_t wait_start_us;   // when the wait for the next byte began (input)
    uint8_t pattern_length;   // WAITSTR and WAIT: text[0..pattern_length) is what to wait for
    uint8_t history[40];      // the last bytes received, oldest first
    uint8_t number_phase;     // where a number being received stands
    bool negative;
};

struct ModuleCpu {
    uint8_t eeprom[MODULE_EEPROM_BYTES];
    uint16_t ram[MODULE_RAM_WORDS];  // INS, OUTS, DIRS, W0..W12
    uint8_t gosub_stack[MODULE_GOSUB_STACK];
    uint8_t gosub_count;
    uint8_t input_queue[MODULE_INPUT_QUEUE];     // a ring
    uint64_t input_arrival[MODULE_INPUT_QUEUE];  // when each byte came
    uint16_t input_head;
    uint16_t input_count;
    uint64_t clock_us;  // module time of the last thing done
    RunState state;
    ModulePhase phase;
    uint64_t resume_us;          // when the module goes on by itself (see phase)
    uint16_t next_address;       // bit address of the next statement
    uint16_t statement_address;  // bit address of the statement being run
    ModuleTransfer transfer;
    const char* error;  // the run error's message, when Failed
    uint16_t error_address;
    char error_text[64];      // the message and its bit address, for the user
    uint64_t statements_run;  // since power-up
    // The pins' drives as last told to the world (DIRS and OUTS bits).
    uint16_t reported_dirs;
    uint16_t reported_outs;
};

// The EEPROM holds a program when the start address is a whole number of address fields.
bool module_holds_program(const ModuleCpu&);
void power_up(ModuleCpu&, uint64_t at_us);       // RAM 0; runs when the EEPROM holds a program
void start_program(ModuleCpu&, uint64_t at_us);  // after the end byte of a download
void reset_module(ModuleCpu&);                   // the attention signal: stops, RAM 0
void receive_from_pc(ModuleCpu&, uint8_t byte, uint64_t at_us);  // into the 256-byte queue
// Runs what the module does before until_us (and at most max_statements statements); returns
// the module time of the next thing it will do by itself (a statement's start, the end of a
// wait or of a SERIN timeout), or MODULE_NEVER when stopped, failed or waiting for the PC.
// With stop_before (MODULE_STOP_SET_BYTES) it also returns before any statement whose bit
// address is in the set: the debugger's breakpoints, checked without leaving the loop.
uint64_t run_module(ModuleCpu&, ModuleWorld&, uint64_t until_us,
                    uint64_t max_statements = UINT64_MAX, const uint8_t* stop_before = nullptr);
const char* run_error(const ModuleCpu&);  // nullptr unless Failed
uint16_t run_error_address(const ModuleCpu&);
// "MESSAGE at bit address XXXXh", or nullptr unless Failed.
const char* run_error_text(const ModuleCpu&);

}  // namespace vpc
