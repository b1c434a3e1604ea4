// ft2run's working parts, below its command line: telling a download list from a source and
// checking it, the --pin schedule, the pins as a value change dump, the trace lines, the DEBUG
// output on standard output, and the two ways of running: in the virtual module on its own
// clock, or relayed from a module on a serial port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module/interpreter.h"

// ---------------------------------------------------------------- the program file

enum class ProgramForm : uint8_t { Source, DownloadList };

// ".FT2" is a source and ".OBJ" a download list whatever they hold; any other file is a
// download list when it starts with a block byte or the end byte (no source text does).
ProgramForm program_form(const std::string& name, const uint8_t* bytes, std::size_t size);

// Empty when the bytes are at most 128 18-byte records with valid check bytes and block bytes,
// then the end byte and nothing after it; otherwise one line saying what is wrong, naming the
// record.
std::string check_download_list(const uint8_t* bytes, std::size_t size);

// Writes the records of a checked download list into an EEPROM of MODULE_EEPROM_BYTES, as the
// module does with a download.
void write_download_list(const uint8_t* bytes, std::size_t size, uint8_t* eeprom);

// ---------------------------------------------------------------- external pin levels

struct PinLevelChange {
    uint64_t at_us;
    uint8_t pin;    // 0..15
    uint8_t level;  // 0 or 1
};

struct PinSchedule {
    std::vector<PinLevelChange> changes;  // by time; for equal times in the order given
    bool given[vpc::MODULE_PINS] = {};    // a --pin named this pin
};

// N=LEVEL[@MS]: pin 0..15, level 0 or 1, from module time MS (milliseconds, up to three
// decimals; default 0). False with the reason in error.
bool parse_pin_option(const std::string& text, PinLevelChange& change, std::string& error);
void add_pin_change(PinSchedule& schedule, const PinLevelChange& change);
// The level in effect at at_us (0 before the first change).
int scheduled_level(const PinSchedule& schedule, int pin, uint64_t at_us);
// The time of the first change of pin after after_us, or MODULE_NEVER.
uint64_t next_scheduled_change(const PinSchedule& schedule, int pin, uint64_t after_us);

// ---------------------------------------------------------------- value change dump

// Pins 0 to 15 as wires P0..P15 in 1 us steps: 0 or 1 while driven, an undriven input its
// --pin level when it has one, else z.
struct ValueChangeDump {
    std::string text;  // written so far, for the caller to take away
    char shown[vpc::MODULE_PINS];
    uint64_t time_written;
    // The changes of the latest moment, written once time moves on: a pin that changes twice
    // at one moment (PULSOUT making a pin an output and inverting it) shows only where it ends.
    char pending[vpc::MODULE_PINS];  // 0: no change
    uint64_t pending_time;
};

void begin_dump(ValueChangeDump& dump, const char initial[vpc::MODULE_PINS]);
// A change of pin to value ('0', '1' or 'z') at at_us; nothing when it already shows value.
void dump_change(ValueChangeDump& dump, uint64_t at_us, int pin, char value);
// The last timestamp: the end of the run, so that viewers show how long the last levels held.
void end_dump(ValueChangeDump& dump, uint64_t at_us);

// ---------------------------------------------------------------- trace and output

// Module time in seconds with microseconds, the bit address, the source line ("-" when line is
// below 0: no source) and the statement as the listing shows it.
std::string trace_line(uint64_t at_us, uint16_t bit_address, int line,
                       const std::string& statement);

// The source line of the statement that starts at bit_address in the last compile (0 for the
// END the compiler appends), or of the statement that holds it when containing is set; -1
// when there is none.
int source_line_at(uint16_t bit_address, bool containing);

// What the program sends on pin 16 as it goes to standard output: CR (and CR LF) as a newline,
// or every byte as it is.
struct DebugOutput {
    bool raw;
    bool after_cr;
    std::string text;
};
void debug_output_byte(DebugOutput& output, uint8_t byte);

// What standard input gives as the PC would send it: a newline (LF, or CR LF) as the CR that the
// module's programs take for the end of a line, or every byte as it is. False: the byte is
// dropped (the LF of a CR LF).
struct PcInput {
    bool raw;
    bool after_cr;
};
bool pc_input_byte(PcInput& input, uint8_t& byte);

// ---------------------------------------------------------------- running

enum class RunEnd : uint8_t { Stopped, TimeUp, Failed, Signal, LinkFailed, OutputLost };

// --time 0: no time limit, as with timeout(1). Far beyond any run, and far from overflowing
// when the module adds its times to it.
constexpr uint64_t RUN_UNLIMITED = UINT64_MAX / 4;

struct RunSetup {
    uint64_t limit_us = 10'000'000;
    bool realtime = false;
    bool raw = false;
    bool trace = false;
    bool source_lines = false;  // compiled from source: the trace gives the lines
    PinSchedule pins;
    bool dump = false;
    // Where output goes as the run makes it; each gets whole pieces.
    void (*write_output)(const std::string& text) = nullptr;
    void (*write_trace)(const std::string& line) = nullptr;
    void (*write_dump)(const std::string& text) = nullptr;
    bool feed_input = true;  // standard input goes to SERIN 16
};

struct RunResult {
    RunEnd end;
    uint64_t module_us;  // module time (or wall time on a port) at the end
    const char* error;   // the run error or the link's message
    uint16_t error_address;
    uint64_t statements;
};

// Runs the program in eeprom in the virtual module from its start until it stops, fails, the
// time limit passes, a signal comes or standard output cannot take more.
RunResult run_in_virtual_module(const uint8_t* eeprom, const RunSetup& setup);

// After a download through the serial link: relays what the module sends and what standard
// input gives, in real time, until the time limit or a signal; the link is closed at the end.
RunResult relay_serial_link(const RunSetup& setup);
