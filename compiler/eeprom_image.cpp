/*
 * Builds the EEPROM contents in two steps: the bit writers put the program into image, and
 * build_records packs the blocks in use into the download list. occupancy links the two, as it
 * stops program bits from landing on DATA and tells which blocks need a record. build_records has
 * to come last, since it copies the bytes as they stand.
 */
#include "compiler/eeprom_image.h"

#include <cstring>

#include "compiler/compile_error.h"

EepromImage eeprom_image;

void clear_image() {
    EepromImage& e = eeprom_image;
    // data_sources keeps its old spans; emit_bits reads them only where occupancy shows a DATA
    // byte.
    std::memset(e.image, 0, sizeof e.image);
    std::memset(e.occupancy, 0, sizeof e.occupancy);
    e.write_position = 0;
    e.download_length = 0;
    e.record_count = 0;
}

void emit_bits(uint16_t value, uint8_t width) {
    EepromImage& e = eeprom_image;
    if (uint32_t(e.write_position) + width > EEPROM_BITS) raise_compile_error("EEPROM full");
    for (int i = width - 1; i >= 0; --i) {
        uint16_t p = e.write_position;
        uint16_t address = bit_address_byte(p);
        uint8_t occupied = e.occupancy[address] & OCC_CLASS_MASK;
        if (occupied == OCC_DATA_RESERVED || occupied == OCC_DATA_VALUE) {
            // The DATA item is what the user moves or shortens, so it is what we select.
            source_span = e.data_sources[address];
            raise_compile_error("Data occupies same location as program");
        }
        // Only 1 bits are written, so the target bits must still be 0. Bit address 10 has the mask
        // 80h >> 2 = 20h.
        if ((value >> i) & 1) e.image[address] |= uint8_t(0x80 >> (p % 8));
        e.occupancy[address] = OCC_PROGRAM;
        e.write_position = uint16_t(p + 1);
    }
}

void emit_flag(bool bit) {
    emit_bits(bit ? 1 : 0, 1);
}

void emit_token(uint8_t code) {
    emit_bits(code, TOKEN_BITS);
}

void emit_address(uint16_t a) {
    emit_bits(address_field_value(a), ADDRESS_FIELD_BITS);
}

void emit_next_address() {
    // For a field at bit 100 this writes 114.
    emit_address(uint16_t(eeprom_image.write_position + ADDRESS_FIELD_BITS));
}

void reserve_address() {
    eeprom_image.write_position = uint16_t(eeprom_image.write_position + ADDRESS_FIELD_BITS);
}

void build_records() {
    EepromImage& e = eeprom_image;
    uint16_t length = 0;
    uint8_t count = 0;
    for (uint16_t b = 0; b < EEPROM_BLOCKS; ++b) {
        uint16_t first = uint16_t(b * EEPROM_BLOCK_SIZE);
        uint8_t used = 0;
        for (uint16_t i = 0; i < EEPROM_BLOCK_SIZE; ++i)
            used |= e.occupancy[first + i];
        // Bit 1 is set for DATA values and program bytes; reserved bytes alone need no record.
        if (!(used & 0x02)) continue;
        uint8_t* record = &e.download_list[length];
        uint8_t sum = 0;
        record[0] = uint8_t(DOWNLOAD_BLOCK_FLAG + b);
        std::memcpy(&record[1], &e.image[first], EEPROM_BLOCK_SIZE);
        for (uint16_t i = 0; i <= EEPROM_BLOCK_SIZE; ++i)
            sum = uint8_t(sum + record[i]);
        // Makes the 18 bytes of the record add up to 0 modulo 256: a sum of 90h gives 70h.
        record[DOWNLOAD_RECORD_SIZE - 1] = uint8_t(-sum);
        for (uint16_t i = 0; i < EEPROM_BLOCK_SIZE; ++i)
            e.occupancy[first + i] |= OCC_DOWNLOADED;
        length = uint16_t(length + DOWNLOAD_RECORD_SIZE);
        ++count;
    }
    // Written even without records, so the list is at least one byte long.
    e.download_list[length++] = END_OF_DOWNLOAD;
    e.download_length = length;
    e.record_count = count;
}
