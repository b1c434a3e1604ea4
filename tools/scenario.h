// A scenario: what a program must do, as steps run in order on the module clock, read from a
// YAML file:
//
//   name: presses are counted
//   timeout: 5s
//   steps:
//     - delay: 100ms
//     - press: {pin: 7, for: 50ms}
//     - wait-serial: {text: "Presses: 1", timeout: 500ms}
//
// Times are a number (with decimals) and us, ms or s; the module counts whole microseconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class StepKind : uint8_t {
    Delay,
    WriteSerial,
    WaitSerial,
    SetPin,
    Press,
    ExpectPin,
    WaitPin,
    ExpectHold,
    ExpectBlink,
    ExpectFrequency,
    ExpectSerial,
};

constexpr int LEVEL_INPUT = -1;  // a pin that the module does not drive ("z")
constexpr uint64_t NO_TIMEOUT = UINT64_MAX;

// How far a measured time or frequency may be from the expected one: a share of it in parts
// per million ("2%"), or for a time an amount of microseconds ("1ms").
struct Tolerance {
    bool share = true;
    uint64_t amount = 10'000;  // 1%
};

struct Step {
    StepKind kind;
    unsigned line;  // of the step in the file, from 1
    unsigned column;
    std::string text;  // write-serial, wait-serial, expect-serial
    int pin = 0;
    int level = 1;                     // 0, 1 or LEVEL_INPUT
    uint64_t time_us = 0;              // delay; the `for` of press and expect-hold
    uint64_t timeout_us = NO_TIMEOUT;  // the waits; the first edge of blink and frequency
    uint64_t period_us = 0;            // expect-blink
    uint64_t high_us = 0;
    bool has_high = false;
    Tolerance tolerance;
    unsigned cycles = 0;  // expect-blink (default 3), expect-frequency (default 10)
    double hz = 0;
};

struct Scenario {
    std::string file;  // as the command line names it
    std::string name;  // its name:, or the file's name without directory and extension
    uint64_t timeout_us = NO_TIMEOUT;
    std::vector<Step> steps;
};

// The scenario in text, read from file; false with "FILE:LINE:COL: MESSAGE" in error.
bool read_scenario(const std::string& file, const std::string& text, Scenario& scenario,
                   std::string& error);

// The step's name as the file writes it ("wait-serial").
const char* step_name(StepKind kind);

// A time as a scenario writes it ("250ms", "1.5 s", "100us"), in microseconds; false when it is
// not one or not a whole number of microseconds.
bool parse_duration(const std::string& text, uint64_t& us);
