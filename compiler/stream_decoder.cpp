/*
 * Reads the bit stream of a compiled program into the flat field table of decoded_stream, and
 * writes that table back to bits to check that nothing was lost. The decoding functions follow the
 * stream's grammar and share one reader; its failed flag stays set, so they return nothing about
 * errors and the entry points test it at the end. Fields are stored in stream order, links
 * included, which lets encode_stream replay them without knowing the grammar. encode_stream works
 * on what the last decode left, so decode_stream must come first.
 */
#include "compiler/stream_decoder.h"

#include <cstring>

#include "compiler/expressions.h"
#include "compiler/instructions.h"
#include "compiler/item_lists.h"

DecodedStream decoded_stream;

namespace {

// The reader keeps its own place; running past the end of the stream is a decoding failure.
struct BitReader {
    const uint8_t* image;
    uint16_t position;
    uint16_t end;
    bool failed;
};

BitReader reader;

// Bits arrive highest first: 1, 0, 1 read with width 3 give 5. At the end of the stream the
// position stays put, so further reads give 0 as well and loops on a 1 flag stop.
uint16_t read_bits(uint8_t width) {
    uint16_t value = 0;
    for (uint8_t i = 0; i < width; ++i) {
        if (reader.position >= reader.end) {
            reader.failed = true;
            return 0;
        }
        uint16_t p = reader.position++;
        bool bit = (reader.image[bit_address_byte(p)] >> (7 - p % 8)) & 1;
        value = uint16_t(value << 1 | bit);
    }
    return value;
}

void add_field(FieldKind kind, uint8_t code, uint16_t value) {
    DecodedStream& d = decoded_stream;
    // A full table is reported like a stream that ends early, so callers have one flag to test.
    if (d.field_count >= EEPROM_BITS) {
        reader.failed = true;
        return;
    }
    d.fields[d.field_count++] = {kind, code, value};
}

uint16_t read_address() {
    return address_from_field(read_bits(ADDRESS_FIELD_BITS));
}

void address_field() {
    add_field(FieldKind::Address, 0, read_address());
}

bool flag_field() {
    bool bit = read_bits(1) != 0;
    add_field(FieldKind::Flag, 0, bit);
    return bit;
}

// One element: the code, then the constant's or variable's operand bits.
void element() {
    // The code alone tells how many bits follow: variables have an index whose width depends on
    // their size, constants a coded operand, operators nothing.
    uint8_t code = uint8_t(read_bits(ELEMENT_CODE_BITS));
    uint16_t value = 0;
    if (code >= ELEM_READ) {
        value = read_bits(variable_index_width(code & 3));
    } else if (code >= ELEM_CONSTANT) {
        // n is the place of the constant's highest 1 bit. For 84, n is 6, the first bit is 1 and
        // the six bits 010100 add 20 to 64. For 64, n is also 6 and a single 0 bit completes it.
        // With n 0 there are two values left, and the bit tells 0 (bit 1) from 1 (bit 0).
        uint8_t n = uint8_t(code - ELEM_CONSTANT);
        bool first = read_bits(1) != 0;
        if (n == 0) {
            value = first ? 0 : 1;
        } else if (!first) {
            value = uint16_t(1u << n);
        } else {
            value = uint16_t(1u << n | read_bits(n));
        }
    }
    add_field(FieldKind::Element, code, value);
}

// element {1 element} 0
void sequence() {
    element();
    while (!reader.failed) {
        if (read_bits(1) == 0) {
            // The closing 0 is stored as a flag, so it shows in the listing, while the linking 1
            // below is stored as a link and does not.
            add_field(FieldKind::Flag, 0, 0);
            return;
        }
        add_field(FieldKind::Link, 0, 1);
        element();
    }
}

// A list of items of one shape, each followed by the list flag.
template <typename Item>
void list(Item item) {
    // The flag comes after an item, so a list has at least one; a 1 announces another item and a 0
    // ends the list.
    do {
        item();
    } while (!reader.failed && flag_field());
}

// A NUM or formatter input item is two constants, the first with the formatter bit and the
// second 0; a target follows it. No other input item has that shape.
bool is_number_item(uint16_t first_field) {
    const DecodedStream& d = decoded_stream;
    // Two constants in one sequence make four fields: element, link, element, closing flag. That
    // is why the second constant is at first_field + 2.
    if (d.field_count - first_field != 4) return false;
    const DecodedField& f = d.fields[first_field];
    const DecodedField& zero = d.fields[first_field + 2];
    auto constant = [](const DecodedField& e) {
        return e.kind == FieldKind::Element && e.code >= ELEM_CONSTANT && e.code < ELEM_READ;
    };
    return constant(f) && (f.value & FORMATTER_NUMBER) && constant(zero) && zero.value == 0;
}

void input_item() {
    if (!flag_field()) {
        sequence();
        return;
    }
    uint16_t first = decoded_stream.field_count;
    sequence();
    // The stream has no mark of its own for a target, so the item just read has to be examined to
    // know whether another sequence belongs to it.
    if (is_number_item(first)) sequence();
}

// The fields that follow each token.
void trailing_fields(uint8_t token) {
    // The calls in a case must follow the order in which the fields lie in the stream; a wrong
    // case would throw off the reading of the statements after it too.
    switch (token) {
        case TOK_SLEEP:
        case TOK_NAP:
        case TOK_GOTO:
        case TOK_IF:
        case TOK_WRITE:
            address_field();
            break;
        case TOK_GOSUB:
            add_field(FieldKind::GosubNumber, 0, read_bits(GOSUB_NUMBER_BITS));
            address_field();
            break;
        case TOK_NEXT:
            sequence();
            sequence();
            address_field();
            break;
        case TOK_BRANCH:
            list(address_field);
            break;
        case TOK_LOOKDOWN:
            add_field(FieldKind::Comparison, 0, read_bits(COMPARISON_BITS));
            [[fallthrough]];
        case TOK_LOOKUP:
            list(sequence);
            sequence();
            break;
        case TOK_READ:
            address_field();
            sequence();
            break;
        case TOK_RANDOM:
        case TOK_PULSIN:
        case TOK_COUNT:
        case TOK_RCTIME:
            sequence();
            break;
        case TOK_DTMFOUT:
        case TOK_XOUT:
        case TOK_SHIFTOUT:
        case TOK_SEROUT:
        case TOK_SEROUT_FLOW:
            list(sequence);
            break;
        case TOK_SHIFTIN:
            // Each item of this list is a pair of sequences, with one list flag after the pair.
            list([] {
                sequence();
                sequence();
            });
            break;
        case TOK_SERIN:
        case TOK_SERIN_FLOW:
            list(input_item);
            break;
        case TOK_BUTTON:
            sequence();
            address_field();
            break;
        // These have their operands before the token, so nothing is left to read.
        case TOK_END:
        case TOK_STOP:
        case TOK_OUTPUT:
        case TOK_HIGH:
        case TOK_TOGGLE:
        case TOK_LOW:
        case TOK_REVERSE:
        case TOK_RETURN:
        case TOK_INPUT:
        case TOK_PAUSE:
        case TOK_FREQOUT1:
        case TOK_FREQOUT2:
        case TOK_ASSIGN:
        case TOK_PULSOUT:
        case TOK_PWM:
            break;
        default:
            // The length of an unknown token's fields cannot be told, so there is no place to
            // resume and the decode fails.
            reader.failed = true;
            break;
    }
}

// {1 element} 0token trailing-fields
void statement() {
    DecodedStream& d = decoded_stream;
    // The record is taken before anything is read, so the caller has to make sure there is room
    // for it.
    DecodedStatement& s = d.statements[d.statement_count++];
    s = {reader.position, d.field_count, 0};
    bool first = true;
    while (!reader.failed && read_bits(1) == 1) {
        // The first 1 shows that the statement has values and is listed; later ones merely link
        // elements and are hidden.
        add_field(first ? FieldKind::Flag : FieldKind::Link, 0, 1);
        first = false;
        element();
    }
    // The 0 that stopped the loop is the token's top bit, so one bit less is read. write_field
    // puts the token out with its full width, which restores that 0.
    uint8_t token = uint8_t(read_bits(TOKEN_BITS - 1));  // its first bit ended the values
    add_field(FieldKind::Token, token, 0);
    trailing_fields(token);
    s.field_count = uint16_t(d.field_count - s.first_field);
}

// The writer of the re-encoding: the same bit order as the compiler's.
struct BitWriter {
    uint8_t* image;
    uint16_t position;
};

BitWriter writer;

void write_bits(uint16_t value, uint8_t width) {
    for (int i = width - 1; i >= 0; --i) {
        uint16_t p = writer.position++;
        // Bits past the end are dropped but still counted, so the length returned by encode_stream
        // shows the overrun.
        if (p >= EEPROM_BITS) continue;
        // This can set bits but not clear them, so encode_stream must zero the image first.
        if ((value >> i) & 1) writer.image[bit_address_byte(p)] |= uint8_t(0x80 >> (p % 8));
    }
}

void write_address(uint16_t a) {
    write_bits(address_field_value(a), ADDRESS_FIELD_BITS);
}

void write_field(const DecodedField& f) {
    switch (f.kind) {
        case FieldKind::Flag:
        case FieldKind::Link:
            write_bits(f.value, 1);
            break;
        case FieldKind::Element:
            write_bits(f.code, ELEMENT_CODE_BITS);
            if (f.code >= ELEM_READ) {
                write_bits(f.value, variable_index_width(f.code & 3));
            } else if (f.code >= ELEM_CONSTANT) {
                // The operand is worked out again from the value, so the round trip compares the
                // decoded number with the bits that constant_coding gives for it.
                ConstantCoding c = constant_coding(f.value);
                write_bits(c.operand, c.operand_width);
            }
            break;
        case FieldKind::Token:
            write_bits(f.code, TOKEN_BITS);
            break;
        case FieldKind::Address:
            write_address(f.value);
            break;
        case FieldKind::GosubNumber:
            write_bits(f.value, GOSUB_NUMBER_BITS);
            break;
        case FieldKind::Comparison:
            write_bits(f.value, COMPARISON_BITS);
            break;
    }
}

}  // namespace

