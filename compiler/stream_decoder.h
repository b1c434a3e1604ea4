// Reads the program bit stream back from an EEPROM image: the start address, the GOSUB return
// slots and every statement as its fields (values with their expression elements, the token,
// the token's trailing fields, item lists, address fields), and writes such a decoding back
// into bits, so that a round trip shows the decoder reads every stream the compiler writes.
#pragma once

#include <cstdint>

#include "compiler/codegen.h"
#include "compiler/eeprom_image.h"

enum class FieldKind : uint8_t {
    Flag,         // a 0 or 1 whose meaning depends on its place
    Link,         // the 1 before each element of a sequence but the first
    Element,      // code, and value: the constant, or a variable's index
    Token,        // code
    Address,      // value: the bit address the field holds
    GosubNumber,  // value
    Comparison,   // value: the low three bits of a comparison code
};

struct DecodedField {
    FieldKind kind;
    uint8_t code;
    uint16_t value;
};

struct DecodedStatement {
    uint16_t bit_address;
    uint16_t first_field;
    uint16_t field_count;
};

constexpr uint8_t GOSUB_SLOTS_MAX = 255;

struct DecodedStream {
    uint16_t start_address;
    uint8_t gosub_count;
    uint16_t return_slots[GOSUB_SLOTS_MAX + 1];  // index 1 to gosub_count
    DecodedStatement statements[STATEMENT_RECORD_CAPACITY + 1];
    uint16_t statement_count;
    DecodedField fields[EEPROM_BITS];  // every field takes at least one bit
    uint16_t field_count;
    uint16_t end;  // bit address after the last statement
};

extern DecodedStream decoded_stream;

// Decodes the stream of bit addresses [0, end) of image into decoded_stream; false when the
// bits are not a stream of this compiler (or end early).
bool decode_stream(const uint8_t* image, uint16_t end);
// Decodes the one statement at a bit address of image into decoded_stream (statement 0); false
// when the bits there are not a statement or run past the EEPROM.
bool decode_statement(const uint8_t* image, uint16_t address);
// Writes decoded_stream as bits into an image of EEPROM_SIZE bytes (cleared first); returns the
// bit address after the last field.
uint16_t encode_stream(uint8_t* image);
// Decodes the program of eeprom_image, encodes it again and compares the bits.
bool stream_round_trips();
