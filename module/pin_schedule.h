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
    std::vector<PinLevelChange> changes;  // by time; for equal times in the order given
    bool given[MODULE_PINS] = {};         // a --pin named this pin
};

// N=LEVEL[@MS]: pin 0..15, level 0 or 1, from module time MS (milliseconds, up to three
// decimals; default 0). False with the reason in error.
bool parse_pin_option(const std::string& text, PinLevelChange& change, std::string& error);
void add_pin_change(PinSchedule& schedule, const PinLevelChange& change);
// The level in effect at at_us (0 before the first change).
int scheduled_level(const PinSchedule& schedule, int pin, uint64_t at_us);
// The time of the first change of pin after after_us, or MODULE_NEVER.
uint64_t next_scheduled_change(const PinSchedule& schedule, int pin, uint64_t after_us);

}  // namespace vpc
