/*
 * Adds up the RAM and EEPROM use of the last compile and formats it as three lines. It reads
 * ram_map and eeprom_image without changing them, so it has to run after a compile has filled
 * both.
 */
#include "compiler/map_summary.h"

#include <cstdint>

#include "compiler/declarations.h"
#include "compiler/eeprom_image.h"
#include "compiler/symbols.h"

namespace {

// The bits of W0 to W12, the RAM left after INS, OUTS and DIRS.
constexpr unsigned VARIABLE_BITS = 208;

constexpr unsigned SIZE_BITS[4] = {1, 4, 8, 16};  // indexed by size code

// Three byte variables give 3 * 8 = 24 bits.
unsigned ram_bits(uint8_t size) {
    return ram_map.count[size] * SIZE_BITS[size];
}

}  // namespace

std::string map_summary() {
    const unsigned used =
        ram_bits(SIZE_WORD) + ram_bits(SIZE_BYTE) + ram_bits(SIZE_NIB) + ram_bits(SIZE_BIT);
    unsigned bytes_of_class[4] = {0, 0, 0, 0};
    for (uint16_t a = 0; a < EEPROM_SIZE; ++a) {
        // The mask drops other occupancy bits, and each byte falls in one class, so the four
        // counts add up to EEPROM_SIZE.
        ++bytes_of_class[eeprom_image.occupancy[a] & OCC_CLASS_MASK];
    }
    std::string text;
    // Free is held at 0 because the subtraction is unsigned: 216 used bits would otherwise print
    // 4294967288.
    text += "RAM bits: words " + std::to_string(ram_bits(SIZE_WORD)) + ", bytes " +
            std::to_string(ram_bits(SIZE_BYTE)) + ", nibs " + std::to_string(ram_bits(SIZE_NIB)) +
            ", bits " + std::to_string(ram_bits(SIZE_BIT)) + ", free " +
            std::to_string(used <= VARIABLE_BITS ? VARIABLE_BITS - used : 0) + " of " +
            std::to_string(VARIABLE_BITS) + "\n";
    text += "EEPROM bytes: program " + std::to_string(bytes_of_class[OCC_PROGRAM]) + ", data " +
            std::to_string(bytes_of_class[OCC_DATA_VALUE]) + ", reserved " +
            std::to_string(bytes_of_class[OCC_DATA_RESERVED]) + ", free " +
            std::to_string(bytes_of_class[OCC_FREE]) + " of " + std::to_string(EEPROM_SIZE) + "\n";
    text += "Download records: " + std::to_string(eeprom_image.record_count) + "\n";
    return text;
}
