// The EEPROM image of the module: the 2048 bytes, what each byte holds, the bit writer through
// which the program stream is written from the top downwards, and the download records.
#pragma once

#include <cstdint>

#include "editor/command_error.h"
#include "module/stream_encoding.h"

constexpr uint16_t EEPROM_BLOCK_SIZE = 16;
constexpr uint16_t EEPROM_BLOCKS = EEPROM_SIZE / EEPROM_BLOCK_SIZE;

// Occupancy: the low two bits are the class, bit 7 says the byte was put into a record.
enum Occupancy : uint8_t {
    OCC_FREE = 0,
    OCC_DATA_RESERVED = 1,
    OCC_DATA_VALUE = 2,
    OCC_PROGRAM = 3,
    OCC_CLASS_MASK = 3,
    OCC_DOWNLOADED = 0x80,
};

// One record: block byte 80h + b, the 16 image bytes of block b, the check byte.
constexpr uint16_t DOWNLOAD_RECORD_SIZE = 18;
constexpr uint8_t DOWNLOAD_BLOCK_FLAG = 0x80;
constexpr uint8_t END_OF_DOWNLOAD = 0x00;
constexpr uint16_t DOWNLOAD_LIST_CAPACITY = EEPROM_BLOCKS * DOWNLOAD_RECORD_SIZE + 1;

// For each address that DATA placed, the span of the DATA item that placed it.
using DataSourceTable = SourceSpan[EEPROM_SIZE];

struct EepromImage {
    uint8_t image[EEPROM_SIZE];
    uint8_t occupancy[EEPROM_SIZE];
    DataSourceTable data_sources;
    uint16_t write_position;  // bit address of the next program bit, 0 to EEPROM_BITS
    // The records in ascending block order followed by the end byte: 18 n + 1 bytes.
    uint8_t download_list[DOWNLOAD_LIST_CAPACITY];
    uint16_t download_length;
    uint8_t record_count;
};

extern EepromImage eeprom_image;

// image and occupancy become 00h; the write position and the download list start empty.
// Also the reset entry.
void clear_image();

// Writes the low `width` bits (1 to 16) of value at write_position, most significant first.
// "EEPROM full" before anything is written when the field would pass EEPROM_BITS;
// "Data occupies same location as program" (selecting the DATA item) on a DATA byte.
void emit_bits(uint16_t value, uint8_t width);
void emit_flag(bool bit);
void emit_token(uint8_t code);
// The 14-bit address field of bit address a: a mod 8 in 3 bits, then a div 8 in 11 bits.
void emit_address(uint16_t a);
// An address field pointing to the bit right after itself.
void emit_next_address();
// Advances write_position by 14 without writing or checking; the field is filled in later by
// saving write_position, setting it to the field and calling emit_address.
void reserve_address();

// The download list from image and occupancy; marks the bytes of every record OCC_DOWNLOADED.
void build_records();
