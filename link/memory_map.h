// The memory map of Alt-M: how the program just compiled uses the module's RAM and EEPROM, in
// one window with three pages that SPACE steps through. It reads the RamMap and the EepromImage
// and never talks to the module.
#pragma once

#include <cstdint>

enum MapPage : uint8_t {
    MAP_PAGE_DETAILED = 0,  // the EEPROM bytes in hexadecimal and as characters, scrollable
    MAP_PAGE_EEPROM = 1,    // the 2048 bytes by what they hold, two per cell
    MAP_PAGE_RAM = 2,       // the 256 bits of RAM by variable size
};

constexpr uint16_t MAP_VIEW_TOP_LAST = 0x700;

// Kept for the whole run, so that the map opens again where it was left.
struct MemoryMapState {
    uint8_t current_page;
    uint16_t view_top;  // first address of the detailed view, a multiple of 10h
};

extern MemoryMapState memory_map;

// After a successful compile for Alt-M: shows the map until a key other than SPACE (or a
// scrolling key on the detailed view) is pressed. "Map requires 80 columns" as a link error on a
// narrower screen. The editor loop repaints the screen afterwards.
void show_memory_map();

// Program start for tests: the RAM page, the view at 000h.
void reset_memory_map();
