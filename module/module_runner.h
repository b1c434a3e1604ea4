// The interpreter's own parts, shared by its files: the run errors, the timing constants, the
// shapes of items and the Runner, which holds the reader's place in the stream, the evaluation
// stack and the statement being run. Only interpreter.cpp and module_items.cpp use it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "module/interpreter.h"
#include "module/module_operators.h"
#include "module/stream_encoding.h"

namespace vpc::runner {

static_assert(MODULE_EEPROM_BYTES == EEPROM_SIZE);
static_assert(MODULE_EVAL_STACK == EVAL_STACK_DEPTH);

// Run errors.
constexpr const char* ERROR_PAST_END = "Stream runs past the end of the EEPROM";
constexpr const char* ERROR_TOKEN = "Unknown token";
constexpr const char* ERROR_OVERFLOW = "Too many values on the stack";
constexpr const char* ERROR_UNDERFLOW = "Too few values on the stack";
constexpr const char* ERROR_ITEM = "Item of no known shape";
constexpr const char* ERROR_RETURN = "RETURN without GOSUB";

constexpr uint16_t NO_ADDRESS = 0xFFFF;  // bit addresses end at 3FFFh
constexpr int RAM_INS = 0;
constexpr int RAM_OUTS = 1;
constexpr int RAM_DIRS = 2;

constexpr uint64_t MS = 1000;
constexpr uint64_t WRITE_US = 5 * MS;
constexpr uint64_t NAP_UNIT_US = 18 * MS;
constexpr uint64_t MEASURE_LIMIT_US = 131072;  // 65536 units of 2 us
constexpr uint64_t XOUT_CYCLE_US = 183 * MS;
constexpr uint64_t PWM_CYCLE_US = 1 * MS;
constexpr uint64_t SHIFT_PULSE_US = 14;
constexpr uint16_t BAUD_BIT_MASK = 0x1FFF;
constexpr uint16_t BAUD_INVERTED = 0x4000;
constexpr uint64_t BAUD_BIT_EXTRA_US = 20;
constexpr uint16_t RAM_BYTES = 32;
constexpr uint16_t STRING_LIMIT = 32;
// A world whose level schedule never settles must not hang a measurement.
constexpr int LEVEL_CHANGES_LIMIT = 1 << 20;

// The shapes of items, in the interpreter's own numbering.
enum OutputKind : uint8_t { OUT_TEXT, OUT_RAM, OUT_REPEAT };
enum InputKind : uint8_t { IN_BYTE, IN_STRING, IN_SKIP, IN_MATCH, IN_NUMBER };
enum NumberPhase : uint8_t {
    NUMBER_SEEK,
    NUMBER_AFTER_SIGN,
    NUMBER_AFTER_INDICATOR,
    NUMBER_DIGITS,
};

struct RunFailure {};

inline int pin_of(uint16_t v) {
    return v == MODULE_PC_PIN ? MODULE_PC_PIN : v & 15;
}

inline int digit_value(uint8_t b, unsigned base) {
    int d = -1;
    if (b >= '0' && b <= '9') d = b - '0';
    if (b >= 'A' && b <= 'F') d = b - 'A' + 10;
    if (b >= 'a' && b <= 'f') d = b - 'a' + 10;
    return d >= 0 && unsigned(d) < base ? d : -1;
}

// The base of a formatter's low nibble; 0 for none.
inline unsigned formatter_base(uint16_t f) {
    switch (f & 15) {
        case FORMATTER_DECIMAL:
            return 10;
        case FORMATTER_HEX:
            return 16;
        case FORMATTER_BINARY:
            return 2;
        default:
            return 0;
    }
}

inline uint8_t indicator_of(unsigned base) {
    return base == 16 ? '$' : base == 2 ? '%' : 0;
}

// One call of run_module: the reader's place in the stream, the evaluation stack and the
// statement being run.
struct Runner {
    ModuleCpu& cpu;
    ModuleWorld& world;
    uint16_t pos = 0;  // bit address of the next field
    uint16_t stack[EVAL_STACK_DEPTH] = {};
    uint8_t sp = 0;
    uint64_t now = 0;       // the statement's start, or how far its items have got
    uint64_t duration = 0;  // the statement's own time
    uint16_t next = 0;      // where the next statement starts

