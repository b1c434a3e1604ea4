// The facts of the memory map as plain text, for scripts (ft2c --map): RAM bits by variable
// size, EEPROM bytes by what they hold, and the number of download records.
#pragma once

#include <string>

// Lines ended by "\n", from the RamMap and the EepromImage of the compile just finished:
//     RAM bits: words W, bytes B, nibs N, bits T, free F of 208
//     EEPROM bytes: program P, data D, reserved R, free F of 2048
//     Download records: N
std::string map_summary();