bool decode_stream(const uint8_t* image, uint16_t end) {
    DecodedStream& d = decoded_stream;
    d.statement_count = 0;
    d.field_count = 0;
    d.gosub_count = 0;
    d.start_address = 0;
    d.end = 0;
    reader = {image, 0, end, false};
    if (end == 0) return true;  // a program without statements writes nothing
    d.start_address = read_address();
    // The stream opens with the start address and one slot per GOSUB, all of one width, so the
    // start address is also the size of that head. Two GOSUBs make three fields: slots is 3 and
    // gosub_count 2. A remainder, no field or too many fields means this is no program head; a
    // stream too short for the address reads as 0 and is refused too.
    uint16_t slots = d.start_address / ADDRESS_FIELD_BITS;
    if (d.start_address % ADDRESS_FIELD_BITS != 0 || slots == 0 || slots > GOSUB_SLOTS_MAX + 1) {
        return false;
    }
    d.gosub_count = uint8_t(slots - 1);
    for (uint16_t k = 1; k <= d.gosub_count; ++k)
        d.return_slots[k] = read_address();
    while (!reader.failed && reader.position < end) {
        // Lets one statement more than the record capacity through, as the END that the compiler
        // appends is decoded as a statement too.
        if (d.statement_count > STATEMENT_RECORD_CAPACITY) return false;
        statement();
    }
    d.end = reader.position;
    return !reader.failed && reader.position == end;
}