    [[noreturn]] void fail(const char* message, uint16_t address) {
        cpu.state = RunState::Failed;
        cpu.phase = ModulePhase::Statement;
        cpu.resume_us = MODULE_NEVER;
        cpu.error = message;
        cpu.error_address = address;
        std::snprintf(cpu.error_text, sizeof cpu.error_text, "%s at bit address %04Xh", message,
                      unsigned(address));
        throw RunFailure{};
    }

    // --- The stream -----------------------------------------------------------------------

    uint8_t stream_byte(unsigned k) const {
        return k < EEPROM_SIZE ? cpu.eeprom[EEPROM_SIZE - 1 - k] : 0;
    }

    // Stream bytes k to k + 3, the first most significant. The stream runs from the top of the
    // EEPROM down, so away from its last bytes they are one little-endian word in memory.
    uint32_t stream_window(unsigned k) const {
        if (k + 4 > EEPROM_SIZE) {
            return uint32_t(stream_byte(k)) << 24 | uint32_t(stream_byte(k + 1)) << 16 |
                   uint32_t(stream_byte(k + 2)) << 8 | stream_byte(k + 3);
        }
        uint32_t window;
        std::memcpy(&window, &cpu.eeprom[EEPROM_SIZE - 4 - k], sizeof window);
        if constexpr (std::endian::native == std::endian::big) window = __builtin_bswap32(window);
        return window;
    }

    uint16_t read_bits(uint8_t width) {
        if (unsigned(pos) + width > EEPROM_BITS) fail(ERROR_PAST_END, pos);
        uint32_t window = stream_window(pos >> 3);
        uint16_t value =
            uint16_t(window >> (32 - (pos & 7) - width) & ((uint32_t(1) << width) - 1));
        pos = uint16_t(pos + width);
        return value;
    }

    bool read_flag() { return read_bits(1) != 0; }

    // The next field from a window read at pos (its first bit most significant).
    uint16_t take_bits(uint32_t& window, uint8_t width) {
        if (unsigned(pos) + width > EEPROM_BITS) fail(ERROR_PAST_END, pos);
        uint16_t value = uint16_t(window >> (32 - width));
        window <<= width;
        pos = uint16_t(pos + width);
        return value;
    }

    uint16_t read_address() { return address_from_field(read_bits(ADDRESS_FIELD_BITS)); }

    // --- The evaluation stack -------------------------------------------------------------

    void push(uint16_t v, uint16_t at) {
        if (sp >= EVAL_STACK_DEPTH) fail(ERROR_OVERFLOW, at);
        stack[sp++] = v;
    }

    uint16_t pop(uint16_t at) {
        if (sp == 0) fail(ERROR_UNDERFLOW, at);
        return stack[--sp];
    }

    // The top n values of the statement, first pushed first; the stack is empty afterwards.
    const uint16_t* arguments(uint8_t n, uint16_t at) {
        if (sp < n) fail(ERROR_UNDERFLOW, at);
        const uint16_t* a = &stack[sp - n];
        sp = 0;
        return a;
    }

    // The values before the token: too few is an error of the statement.
    const uint16_t* statement_arguments(uint8_t n) { return arguments(n, cpu.statement_address); }

    // --- RAM ------------------------------------------------------------------------------

    uint16_t ins() {
        uint16_t dirs = cpu.ram[RAM_DIRS];
        uint16_t levels = 0;
        for (int p = 0; p < MODULE_PINS; ++p) {
            if (!(dirs >> p & 1) && (world.external_level(p, now) & 1))
                levels = uint16_t(levels | 1u << p);
        }
        return uint16_t((cpu.ram[RAM_OUTS] & dirs) | (levels & ~dirs));
    }

    uint16_t word(unsigned w) { return w == RAM_INS ? ins() : cpu.ram[w]; }

    // Index arithmetic wraps within the RAM for each size.
    uint16_t read_variable(uint8_t size, uint16_t index) {
        switch (size) {
            case 0:
                index &= 255;
                return uint16_t(word(index >> 4) >> (index & 15) & 1);
            case 1:
                index &= 63;
                return uint16_t(word(index >> 2) >> (4 * (index & 3)) & 15);
            case 2:
                index &= 31;
                return uint16_t(word(index >> 1) >> (8 * (index & 1)) & 255);
            default:
                return word(index & 15);
        }
    }

