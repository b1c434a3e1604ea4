// Input pins driven from a value change dump, recorded or drawn elsewhere: the 1-bit wires
// named P0 to P15 (as ft2run's --vcd writes them) or the wires that --stimulus-map NAME=PIN
// names give the external levels of those pins over module time.
#pragma once

#include <string>
#include <vector>

#include "module/pin_schedule.h"

// NAME=PIN: a wire, by its name or its dotted path through the scopes, and the pin it drives.
struct StimulusWire {
    std::string name;
    int pin;
};
// False with the reason in error.
bool parse_stimulus_map(const std::string& text, StimulusWire& wire, std::string& error);

// The levels of the dump's pin wires (P0 to P15, or only the mapped ones when map is not empty)
// as changes of the schedule. Times are rounded up to the module's whole microseconds; x and z
// read as 0, as an input that nothing drives. False with "FILE:LINE:COL: MESSAGE" (or
// "FILE: MESSAGE" for what is missing) in error.
bool read_stimulus(const std::string& file, const std::string& text,
                   const std::vector<StimulusWire>& map, vpc::PinSchedule& pins,
                   std::string& error);
