// Checking a program in a virtual module of its own: the scenario's steps in order on the
// module clock, and the command line's expectations of the output, until every one is met, one
// fails, or the time runs out. A check owns its module, its world and its pin levels, so that
// checks run side by side in threads.
//
// The module runs ahead of the scenario only as far as a step has to look: a step that sets
// levels or sends bytes (delay, set-pin, press, write-serial) runs nothing, so the module meets
// them at their times, also inside a COUNT or PULSIN that started before them. A wait runs the
// module a statement at a time and ends where its condition is met; a statement that is under
// way then (at most one) has read the levels already.
#pragma once

#include <cstdint>
#include <string>

#include "module/pin_schedule.h"
#include "tools/expectations.h"
#include "tools/scenario.h"

struct CheckSetup {
    const uint8_t* eeprom = nullptr;     // the module's EEPROM after the download
    const Scenario* scenario = nullptr;  // nullptr: the expectations alone
    const OutputExpectations* expectations = nullptr;
    const vpc::PinSchedule* pins = nullptr;  // --pin and --stimulus
    uint64_t limit_us = 0;                   // the scenario's timeout, or --time
    bool raw = false;                        // the output's bytes as they are
    // A check of a single program may also write the dump and the trace as ft2run does.
    bool dump = false;
    void (*write_dump)(const std::string& text) = nullptr;
    bool trace = false;
    bool source_lines = false;
    void (*write_trace)(const std::string& lines) = nullptr;
};

struct CheckResult {
    bool passed = false;
    bool interrupted = false;         // a signal ended it
    std::string failure;              // the first failure, one line
    std::string details;              // lines that follow it (the diff for --expect-file)
    std::string kind;                 // what failed: the step's name, "--expect", "run error", ...
    const char* run_error = nullptr;  // when the failure is a run error: its message ...
    uint16_t error_address = 0;       // ... and its bit address
    uint64_t end_us = 0;              // module time at the end of the check
    std::string output;               // what the program sent on pin 16 until then
};

CheckResult run_check(const CheckSetup& setup);

// Module time as a check's messages give it: seconds with six decimals and " s".
std::string module_time_text(uint64_t us);
// A duration as a scenario writes it: "250ms", "1001.25ms", "28us", "2s".
std::string duration_text(uint64_t us);