    void write_variable(uint8_t size, uint16_t index, uint16_t v) {
        static constexpr uint8_t SHIFT[4] = {4, 2, 1, 0};
        static constexpr uint16_t MASK[4] = {1, 15, 255, 0xFFFF};
        static constexpr uint8_t WIDTH[4] = {1, 4, 8, 16};
        size &= 3;
        index &= uint16_t((MODULE_RAM_WORDS << SHIFT[size]) - 1);
        unsigned w = index >> SHIFT[size];
        if (w == RAM_INS) return;  // INS is not written
        unsigned shift = WIDTH[size] * (index & ((1u << SHIFT[size]) - 1));
        uint16_t mask = uint16_t(MASK[size] << shift);
        cpu.ram[w] = uint16_t((cpu.ram[w] & ~mask) | ((v << shift) & mask));
    }

    void write_ram_byte(uint16_t i, uint8_t b) { write_variable(2, i, b); }
    uint8_t read_ram_byte(uint16_t i) { return uint8_t(read_variable(2, i)); }

    // --- Elements -------------------------------------------------------------------------

    // Executes (or, with execute false, only reads past) one element.
    void element(bool execute) {
        uint16_t at = pos;
        // An element has at most 22 bits: one window of the stream holds it.
        uint32_t window = stream_window(pos >> 3) << (pos & 7);
        uint8_t code = uint8_t(take_bits(window, ELEMENT_CODE_BITS));
        if (code >= ELEM_READ) {
            uint8_t size = code & 3;
            uint16_t index = take_bits(window, variable_index_width(size));
            if (!execute) return;
            switch (code & 0x0C) {
                case ELEM_READ - ELEM_READ:
                    push(read_variable(size, index), at);
                    break;
                case ELEM_INDEXED_READ - ELEM_READ: {
                    uint16_t i = pop(at);
                    push(read_variable(size, uint16_t(index + i)), at);
                    break;
                }
                case ELEM_WRITE - ELEM_READ:
                    if (sp == 0) fail(ERROR_UNDERFLOW, at);
                    write_variable(size, index, stack[sp - 1]);
                    break;
                default: {  // indexed write
                    uint16_t i = pop(at);
                    if (sp == 0) fail(ERROR_UNDERFLOW, at);
                    write_variable(size, uint16_t(index + i), stack[sp - 1]);
                    break;
                }
            }
        } else if (code >= ELEM_CONSTANT) {
            uint8_t n = uint8_t(code - ELEM_CONSTANT);
            bool first = take_bits(window, 1) != 0;
            uint16_t v;
            if (n == 0) {
                v = first ? 0 : 1;
            } else if (!first) {
                v = uint16_t(1u << n);
            } else {
                v = uint16_t(1u << n | take_bits(window, n));
            }
            if (execute) push(v, at);
        } else if (execute) {
            if (code < ELEM_HYP) {
                if (sp == 0) fail(ERROR_UNDERFLOW, at);
                stack[sp - 1] = unary_operator(code, stack[sp - 1]);
            } else {
                if (sp < 2) fail(ERROR_UNDERFLOW, at);
                --sp;
                stack[sp - 1] = binary_operator(code, stack[sp - 1], stack[sp]);
            }
        }
    }

    // element {1 element} 0
    void sequence(bool execute) {
        do {
            element(execute);
        } while (read_flag());
    }

    // A value on a fresh stack: the top of what the sequence leaves.
    uint16_t value_sequence() {
        uint16_t at = pos;
        sp = 0;
        sequence(true);
        return pop(at);
    }

    // A write target: the value is pushed and the target's elements store it.
    void store_target(uint16_t v) {
        sp = 0;
        push(v, pos);
        sequence(true);
        sp = 0;
    }

    // A list's result: without a hit the target is read and skipped.
    void store_target_if(bool hit, uint16_t v) {
        if (hit) {
            store_target(v);
        } else {
            sequence(false);
        }
    }

    // --- Pins -----------------------------------------------------------------------------

    // Tells the world about every pin whose drive differs from what it was last told.
    void sync_pins(uint64_t t) {
        uint16_t dirs = cpu.ram[RAM_DIRS], outs = cpu.ram[RAM_OUTS];
        uint16_t changed =
            uint16_t((dirs ^ cpu.reported_dirs) | ((outs ^ cpu.reported_outs) & dirs));
        if (changed == 0) return;
        for (int p = 0; p < MODULE_PINS; ++p) {
            if (changed >> p & 1) world.pin_changed(p, (dirs >> p & 1) ? (outs >> p & 1) : -1, t);
        }
        cpu.reported_dirs = dirs;
        cpu.reported_outs = uint16_t(outs & dirs);
    }

