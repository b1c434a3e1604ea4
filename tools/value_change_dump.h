// The pins as a value change dump, as viewers of logic traces read it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "module/interpreter.h"
#include "module/pin_schedule.h"

// Pins 0 to 15 as wires P0..P15 in 1 us steps: 0 or 1 while driven, an undriven input its
// scheduled level when it has one, else z.
struct ValueChangeDump {
    std::string text;  // written so far, for the caller to take away
    char shown[vpc::MODULE_PINS];
    uint64_t time_written;
    // The changes of the latest moment, written once time moves on: a pin that changes twice
    // at one moment (PULSOUT making a pin an output and inverting it) shows only where it ends.
    char pending[vpc::MODULE_PINS];  // 0: no change
    uint64_t pending_time;
};

// The head names the date of the run, or the one SOURCE_DATE_EPOCH gives (seconds since 1970,
// for dumps that are the same on every run).
void begin_dump(ValueChangeDump& dump, const char initial[vpc::MODULE_PINS]);
// A change of pin to value ('0', '1' or 'z') at at_us; nothing when it already shows value.
void dump_change(ValueChangeDump& dump, uint64_t at_us, int pin, char value);
// The last timestamp: the end of the run, so that viewers show how long the last levels held.
void end_dump(ValueChangeDump& dump, uint64_t at_us);

// A drive the module reported: 0 or 1, or -1 for an input.
struct DriveChange {
    uint64_t at_us;
    int8_t pin;
    int8_t level;
};

// The dump of a run: the drives as the module reports them and the scheduled levels of the
// inputs, written in time order up to where the run has got. A statement reports all its edges
// when it starts (a FREQOUT may go on long after the run ends), so drives ahead of the run wait
// here; those after the run's limit, or after where it ends, are never written.
struct PinDump {
    ValueChangeDump dump;
    const vpc::PinSchedule* pins;
    uint64_t limit_us;
    int8_t drive[vpc::MODULE_PINS];  // as of written_through
    uint64_t written_through;        // every change up to this time is in the dump
    std::deque<DriveChange> ahead;   // by time
};

void begin_pin_dump(PinDump& dump, const vpc::PinSchedule& pins, uint64_t limit_us);
void pin_dump_drive(PinDump& dump, int pin, int level, uint64_t at_us);
// Writes the changes up to at_us: the run has got there, and no scheduled level before it
// changes any more.
void pin_dump_through(PinDump& dump, uint64_t at_us);
void end_pin_dump(PinDump& dump, uint64_t at_us);
