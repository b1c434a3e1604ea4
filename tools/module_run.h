// Running a program in the virtual module on its own clock: as fast as the machine allows (or in
// real time), with the pin schedule as the external levels, the output, trace and dump handed
// out as they come, and standard input as what the PC sends.
#pragma once

#include <cstdint>

#include "tools/run_setup.h"

// Runs the program in eeprom in the virtual module from its start until it stops, fails, the
// time limit passes, a signal comes or standard output cannot take more.
RunResult run_in_virtual_module(const uint8_t* eeprom, const RunSetup& setup);