bool decode_statement(const uint8_t* image, uint16_t address) {
    DecodedStream& d = decoded_stream;
    d.statement_count = 0;
    d.field_count = 0;
    // The length of a lone statement is not known beforehand, so the end of the EEPROM is the
    // limit. start_address and gosub_count keep their earlier values, so the result is not a whole
    // program for encode_stream.
    reader = {image, address, EEPROM_BITS, false};
    statement();
    d.end = reader.position;
    return !reader.failed;
}

uint16_t encode_stream(uint8_t* image) {
    const DecodedStream& d = decoded_stream;
    std::memset(image, 0, EEPROM_SIZE);
    writer = {image, 0};
    if (d.statement_count == 0) return 0;
    write_address(d.start_address);
    for (uint16_t k = 1; k <= d.gosub_count; ++k)
        write_address(d.return_slots[k]);
    // Fields of successive statements lie one after another, so statement boundaries play no part
    // here.
    for (uint16_t i = 0; i < d.field_count; ++i)
        write_field(d.fields[i]);
    return writer.position;
}

bool stream_round_trips() {
    static uint8_t copy[EEPROM_SIZE];
    uint16_t end = stream_end();
    if (!decode_stream(eeprom_image.image, end)) return false;
    // Comparing lengths first also catches fields that were lost or added at the end.
    if (encode_stream(copy) != end) return false;
    for (uint16_t p = 0; p < end; ++p) {
        // Streams run down from the top of the EEPROM, highest bit first: with 2048 bytes, bit 10
        // is mask 20h of byte 2046. Bits from end on are not compared, as they are not part of the
        // program.
        uint16_t byte = uint16_t(EEPROM_SIZE - 1 - p / 8);
        uint8_t mask = uint8_t(0x80 >> (p % 8));
        if ((copy[byte] & mask) != (eeprom_image.image[byte] & mask)) return false;
    }
    return true;
}
