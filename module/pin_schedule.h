// The external levels of the module's input pins over module time: what ft2run's --pin options,
// a stimulus or a scenario give the virtual module, and the text form N=LEVEL[@MS] of one change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/interpreter.h"

namespace vpc {

struct PinLevelChange {
    uint64_t at_us;
    uint8_t pin;    // 0..15
    uint8_t level;  // 0 or 1
};

struct PinSchedule {
    std::vector<PinLevelChange> changes[MODULE_PINS];  // each pin's, by time
    bool given[MODULE_PINS] = {};                      // a --pin or a stimulus named this pin
};

// N=LEVEL[@MS]: pin 0..15, level 0 or 1, from module time MS (milliseconds, up to three
// decimals; default 0). False with the reason in error.
bool parse_pin_option(const std::string& text, PinLevelChange& change, std::string& error);
// A change of the pin from its time on; one at the same time as an earlier one replaces it.
void add_pin_change(PinSchedule& schedule, const PinLevelChange& change);
bool schedule_given(const PinSchedule& schedule);  // some pin has a level of its own
// The level in effect at at_us (0 before the first change).
int scheduled_level(const PinSchedule& schedule, int pin, uint64_t at_us);
// The time of the first change of pin after after_us, or MODULE_NEVER.
uint64_t next_scheduled_change(const PinSchedule& schedule, int pin, uint64_t after_us);

}  // namespace vpc
