// The pins as a value change dump, as viewers of logic traces read it.
#pragma once

#include <cstdint>
#include <string>

#include "module/interpreter.h"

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
