// What a run of ft2run is given and what it gives back, wherever the program runs: in the virtual
// module on its own clock, or on a module on a serial port.
#pragma once

#include <cstdint>
#include <string>

#include "module/pin_schedule.h"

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
    vpc::PinSchedule pins;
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