    // An edge within a statement; RAM is brought to the last level by the caller.
    void drive(int p, int level, uint64_t t) {
        if (p >= MODULE_PINS) return;
        uint16_t bit = uint16_t(1u << p);
        bool driven = cpu.reported_dirs & bit;
        int was = driven ? (cpu.reported_outs & bit ? 1 : 0) : -1;
        if (was == level) return;
        world.pin_changed(p, level, t);
        if (level < 0) {
            cpu.reported_dirs = uint16_t(cpu.reported_dirs & ~bit);
            cpu.reported_outs = uint16_t(cpu.reported_outs & ~bit);
        } else {
            cpu.reported_dirs = uint16_t(cpu.reported_dirs | bit);
            cpu.reported_outs =
                uint16_t(level ? cpu.reported_outs | bit : cpu.reported_outs & ~bit);
        }
    }

    void set_bit(int word_index, int p, bool on) {
        if (p >= MODULE_PINS) return;
        uint16_t bit = uint16_t(1u << p);
        uint16_t& w = cpu.ram[word_index];
        w = uint16_t(on ? w | bit : w & ~bit);
    }
    bool get_bit(int word_index, int p) const {
        return p < MODULE_PINS && (cpu.ram[word_index] >> p & 1);
    }

    // The pin becomes an input (or an output at its OUTS level), told to the world now.
    void make_input(int p) {
        set_bit(RAM_DIRS, p, false);
        sync_pins(now);
    }
    void make_output(int p) {
        set_bit(RAM_DIRS, p, true);
        sync_pins(now);
    }
    void set_output_level(int p, int level, uint64_t t) {
        set_bit(RAM_OUTS, p, level != 0);
        set_bit(RAM_DIRS, p, true);
        drive(p, level, t);
    }

    int level_at(int p, uint64_t t) {
        return p < MODULE_PINS ? (world.external_level(p, t) & 1) : 0;
    }
    uint64_t next_change(int p, uint64_t after) {
        if (p >= MODULE_PINS) return MODULE_NEVER;
        uint64_t t = world.next_level_change(p, after);
        return t > after ? t : MODULE_NEVER;
    }
    // The first time at or after `from` and before `limit` at which the level is `state`
    // having been different just before; MODULE_NEVER when there is none.
    uint64_t edge_into(int p, int state, uint64_t from, uint64_t limit) {
        int level = level_at(p, from);
        uint64_t t = from;
        for (int i = 0; i < LEVEL_CHANGES_LIMIT; ++i) {
            t = next_change(p, t);
            if (t >= limit) return MODULE_NEVER;
            int now_level = level_at(p, t);
            if (now_level == state && level != state) return t;
            level = now_level;
        }
        return MODULE_NEVER;
    }
    uint64_t change_away(int p, int state, uint64_t from, uint64_t limit) {
        uint64_t t = from;
        for (int i = 0; i < LEVEL_CHANGES_LIMIT; ++i) {
            if (level_at(p, t) != state) return t;
            t = next_change(p, t);
            if (t >= limit) return MODULE_NEVER;
        }
        return MODULE_NEVER;
    }

    // --- Statements -----------------------------------------------------------------------

    void run_statement();
    void finish_statement(uint64_t end_us) {
        sync_pins(now);
        cpu.next_address = next;
        cpu.phase = ModulePhase::Statement;
        cpu.resume_us = end_us + MODULE_STATEMENT_US;
    }

    // Output items.
    void start_output_item();
    void send_byte(uint8_t b, uint64_t t);
    bool continue_output(uint64_t until_us);
    // Input items.
    void start_input_item();
    bool item_needs_byte() const;
    void feed_input(uint8_t b);
    void finish_number();
    bool continue_input(uint64_t until_us);
};

using TokenHandler = void (*)(Runner&);

// SEROUT and DEBUG, SERIN: the statements of the item lists.
void do_serout_plain(Runner& r);
void do_serout_flow(Runner& r);
void do_serin_plain(Runner& r);
void do_serin_flow(Runner& r);

}  // namespace vpc::runner
