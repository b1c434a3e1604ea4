/*
 * Runs a tokenised program held bit by bit in a simulated module's EEPROM, in simulated
 * microseconds. run_module starts statements while their time lies before the caller's limit; a
 * statement evaluates its leading elements on a small stack, then a handler picked by token reads
 * the trailing fields and sets the duration and the next address. Serial statements can span
 * several calls, so their progress is kept in cpu.transfer and cpu.phase, while the Runner is
 * rebuilt per call. Pin changes go to the ModuleWorld with their times. Errors are recorded in the
 * cpu and unwind by exception. start_program or power_up has to come before run_module.
 */
#include "platform/module/interpreter.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/module/stream_encoding.h"

namespace vpc {

// With these defaults the world ignores pin changes and reads a pin as 0 with no change to come,
// so the edge searches below give up at once.
void ModuleWorld::pin_changed(int, int, uint64_t) {}
int ModuleWorld::external_level(int, uint64_t) {
    return 0;
}
uint64_t ModuleWorld::next_level_change(int, uint64_t) {
    return MODULE_NEVER;
}
void ModuleWorld::statement_started(uint16_t, uint64_t) {}

namespace {

// The code below indexes cpu.eeprom and sizes the stack by EEPROM_SIZE and EVAL_STACK_DEPTH, so a
// change to one name of a pair has to stop the build.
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
// The low 13 bits of a baud mode hold the bit time less 20 us, and bit 14 selects inverted levels.
// 16468 is 4054h: inverted, with 84 + 20 = 104 us per bit.
constexpr uint16_t BAUD_BIT_MASK = 0x1FFF;
constexpr uint16_t BAUD_INVERTED = 0x4000;
constexpr uint64_t BAUD_BIT_EXTRA_US = 20;
constexpr uint16_t RANDOM_SEED = 0xACE1;
constexpr uint16_t RANDOM_TAPS = 0xB400;
constexpr uint16_t RAM_BYTES = 32;
constexpr uint16_t STRING_LIMIT = 32;
// A world whose level schedule never settles must not hang a measurement.
constexpr int LEVEL_CHANGES_LIMIT = 1 << 20;

// The shapes of items, in the interpreter's own numbering.
enum OutputKind : uint8_t { OUT_TEXT, OUT_RAM, OUT_REPEAT };
enum InputKind : uint8_t { IN_BYTE, IN_STRING, IN_SKIP, IN_MATCH, IN_NUMBER };
enum NumberPhase : uint8_t { NUMBER_SEEK, NUMBER_AFTER_SIGN, NUMBER_DIGITS };

// Carries nothing, because Runner::fail has already stored the error in the cpu; it serves to
// unwind out of nested handlers to run_module.
struct RunFailure {};

int pin_of(uint16_t v) {
    // The PC link's number passes through unchanged and is told apart later by a comparison with
    // MODULE_PINS. Other values wrap to their low four bits, so 18 gives pin 2.
    return v == MODULE_PC_PIN ? MODULE_PC_PIN : v & 15;
}

// 127 x sin of binary radians, rounded half away from zero.
const std::array<int16_t, 256>& sine_table() {
    // Built once, on the first call. A full turn is 256 steps: entry 32 is 127 x 0.7071 = 89.8,
    // stored as 90, and entry 192 is -127.
    static const std::array<int16_t, 256> table = [] {
        std::array<int16_t, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[size_t(b)] = int16_t(std::lround(127.0 * std::sin(b * M_PI / 128.0)));
        return t;
    }();
    return table;
}

uint16_t square_root(uint32_t x) {
    // The floating-point root is a first guess, and the two loops move it to the exact floor.
    // Callers pass at most 65535, so (r + 1) squared stays within 32 bits; a caller with values
    // near the top of that range would break the second loop.
    uint32_t r = uint32_t(std::sqrt(double(x)));
    while (r * r > x)
        --r;
    while ((r + 1) * (r + 1) <= x)
        ++r;
    return uint16_t(r);
}

int signed_byte(uint16_t v) {
    // Takes the low byte as two's complement and ignores the high byte: 200 becomes -56.
    return int8_t(uint8_t(v));
}

uint16_t reverse_bits(uint16_t x, uint16_t y) {
    // Mirrors the low y bits and clears the rest: x = 1011b with y = 4 gives 1101b. For y above 16
    // the source positions from 16 up count as 0 bits, and y = 0 gives 0.
    uint16_t result = 0;
    for (uint32_t i = 0; i < 16 && i < y; ++i) {
        uint32_t source = uint32_t(y) - 1 - i;
        if (source < 16 && (x >> source & 1)) result = uint16_t(result | 1u << i);
    }
    return result;
}

uint16_t decimal_digit(uint16_t x, uint16_t y) {
    // Digit 0 is the ones digit, and a 16-bit number has at most five digits, so positions above 4
    // are 0. For x = 4321 and y = 2 the loop leaves 43, whose last digit is 3.
    if (y > 4) return 0;
    for (uint16_t i = 0; i < y; ++i)
        x = uint16_t(x / 10);
    return uint16_t(x % 10);
}

uint16_t unary_operator(uint8_t code, uint16_t x) {
    switch (code) {
        case ELEM_SQR:
            return square_root(x);
        case ELEM_ABS:
            // 8000h has no positive counterpart in 16 bits and comes back as 8000h.
            return (x & 0x8000) ? uint16_t(-x) : x;
        case ELEM_NOT:
            return uint16_t(~x);
        case ELEM_NEG:
            return uint16_t(-x);
        case ELEM_DCD:
            return uint16_t(1u << (x & 15));
        // The position of the highest set bit plus one: 13 (1101b) gives 4, and 0 gives 0.
        case ELEM_NCD: {
            uint16_t n = 0;
            for (uint16_t rest = x; rest != 0; rest >>= 1)
                ++n;
            return n;
        }
        // The cosine is the sine a quarter turn, or 64 steps, ahead. Negative results are returned
        // as 16-bit two's complement.
        case ELEM_COS:
            return uint16_t(sine_table()[(x + 64) & 255]);
        default:  // ELEM_SIN
            return uint16_t(sine_table()[x & 255]);
    }
}

uint16_t binary_operator(uint8_t code, uint16_t x, uint16_t y) {
    // x is the value pushed first and y the one on top of it, which matters for the operators that
    // are not symmetric.
    switch (code) {
        case ELEM_HYP: {
            int a = signed_byte(x), b = signed_byte(y);
            uint32_t s = uint32_t(a * a + b * b);
            uint16_t r = square_root(s);
            // (r + 0.5) squared is r*r + r + 0.25, so a whole s above r*r + r has a root nearer to
            // r + 1. For sides 2 and 2, s = 8 and r = 2; 8 is above 6, so the result is 3.
            return s > uint32_t(r) * r + r ? uint16_t(r + 1) : r;  // half up
        }
        case ELEM_ATN: {
            int a = signed_byte(x), b = signed_byte(y);
            if (a == 0 && b == 0) return 0;
            double brads = std::atan2(double(b), double(a)) * 128.0 / M_PI;
            // Rounds to whole steps of 1/256 turn, and the mask wraps negative angles: x = 0, y =
            // -10 gives -64, which becomes 192.
            return uint16_t(int(std::floor(brads + 0.5)) & 255);
        }
        case ELEM_AND:
            return x & y;
        case ELEM_OR:
            return x | y;
        case ELEM_XOR:
            return x ^ y;
        // MIN and MAX name the bound that y sets, not the value picked: 3 MIN 5 is 5, because the
        // result may not fall below 5, and 9 MAX 5 is 5.
        case ELEM_MIN:
            return x > y ? x : y;
        case ELEM_MAX:
            return x < y ? x : y;
        case ELEM_ADD:
            return uint16_t(x + y);
        case ELEM_SUB:
            return uint16_t(x - y);
        // Keeps the middle 16 bits of the 32-bit product, so y acts as a number with 8 fraction
        // bits: 100 times 0180h (1.5) is 38400, and shifted right by 8 that is 150. The cast to 32
        // bits unsigned comes first because two 16-bit factors would otherwise be multiplied as
        // signed int and could overflow.
        case ELEM_MUL_MIDDLE:
            return uint16_t(uint32_t(x) * y >> 8);
        case ELEM_MUL:
            return uint16_t(uint32_t(x) * y);
        case ELEM_MUL_HIGH:
            return uint16_t(uint32_t(x) * y >> 16);
        // Division by zero has a fixed result and does not fail the run: the remainder is x and
        // the quotient FFFFh.
        case ELEM_MOD:
            return y == 0 ? x : uint16_t(x % y);
        case ELEM_DIV:
            return y == 0 ? 0xFFFF : uint16_t(x / y);
        case ELEM_DIG:
            return decimal_digit(x, y);
        // Counts above 15 push out the whole word. They are handled apart because C++ leaves a
        // shift by the operand's width or more undefined.
        case ELEM_SHL:
            return y > 15 ? 0 : uint16_t(x << y);
        case ELEM_SHR:
            return y > 15 ? 0 : uint16_t(x >> y);
        case ELEM_REV:
            return reverse_bits(x, y);
        // Truth is FFFFh rather than 1, so that the bitwise NOT, AND and OR also work on
        // conditions. do_if and do_lookdown just test for non-zero.
        case ELEM_GE:
            return x >= y ? 0xFFFF : 0;
        case ELEM_LE:
            return x <= y ? 0xFFFF : 0;
        case ELEM_EQ:
            return x == y ? 0xFFFF : 0;
        case ELEM_NE:
            return x != y ? 0xFFFF : 0;
        case ELEM_GT:
            return x > y ? 0xFFFF : 0;
        default:  // ELEM_LT
            return x < y ? 0xFFFF : 0;
    }
}

uint16_t random_next(uint16_t v) {
    // One step of a shift register with feedback. Zero would yield zero for ever, so the seed
    // takes its place. For v = 1 the bit shifted out is 1 and the rest is 0, which gives B400h;
    // for v = 2 the result is plain 1.
    if (v == 0) v = RANDOM_SEED;
    bool out = v & 1;
    v = uint16_t(v >> 1);
    return out ? uint16_t(v ^ RANDOM_TAPS) : v;
}

int digit_value(uint8_t b, unsigned base) {
    int d = -1;
    if (b >= '0' && b <= '9') d = b - '0';
    if (b >= 'A' && b <= 'F') d = b - 'A' + 10;
    if (b >= 'a' && b <= 'f') d = b - 'a' + 10;
    // Letters count in either case, but a digit must be below the base, so '2' is no binary digit.
    // The result -1 tells feed_input that the byte is not part of a number.
    return d >= 0 && unsigned(d) < base ? d : -1;
}

// The base of a formatter's low nibble; 0 for none.
unsigned formatter_base(uint16_t f) {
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

uint8_t indicator_of(unsigned base) {
    // 0 means that the base has no indicator, so callers can test the result as a condition.
    return base == 16 ? '$' : base == 2 ? '%' : 0;
}

// One call of run_module: the reader's place in the stream, the evaluation stack and the
// statement being run.
struct Runner {
    // The references outlive a run_module call, but the fields after them do not. A statement that
    // is suspended must therefore save its place in cpu.transfer.
    ModuleCpu& cpu;
    ModuleWorld& world;
    uint16_t pos = 0;  // bit address of the next field
    uint16_t stack[EVAL_STACK_DEPTH] = {};
    uint8_t sp = 0;
    uint64_t now = 0;       // start of the statement
    uint64_t duration = 0;  // the statement's own time
    uint16_t next = 0;      // where the next statement starts

    [[noreturn]] void fail(const char* message, uint16_t address) {
        // Marks the run as failed before the throw, so the handler stops midway and what it has
        // already stored in RAM or EEPROM stays. Setting the phase back to Statement drops a
        // serial transfer in progress.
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
        // The stream runs downwards from the top of the EEPROM, so stream byte 0 is the last cell.
        // Past the end it yields 0, which lets the three-byte window in read_bits overhang the
        // final bytes.
        return k < EEPROM_SIZE ? cpu.eeprom[EEPROM_SIZE - 1 - k] : 0;
    }

    uint16_t read_bits(uint8_t width) {
        // The check comes before pos moves, so the error names the start of the field that does
        // not fit.
        if (unsigned(pos) + width > EEPROM_BITS) fail(ERROR_PAST_END, pos);
        unsigned k = pos >> 3;
        // Fields are stored highest bit first and may start inside a byte. An offset of up to 7
        // plus a width of up to 16 makes 23 bits, which three bytes cover. At pos 13 with width 6
        // the window starts at byte 1, the offset is 5, and the shift is 24 - 5 - 6 = 13.
        uint32_t window =
            uint32_t(stream_byte(k)) << 16 | uint32_t(stream_byte(k + 1)) << 8 | stream_byte(k + 2);
        uint16_t value =
            uint16_t(window >> (24 - (pos & 7) - width) & ((uint32_t(1) << width) - 1));
        pos = uint16_t(pos + width);
        return value;
    }

    bool read_flag() { return read_bits(1) != 0; }

    uint16_t read_address() { return address_from_field(read_bits(ADDRESS_FIELD_BITS)); }

    // --- The evaluation stack -------------------------------------------------------------

    void push(uint16_t v, uint16_t at) {
        // `at` does not affect the stack; it is the bit address that an error reports.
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
        // Resetting sp leaves the values where they are, so the returned pointer is good until the
        // next push. Handlers that evaluate more elements afterwards must copy what they need
        // first.
        sp = 0;
        return a;
    }

    // The values before the token: too few is an error of the statement.
    const uint16_t* statement_arguments(uint8_t n) { return arguments(n, cpu.statement_address); }

    // --- RAM ------------------------------------------------------------------------------

    uint16_t ins() {
        // INS is worked out on reading, not stored: an output pin reads back its own OUTS bit, and
        // an input pin is asked of the world at `now`.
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
        // Size 0 is a bit, 1 a nibble, 2 a byte, and 3 a word; the index counts units of that size
        // from the low end. Byte 5 is the high half of word 2: 5 >> 1 = 2, shifted by 8.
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
        // The mask is one less than the number of units in RAM, which works because
        // MODULE_RAM_WORDS is a power of two.
        index &= uint16_t((MODULE_RAM_WORDS << SHIFT[size]) - 1);
        unsigned w = index >> SHIFT[size];
        if (w == RAM_INS) return;  // INS is not written
        // Places the unit within its word, and the mask keeps the neighbours intact. Nibble 6 lies
        // in word 1 at shift 8, so the mask is 0F00h.
        unsigned shift = WIDTH[size] * (index & ((1u << SHIFT[size]) - 1));
        uint16_t mask = uint16_t(MASK[size] << shift);
        cpu.ram[w] = uint16_t((cpu.ram[w] & ~mask) | ((v << shift) & mask));
    }

    // Bytes 0 and 1 belong to INS, so a store to them has no effect.
    void write_ram_byte(uint16_t i, uint8_t b) { write_variable(2, i, b); }
    uint8_t read_ram_byte(uint16_t i) { return uint8_t(read_variable(2, i)); }

    // --- Elements -------------------------------------------------------------------------

    // Executes (or, with execute false, only reads past) one element.
    void element(bool execute) {
        // The code ranges decide the kind: below ELEM_HYP are unary operators, then binary ones,
        // then constants from ELEM_CONSTANT, then variable accesses from ELEM_READ, whose low two
        // bits give the size. `at` is kept for error reports, since pos moves on.
        uint16_t at = pos;
        uint8_t code = uint8_t(read_bits(ELEMENT_CODE_BITS));
        if (code >= ELEM_READ) {
            uint8_t size = code & 3;
            // The index is read before the test of execute, because a skipped element must move
            // pos as far as an executed one; otherwise the next flag would be read from the wrong
            // bit.
            uint16_t index = read_bits(variable_index_width(size));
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
                    // A write leaves the value on the stack, so an assignment can stand inside a
                    // larger expression.
                    write_variable(size, index, stack[sp - 1]);
                    break;
                default: {  // indexed write
                    // The index lies above the value, so popping it brings the value to the top
                    // for the store.
                    uint16_t i = pop(at);
                    if (sp == 0) fail(ERROR_UNDERFLOW, at);
                    write_variable(size, uint16_t(index + i), stack[sp - 1]);
                    break;
                }
            }
        } else if (code >= ELEM_CONSTANT) {
            // n is the position of the constant's highest set bit, which is implied and not
            // stored. A clear flag means a bare power of two, and a set flag is followed by the n
            // lower bits. The value 10 is n = 3, flag 1, bits 010. With n = 0 there are no lower
            // bits, so the flag tells 0 from 1.
            uint8_t n = uint8_t(code - ELEM_CONSTANT);
            bool first = read_flag();
            uint16_t v;
            if (n == 0) {
                v = first ? 0 : 1;
            } else if (!first) {
                v = uint16_t(1u << n);
            } else {
                v = uint16_t(1u << n | read_bits(n));
            }
            if (execute) push(v, at);
        } else if (execute) {
            if (code < ELEM_HYP) {
                if (sp == 0) fail(ERROR_UNDERFLOW, at);
                stack[sp - 1] = unary_operator(code, stack[sp - 1]);
            } else {
                if (sp < 2) fail(ERROR_UNDERFLOW, at);
                // The right operand still lies at stack[sp] after the decrement, and the result
                // replaces the left one.
                --sp;
                stack[sp - 1] = binary_operator(code, stack[sp - 1], stack[sp]);
            }
        }
    }

    // element {1 element} 0
    void sequence(bool execute) {
        // A sequence has at least one element, and the closing 0 flag is consumed too, so pos ends
        // at the field that follows. Unlike value_sequence this does not clear the stack, which
        // do_next relies on.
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
        // The target is ordinary elements ending in a write. For an indexed target they push the
        // index above this value, and the write pops it again before storing.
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
        // A changed OUTS bit matters only where the pin is an output; an input pin's latch is
        // invisible outside. The level -1 tells the world that the pin is released.
        uint16_t changed =
            uint16_t((dirs ^ cpu.reported_dirs) | ((outs ^ cpu.reported_outs) & dirs));
        if (changed == 0) return;
        for (int p = 0; p < MODULE_PINS; ++p) {
            if (changed >> p & 1) world.pin_changed(p, (dirs >> p & 1) ? (outs >> p & 1) : -1, t);
        }
        cpu.reported_dirs = dirs;
        // Bits of input pins are stored as 0, the same form that drive keeps, so the two can be
        // mixed freely.
        cpu.reported_outs = uint16_t(outs & dirs);
    }

    // An edge within a statement; RAM is brought to the last level by the caller.
    void drive(int p, int level, uint64_t t) {
        if (p >= MODULE_PINS) return;
        uint16_t bit = uint16_t(1u << p);
        // Compares with what the world was last told and drops edges that change nothing. RAM is
        // left alone, so a handler whose last edge differs from RAM would have finish_statement
        // report the pin again, at the start time of the statement.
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
        // The PC link has no bit in RAM; ignoring it here spares the plain pin handlers a check of
        // their own.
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
        // RAM takes the level first and drive then reports it with the time t, which may be later
        // than `now`. The closing sync_pins then finds no difference to report.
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
        // A time that is not later than `after` would keep the search loops on the spot, so it
        // counts as no change.
        return t > after ? t : MODULE_NEVER;
    }
    // The first time at or after `from` and before `limit` at which the level is `state`
    // having been different just before; MODULE_NEVER when there is none.
    uint64_t edge_into(int p, int state, uint64_t from, uint64_t limit) {
        // A pin already at `state` has to leave it first. With state 1 and a level that is high at
        // the start, low at 150 and high at 180, the result is 180.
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
            // Unlike edge_into, `from` itself counts: a level that already differs there returns
            // `from` at once.
            if (level_at(p, t) != state) return t;
            t = next_change(p, t);
            if (t >= limit) return MODULE_NEVER;
        }
        return MODULE_NEVER;
    }

    // --- Statements -----------------------------------------------------------------------

    void run_statement();
    void finish_statement(uint64_t end_us) {
        // Changes made just in RAM, by an assignment or by HIGH, reach the world here with the
        // time `now`, not the end of the statement.
        sync_pins(now);
        cpu.next_address = next;
        cpu.phase = ModulePhase::Statement;
        // The statement's own time is followed by a fixed overhead, so even a statement of zero
        // duration moves the clock on.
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

// --- Instructions ---------------------------------------------------------------------------

void do_end(Runner& r) {
    // run_statement notices the changed state, passes the last pin changes on and schedules
    // nothing more. STOP uses this handler as well.
    r.cpu.state = RunState::Stopped;
}

// The leading elements have already done the store, and with no next address set the run goes on
// at pos.
void do_assign(Runner&) {}

void do_goto(Runner& r) {
    r.next = r.read_address();
}

// The stack holds the number k of the call, not an address. Field k at the start of the stream
// holds the address to return to, and do_return looks it up there. After five nested calls the
// first four RETURNs work and a fifth fails.
void do_gosub(Runner& r) {
    uint8_t k = uint8_t(r.read_bits(GOSUB_NUMBER_BITS));
    r.next = r.read_address();
    ModuleCpu& c = r.cpu;
    if (c.gosub_count == MODULE_GOSUB_STACK) {  // a fifth drops the oldest
        std::memmove(c.gosub_stack, c.gosub_stack + 1, MODULE_GOSUB_STACK - 1);
        --c.gosub_count;
    }
    c.gosub_stack[c.gosub_count++] = k;
}

void do_return(Runner& r) {
    ModuleCpu& c = r.cpu;
    if (c.gosub_count == 0) r.fail(ERROR_RETURN, c.statement_address);
    uint8_t k = c.gosub_stack[--c.gosub_count];
    // Field 0 of this table is the program's start address, as read by read_start_address.
    r.pos = uint16_t(ADDRESS_FIELD_BITS * k);
    r.next = r.read_address();
}

void do_if(Runner& r) {
    uint16_t c = r.statement_arguments(1)[0];
    // Read whether or not the jump is taken, so that pos ends up behind the field.
    uint16_t target = r.read_address();
    r.next = c != 0 ? target : r.pos;
}

void do_branch(Runner& r) {
    uint16_t i = r.statement_arguments(1)[0];
    uint16_t target = 0;
    bool hit = false;
    uint32_t j = 0;
    // The list is read to its end even after a hit, since the next statement starts behind it. An
    // index beyond the list falls through to that statement.
    do {
        uint16_t a = r.read_address();
        if (j++ == i) {
            target = a;
            hit = true;
        }
    } while (r.read_flag());
    r.next = hit ? target : r.pos;
}

void do_lookup(Runner& r) {
    uint16_t i = r.statement_arguments(1)[0];
    uint16_t value = 0;
    bool hit = false;
    uint32_t j = 0;
    do {
        // Just the chosen entry is evaluated; the others are read past, so stores or errors inside
        // them do not happen. Without a hit the target keeps its value.
        if (j++ == i) {
            value = r.value_sequence();
            hit = true;
        } else {
            r.sequence(false);
        }
    } while (r.read_flag());
    r.store_target_if(hit, value);
    r.next = r.pos;
}

void do_lookdown(Runner& r) {
    uint16_t x = r.statement_arguments(1)[0];
    uint8_t comparison = uint8_t(r.read_bits(COMPARISON_BITS));
    uint16_t index = 0;
    bool hit = false;
    uint16_t j = 0;
    do {
        if (hit) {
            r.sequence(false);
        } else {
            uint16_t v = r.value_sequence();
            // x is the left operand, and the first match wins; later entries are skipped
            // unevaluated. For x = 50 with "greater than" and the list 100, 40, 10, the index is
            // 1.
            if (binary_operator(uint8_t(ELEM_COMPARISON_BASE + comparison), x, v) != 0) {
                index = j;
                hit = true;
            }
        }
        ++j;
    } while (r.read_flag());
    r.store_target_if(hit, index);
    r.next = r.pos;
}

void do_random(Runner& r) {
    uint16_t v = r.statement_arguments(1)[0];
    r.store_target(random_next(v));
    r.next = r.pos;
}

void do_read(Runner& r) {
    uint16_t a = r.statement_arguments(1)[0];
    // The field gives the address of the target's elements. The run then continues behind the
    // target, not behind this field.
    r.pos = r.read_address();
    // The address wraps within the EEPROM, which needs EEPROM_SIZE to be a power of two; do_write
    // does the same.
    r.store_target(r.cpu.eeprom[a & (EEPROM_SIZE - 1)]);
    r.next = r.pos;
}

void do_write(Runner& r) {
    const uint16_t* a = r.statement_arguments(2);
    uint16_t value = a[0], address = a[1];
    r.next = r.read_address();
    // This is the same memory the program is read from. The stream starts at the highest cell and
    // runs down, so a write to a high address changes the program itself. The low byte of the
    // value is what is stored.
    r.cpu.eeprom[address & (EEPROM_SIZE - 1)] = uint8_t(value);
    r.duration = WRITE_US;
}

void do_pause(Runner& r) {
    r.duration = r.statement_arguments(1)[0] * MS;
}

void do_nap(Runner& r) {
    uint16_t p = r.statement_arguments(1)[0];
    r.next = r.read_address();
    // Each step doubles the time, from 18 ms for 0 to 18 x 128 = 2304 ms for 7.
    r.duration = NAP_UNIT_US << (p & 7);
}

void do_sleep(Runner& r) {
    uint16_t s = r.statement_arguments(1)[0];
    r.next = r.read_address();
    r.duration = s * 1000 * MS;
}

void do_input(Runner& r) {
    // This and the handlers down to do_reverse change RAM alone. finish_statement reports the
    // outcome once, so setting OUTS and DIRS in two steps shows no level in between.
    r.set_bit(RAM_DIRS, pin_of(r.statement_arguments(1)[0]), false);
}
void do_output(Runner& r) {
    r.set_bit(RAM_DIRS, pin_of(r.statement_arguments(1)[0]), true);
}
void do_low(Runner& r) {
    int p = pin_of(r.statement_arguments(1)[0]);
    r.set_bit(RAM_OUTS, p, false);
    r.set_bit(RAM_DIRS, p, true);
}
void do_high(Runner& r) {
    int p = pin_of(r.statement_arguments(1)[0]);
    r.set_bit(RAM_OUTS, p, true);
    r.set_bit(RAM_DIRS, p, true);
}
void do_toggle(Runner& r) {
    int p = pin_of(r.statement_arguments(1)[0]);
    // The latch is inverted even if the pin was an input, so the pin comes up as an output at the
    // opposite of its stored level.
    r.set_bit(RAM_OUTS, p, !r.get_bit(RAM_OUTS, p));
    r.set_bit(RAM_DIRS, p, true);
}
void do_reverse(Runner& r) {
    int p = pin_of(r.statement_arguments(1)[0]);
    r.set_bit(RAM_DIRS, p, !r.get_bit(RAM_DIRS, p));
}

// NEXT: end, start; the variable and the step; the variable as a target; the loop address.
void do_next(Runner& r) {
    // The leading elements have pushed end and start; this sequence adds the variable and the step
    // on top of them.
    r.sequence(true);
    const uint16_t* a = r.statement_arguments(4);
    uint16_t end = a[0], start = a[1], var = a[2], step = a[3];
    bool go_on;
    uint16_t updated;
    // The direction follows from end and start; the step is a plain magnitude. The 32-bit sum
    // keeps a loop up to 65535 from wrapping into endless running, and going down, var >= step
    // guards against passing below 0. From 1 to 10 in steps of 4, var 9 becomes 13 and the loop
    // ends.
    if (end >= start) {
        uint32_t sum = uint32_t(var) + step;
        go_on = sum <= 0xFFFF && sum <= end;
        updated = uint16_t(sum);
    } else {
        go_on = var >= step && uint16_t(var - step) >= end;
        updated = uint16_t(var - step);
    }
    // The new value is stored even when the loop ends, so the variable is left past the end value.
    r.store_target(updated);
    uint16_t loop = r.read_address();
    r.next = go_on ? loop : r.pos;
}

void do_pulsout(Runner& r) {
    const uint16_t* a = r.statement_arguments(2);
    uint16_t period = a[0];
    int p = pin_of(a[1]);
    r.duration = period * uint64_t(2);
    r.next = r.pos;
    if (p >= MODULE_PINS) return;
    // The pin first comes out at its latched level, then goes to the opposite and back. RAM is not
    // touched, since the pulse ends where it began. A period of 0 leaves just the change to an
    // output.
    r.make_output(p);
    int level = r.get_bit(RAM_OUTS, p);
    if (period == 0) return;
    r.drive(p, !level, r.now);
    r.drive(p, level, r.now + r.duration);
}

void do_pulsin(Runner& r) {
    const uint16_t* a = r.statement_arguments(2);
    int state = a[0] & 1, p = pin_of(a[1]);
    r.make_input(p);
    uint16_t result = 0;
    // The wait for the edge and the pulse itself have a limit each, and running out of either
    // gives 0. With the edge 100 us after the start and its end at 1600 us, the result is 1500 / 2
    // = 750 and the statement takes 1600 us. The limit keeps a result within 16 bits.
    uint64_t start = r.edge_into(p, state, r.now, r.now + MEASURE_LIMIT_US);
    if (start == MODULE_NEVER) {
        r.duration = MEASURE_LIMIT_US;
    } else {
        uint64_t end = r.change_away(p, state, start, start + MEASURE_LIMIT_US);
        if (end == MODULE_NEVER) {
            r.duration = start - r.now + MEASURE_LIMIT_US;
        } else {
            r.duration = end - r.now;
            result = uint16_t((end - start) / 2);
        }
    }
    r.store_target(result);
    r.next = r.pos;
}

void do_rctime(Runner& r) {
    const uint16_t* a = r.statement_arguments(2);
    int state = a[0] & 1, p = pin_of(a[1]);
    r.make_input(p);
    uint16_t result = 0;
    // Counts from the start of the statement with no wait for an edge. A pin that is not at
    // `state` to begin with gives 0 in no time.
    uint64_t end = r.change_away(p, state, r.now, r.now + MEASURE_LIMIT_US);
    if (end == MODULE_NEVER) {
        r.duration = MEASURE_LIMIT_US;
    } else {
        r.duration = end - r.now;
        result = uint16_t((end - r.now) / 2);
    }
    r.store_target(result);
    r.next = r.pos;
}

void do_count(Runner& r) {
    const uint16_t* a = r.statement_arguments(2);
    uint64_t period = a[0] * MS;
    int p = pin_of(a[1]);
    r.make_input(p);
    uint16_t rising = 0;
    uint64_t limit = r.now + period;
    // The starting level is taken first, so a pin that is high from the outset adds nothing until
    // it has fallen and risen again.
    int level = r.level_at(p, r.now);
    uint64_t t = r.now;
    for (int i = 0; i < LEVEL_CHANGES_LIMIT; ++i) {
        t = r.next_change(p, t);
        if (t >= limit) break;
        int now_level = r.level_at(p, t);
        if (now_level == 1 && level == 0) ++rising;
        level = now_level;
    }
    r.duration = period;
    r.store_target(rising);
    r.next = r.pos;
}

// A tone from `start` for `length`: the pin driven 1 while it sounds, then low.
void sound(Runner& r, int p, uint64_t start, uint64_t length) {
    if (p >= MODULE_PINS) return;
    // The high level goes to the world alone; the closing low is put in RAM as well, so that RAM
    // and world agree afterwards. A length of 0 just makes the pin a low output.
    if (length > 0) r.drive(p, 1, start);
    r.set_output_level(p, 0, start + length);
}

void do_freqout(Runner& r, uint8_t frequencies) {
    // The frequencies must be on the stack but affect neither the pin nor the duration.
    const uint16_t* a = r.statement_arguments(uint8_t(2 + frequencies));
    int p = pin_of(a[0]);
    r.duration = a[1] * MS;
    sound(r, p, r.now, r.duration);
    r.next = r.pos;
}
void do_freqout1(Runner& r) {
    do_freqout(r, 1);
}
void do_freqout2(Runner& r) {
    do_freqout(r, 2);
}

void do_dtmfout(Runner& r) {
    const uint16_t* a = r.statement_arguments(3);
    int p = pin_of(a[0]);
    // Copied before the loop, because value_sequence overwrites the stack that `a` points into.
    // With 200 ms on and 50 ms off, three tones take 750 ms.
    uint64_t off = a[1] * MS, on = a[2] * MS;
    uint64_t t = r.now;
    do {
        r.value_sequence();  // the tone: its sound is not modelled
        sound(r, p, t, on);
        t += on + off;
    } while (r.read_flag());
    r.duration = t - r.now;
    r.next = r.pos;
}

void do_xout(Runner& r) {
    const uint16_t* a = r.statement_arguments(2);
    int mpin = pin_of(a[0]), zpin = pin_of(a[1]);
    r.set_output_level(mpin, 0, r.now);
    r.set_output_level(zpin, 0, r.now);
    uint64_t t = 0;
    do {
        uint16_t at = r.pos;
        r.sp = 0;
        r.sequence(true);
        // The stream holds the cycle count with its bits inverted: FFFDh stands for 2 cycles,
        // which take 366 ms. The house code itself is not modelled.
        uint16_t cycles = uint16_t(~r.arguments(2, at)[1]);
        t += cycles * XOUT_CYCLE_US;
    } while (r.read_flag());
    r.duration = t;
    r.next = r.pos;
}

void do_pwm(Runner& r) {
    const uint16_t* a = r.statement_arguments(3);
    uint16_t duty = a[0] > 255 ? 255 : a[0];
    uint16_t cycles = a[1];
    int p = pin_of(a[2]);
    r.duration = cycles * PWM_CYCLE_US;
    r.next = r.pos;
    if (p >= MODULE_PINS) return;
    // The high part of each 1 ms cycle in whole microseconds: a duty of 128 gives 128000 / 255 =
    // 501. The tests in the loop leave out the high edge at duty 0 and the low edge at duty 255,
    // so those hold one steady level.
    uint64_t high = duty * PWM_CYCLE_US / 255;
    for (uint64_t c = 0; c < cycles; ++c) {
        uint64_t t = r.now + c * PWM_CYCLE_US;
        if (high > 0) r.drive(p, 1, t);
        if (high < PWM_CYCLE_US) r.drive(p, 0, t + high);
    }
    r.set_bit(RAM_DIRS, p, false);  // PWM leaves the pin an input
    // The release is reported at the end of the last cycle. Without it the closing sync_pins would
    // find DIRS changed and report the release at the start of the statement.
    r.drive(p, -1, r.now + r.duration);
}

// One clock pulse of 14 us on the clock pin, inverted and back, starting at t.
void clock_pulse(Runner& r, int cpin, uint64_t t) {
    // The idle level is the pin's own latch, so the program picks the polarity by setting OUTS
    // beforehand.
    int idle = r.get_bit(RAM_OUTS, cpin);
    r.drive(cpin, !idle, t);
    r.drive(cpin, idle, t + SHIFT_PULSE_US);
}

void do_shiftout(Runner& r) {
    const uint16_t* a = r.statement_arguments(3);
    bool msb_first = a[0] & 1;
    int dpin = pin_of(a[1]), cpin = pin_of(a[2]);
    r.make_output(dpin);
    r.make_output(cpin);
    uint64_t t = r.now;
    do {
        uint16_t at = r.pos;
        r.sp = 0;
        r.sequence(true);
        const uint16_t* item = r.arguments(2, at);
        // An item gives the bit count and then the value; the count is capped at the width of the
        // value.
        unsigned bits = item[0] > 16 ? 16 : item[0];
        uint16_t value = item[1];
        for (unsigned i = 0; i < bits; ++i) {
            unsigned b = msb_first ? bits - 1 - i : i;
            int level = value >> b & 1;
            // Data is set 14 us before the clock pulse and stays put until the pulse is over, so a
            // bit takes 28 us and a byte 224 us.
            r.set_output_level(dpin, level, t);
            clock_pulse(r, cpin, t + SHIFT_PULSE_US);
            t += 2 * SHIFT_PULSE_US;
        }
    } while (r.read_flag());
    r.duration = t - r.now;
    r.next = r.pos;
}

void do_shiftin(Runner& r) {
    const uint16_t* a = r.statement_arguments(3);
    uint16_t mode = a[0];
    bool lsb_first = mode & 1, sample_after = mode & 2;
    int dpin = pin_of(a[1]), cpin = pin_of(a[2]);
    r.make_input(dpin);
    r.make_output(cpin);
    uint64_t t = r.now;
    do {
        uint16_t at = r.pos;
        r.sp = 0;
        r.sequence(true);
        unsigned bits = r.arguments(2, at)[0];
        if (bits > 16) bits = 16;
        uint16_t value = 0;
        for (unsigned i = 0; i < bits; ++i) {
            // Mode bit 1 selects sampling at the end of the clock pulse, 28 us into the bit,
            // instead of 14 us before it.
            uint64_t sample = sample_after ? t + 2 * SHIFT_PULSE_US : t;
            int level = r.level_at(dpin, sample);
            clock_pulse(r, cpin, t + SHIFT_PULSE_US);
            // Levels 1, 1, 0 in order of arrival give 3 with the lowest bit first and 6 with the
            // highest bit first. With fewer than 16 bits the result sits at the low end.
            if (lsb_first) {
                value = uint16_t(value | level << i);
            } else {
                value = uint16_t(value << 1 | level);
            }
            t += 2 * SHIFT_PULSE_US;
        }
        r.store_target(value);
    } while (r.read_flag());
    r.duration = t - r.now;
    r.next = r.pos;
}

// BUTTON: downstate, delay, rate, targetstate, workspace, pin; the workspace; the label.
void do_button(Runner& r) {
    const uint16_t* a = r.statement_arguments(6);
    uint16_t downstate = a[0], delay = a[1], rate = a[2], targetstate = a[3];
    uint16_t workspace = a[4];
    int p = pin_of(a[5]);
    r.make_input(p);
    bool pressed = r.level_at(p, r.now) == (downstate & 1);
    bool event = false;
    // The workspace carries the state between calls: 0 means released, 255 means held with no
    // repeat, and another value counts down to the next repeat. With delay 3 and rate 1 a held
    // button fires on call 1, again on call 4, and then on each call after that.
    if (!pressed) {
        workspace = 0;
    } else if (workspace == 0) {
        event = true;
        workspace = delay;
    } else if (workspace != 255) {
        workspace = uint16_t(workspace - 1);
        if (workspace == 0) {
            event = true;
            workspace = rate;
        }
    }
    r.store_target(workspace);
    uint16_t label = r.read_address();
    // A targetstate of 0 turns the test round: the jump is then taken when there was no event.
    r.next = event == (targetstate != 0) ? label : r.pos;
}

// --- Output items ---------------------------------------------------------------------------

// f, x: x as a number in the formatter's base.
void format_number(ModuleTransfer& t, uint16_t f, uint16_t x, unsigned base) {
    bool negative = (f & FORMATTER_SIGNED) && (x & 0x8000);
    // Negating 8000h gives 8000h, which read as unsigned is 32768, so the text is "-32768".
    uint16_t magnitude = negative ? uint16_t(-x) : x;
    uint8_t n = formatter_digits(f);
    uint8_t digits[16];
    for (int i = 15; i >= 0; --i) {
        digits[i] = uint8_t(magnitude % base);
        magnitude = uint16_t(magnitude / base);
    }
    int first = 16 - n;
    // A fixed digit count pads with zeros or cuts off the upper digits: 7 in three digits is "007"
    // and 1234 in two is "34". Otherwise leading zeros are dropped, but the last digit stays, so 0
    // prints as "0".
    if (!(f & FORMATTER_DIGIT_COUNT)) {
        while (first < 15 && digits[first] == 0)
            ++first;
    }
    t.text_length = 0;
    // The sign comes before the indicator, as in "-$1F", the same order that feed_input accepts.
    if (negative) t.text[t.text_length++] = '-';
    if ((f & FORMATTER_INDICATED) && indicator_of(base))
        t.text[t.text_length++] = indicator_of(base);
    for (int i = first; i < 16; ++i)
        t.text[t.text_length++] = uint8_t("0123456789ABCDEF"[digits[i]]);
}

// Tells the item's shape by the number of values left on the stack and by the marker among them.
// Whatever the shape, t.number ends up as the count of bytes, which is what continue_output works
// through.
void Runner::start_output_item() {
    ModuleTransfer& t = cpu.transfer;
    uint16_t at = pos;
    sp = 0;
    sequence(true);
    t.done = 0;
    t.kind = OUT_TEXT;
    t.text_length = 0;
    if (sp == 1) {
        t.text[t.text_length++] = uint8_t(stack[0]);
    } else if (sp == 2 && (stack[0] & FORMATTER_NUMBER)) {
        unsigned base = formatter_base(stack[0]);
        if (base == 0) fail(ERROR_ITEM, at);
        format_number(t, stack[0], stack[1], base);
    } else if (sp == 2 && (stack[0] & 0xFF00) == ITEM_STRING) {
        uint16_t i = stack[0] & (RAM_BYTES - 1);
        // The string is copied now, up to a zero byte or 32 bytes. An OUT_RAM item by contrast
        // reads its bytes from RAM as they are sent.
        for (uint16_t k = 0; k < STRING_LIMIT; ++k) {
            uint8_t b = read_ram_byte(uint16_t(i + k));
            if (b == 0) break;
            t.text[t.text_length++] = b;
        }
    } else if (sp == 2 && stack[0] < 0x100) {
        t.kind = OUT_RAM;
        t.values[0] = stack[0];
        t.number = stack[1];
    } else if (sp == 3 && stack[1] == ITEM_REPEAT) {
        t.kind = OUT_REPEAT;
        t.values[0] = stack[0];
        t.number = stack[2];
    } else {
        fail(ERROR_ITEM, at);
    }
    if (t.kind == OUT_TEXT) t.number = t.text_length;
    sp = 0;
}

void Runner::send_byte(uint8_t b, uint64_t t) {
    ModuleTransfer& tr = cpu.transfer;
    world.byte_sent(tr.pin, b, t);
    if (tr.pin < MODULE_PINS) {
        int inverted = tr.inverted ? 1 : 0;
        // The data goes out lowest bit first. For 41h the frame is 282h, and the levels are 0,
        // then 1 0 0 0 0 0 1 0, then 1. The stop bit equals the idle level that do_serout put in
        // RAM, so no further change is reported.
        uint16_t frame = uint16_t(0x200 | b << 1);  // start 0, 8 data bits, stop 1
        for (int k = 0; k < 10; ++k)
            drive(tr.pin, (frame >> k & 1) ^ inverted, t + k * tr.bit_us);
    }
    tr.last_end_us = t + 10 * tr.bit_us;
    // Pacing runs from the end of the stop bit. It delays the next byte but not the end of the
    // statement, which uses last_end_us.
    tr.next_byte_us = tr.last_end_us + tr.pace_us;
}

// Sends the bytes that start before until_us; false when it has to wait for the next one.
bool Runner::continue_output(uint64_t until_us) {
    ModuleTransfer& t = cpu.transfer;
    // This may be a new Runner since the item was decoded, so the place in the stream comes from
    // the transfer.
    pos = t.item_address;
    for (;;) {
        while (t.done < t.number) {
            // Progress stays in the transfer, and a later call goes on with the same byte. A byte
            // that starts before until_us is sent whole, even if its last edges fall later.
            if (t.next_byte_us >= until_us) {
                cpu.resume_us = t.next_byte_us;
                return false;
            }
            uint8_t b = t.kind == OUT_TEXT  ? t.text[t.done]
                        : t.kind == OUT_RAM ? read_ram_byte(uint16_t(t.values[0] + t.done))
                                            : uint8_t(t.values[0]);
            ++t.done;
            send_byte(b, t.next_byte_us);
        }
        if (!read_flag()) break;
        start_output_item();
        // The saved place is behind the item's elements, at the flag that tells whether another
        // item follows.
        t.item_address = pos;
    }
    next = pos;
    finish_statement(t.last_end_us);
    return true;
}

void do_serout(Runner& r, bool flow) {
    uint16_t at = r.cpu.statement_address;
    uint8_t fixed = flow ? 3 : 2;
    if (r.sp < fixed) r.fail(ERROR_UNDERFLOW, at);
    // The operands are taken from the top of the stack, because the optional pace lies below them.
    const uint16_t* top = &r.stack[r.sp - fixed];  // baud mode, pin {, flow pin}
    ModuleTransfer& t = r.cpu.transfer;
    t.pin = uint8_t(pin_of(top[1]));
    t.bit_us = (top[0] & BAUD_BIT_MASK) + BAUD_BIT_EXTRA_US;
    t.pace_us = !flow && r.sp > fixed ? top[-1] * MS : 0;
    t.inverted = top[0] & BAUD_INVERTED;
    r.sp = 0;
    // The line goes to its idle level before the first start bit, so that the start bit shows as
    // an edge.
    if (t.pin < MODULE_PINS) r.set_output_level(t.pin, t.inverted ? 0 : 1, r.now);
    t.next_byte_us = r.now;
    t.last_end_us = r.now;
    r.start_output_item();
    t.item_address = r.pos;
    // Changing the phase hands the statement to continue_output, which also finishes it. resume_us
    // stays at `now`, so the sending begins in the same run_module call.
    r.cpu.phase = ModulePhase::Output;
    r.cpu.resume_us = r.now;
}
void do_serout_plain(Runner& r) {
    do_serout(r, false);
}
void do_serout_flow(Runner& r) {
    do_serout(r, true);
}

// --- Input items ----------------------------------------------------------------------------

void Runner::start_input_item() {
    ModuleTransfer& t = cpu.transfer;
    uint16_t at = pos;
    t.done = 0;
    t.number = 0;
    t.pattern_length = 0;
    if (!read_flag()) {
        t.kind = IN_BYTE;
        // The target's elements lie ahead and cannot run before the byte is here. feed_input comes
        // back to this address, and running the target then moves pos to the next flag.
        t.target_address = pos;
        return;
    }
    sp = 0;
    sequence(true);
    const uint16_t* s = stack;
    uint8_t n = sp;
    sp = 0;
    // The match values are followed by the marker and their count, which must equal the number of
    // values below the marker. Waiting for "AB" leaves B, A, marker, 2, and the copy turns the
    // order round.
    if (n >= 3 && s[n - 2] == ITEM_WAIT && s[n - 1] == n - 2) {
        t.kind = IN_MATCH;  // the values lie last first
        t.pattern_length = uint8_t(n - 2);
        for (uint8_t j = 0; j < t.pattern_length; ++j)
            t.text[j] = uint8_t(s[n - 3 - j]);
    } else if (n == 3 && (s[1] & 0xFFE0) == ITEM_STRING) {
        t.kind = IN_STRING;
        t.has_terminator = true;
        t.values[0] = s[0] & 0xFF;
        t.values[1] = s[1] & (RAM_BYTES - 1);
        t.number = s[2];
    } else if (n == 2 && (s[0] & FORMATTER_NUMBER)) {
        if (s[1] != 0 || formatter_base(s[0]) == 0) fail(ERROR_ITEM, at);
        t.kind = IN_NUMBER;
        t.values[0] = s[0];
        t.values[1] = 0;  // digits so far
        t.number = 0;
        t.number_phase = NUMBER_SEEK;
        t.negative = false;
        t.target_address = pos;
    } else if (n == 2 && s[0] == ITEM_REPEAT) {
        t.kind = IN_SKIP;
        t.number = s[1];
    } else if (n == 2 &&
               ((s[0] & 0xFFE0) == ITEM_WAITSTR || (s[0] & 0xFFE0) == ITEM_WAITSTR_LENGTH)) {
        t.kind = IN_MATCH;
        uint16_t i = s[0] & (RAM_BYTES - 1);
        // The pattern is copied from RAM as the item starts and ends at a zero byte, the given
        // length or 32 bytes. An empty pattern needs no input and the item is over at once.
        uint16_t limit = s[1] < STRING_LIMIT ? s[1] : STRING_LIMIT;
        while (t.pattern_length < limit) {
            uint8_t b = read_ram_byte(uint16_t(i + t.pattern_length));
            if (b == 0) break;
            t.text[t.pattern_length++] = b;
        }
    } else if (n == 2 && s[0] < 0x100) {
        t.kind = IN_STRING;
        t.has_terminator = false;
        t.values[1] = s[0] & (RAM_BYTES - 1);
        t.number = s[1];
    } else {
        fail(ERROR_ITEM, at);
    }
}

bool Runner::item_needs_byte() const {
    const ModuleTransfer& t = cpu.transfer;
    switch (t.kind) {
        case IN_STRING:
        case IN_SKIP:
            return t.done < t.number;
        case IN_MATCH:
            return t.pattern_length > 0;  // 0 once matched
        default:
            return t.done == 0;
    }
}

void Runner::finish_number() {
    ModuleTransfer& t = cpu.transfer;
    // Running the target also takes pos past it, to the flag that continue_input reads next.
    pos = t.target_address;
    store_target(t.negative ? uint16_t(-t.number) : t.number);
    t.done = 1;
}

void Runner::feed_input(uint8_t b) {
    ModuleTransfer& t = cpu.transfer;
    switch (t.kind) {
        case IN_BYTE:
            pos = t.target_address;
            store_target(b);
            t.done = 1;
            return;
        case IN_STRING:
            if (t.has_terminator && b == t.values[0]) {
                // Lowering the wanted count to what has been stored makes item_needs_byte report
                // the item as done.
                t.number = t.done;  // ends early; the terminator is not stored
                return;
            }
            write_ram_byte(uint16_t(t.values[1] + t.done), b);
            ++t.done;
            return;
        case IN_SKIP:
            ++t.done;
            return;
        case IN_MATCH: {
            uint8_t m = t.pattern_length;
            // Keeps the last m bytes as a sliding window, so an overlapping start is not missed:
            // the pattern AAB is found in AAAB. t.done counts up to m, which keeps leftovers in
            // the history from matching. m is at least 1 here, as item_needs_byte asks for no byte
            // otherwise.
            std::memmove(t.history, t.history + 1, m - 1);
            t.history[m - 1] = b;
            if (t.done < m) ++t.done;
            if (t.done == m && std::memcmp(t.history, t.text, m) == 0) t.pattern_length = 0;
            return;
        }
        default:
            break;
    }
    // A number: skip to the first digit (or "-", or the indicator), read digits up to a byte
    // that is not one.
    uint16_t f = t.values[0];
    unsigned base = formatter_base(f);
    bool indicated = (f & FORMATTER_INDICATED) && indicator_of(base);
    int d = digit_value(b, base);
    // A `continue` looks at the same byte again in a new phase, while a `return` uses it up. The
    // seek and digit phases return on every path, so the loop ends.
    for (;;) {
        switch (t.number_phase) {
            case NUMBER_SEEK:
                if ((f & FORMATTER_SIGNED) && b == '-') {
                    t.negative = true;
                    t.number_phase = NUMBER_AFTER_SIGN;
                } else if (indicated && b == indicator_of(base)) {
                    t.number_phase = NUMBER_DIGITS;
                } else if (!indicated && d >= 0) {
                    t.number = uint16_t(d);
                    t.values[1] = 1;
                    t.number_phase = NUMBER_DIGITS;
                    if ((f & FORMATTER_DIGIT_COUNT) && formatter_digits(f) == 1) finish_number();
                }
                return;
            case NUMBER_AFTER_SIGN:
                if (indicated ? b == indicator_of(base) : d >= 0) {
                    t.number_phase = NUMBER_DIGITS;
                    if (indicated) return;
                    continue;  // the digit counts
                }
                // In "--5" the second minus is no digit, so the seek starts over with it and takes
                // it as the sign; the result is -5.
                t.negative = false;  // not a number after all: seek again with this byte
                t.number_phase = NUMBER_SEEK;
                continue;
            default:
                if (d < 0) {
                    // The byte that ends the number is used up and not passed to the next item. An
                    // indicator with no digit behind it stores 0.
                    finish_number();
                    return;
                }
                // Numbers too large wrap at 16 bits: 70000 is stored as 4464.
                t.number = uint16_t(t.number * base + unsigned(d));
                ++t.values[1];
                if ((f & FORMATTER_DIGIT_COUNT) && t.values[1] >= formatter_digits(f))
                    finish_number();
                return;
        }
    }
}

// Takes the bytes waiting on the PC link; false when it has to wait.
bool Runner::continue_input(uint64_t until_us) {
    ModuleTransfer& t = cpu.transfer;
    pos = t.item_address;
    for (;;) {
        while (item_needs_byte()) {
            // The timeout applies to the wait for one byte; wait_start_us moves on with each byte
            // taken.
            uint64_t deadline =
                t.timeout_us == MODULE_NEVER ? MODULE_NEVER : t.wait_start_us + t.timeout_us;
            // Only the PC link has a queue, so a wait on another pin ends by timeout or not at
            // all.
            bool waiting = t.pin == MODULE_PC_PIN && cpu.input_count > 0;
            uint64_t arrival = waiting ? cpu.input_arrival[cpu.input_head] : MODULE_NEVER;
            // A byte that was queued before the wait began counts as arriving at its start.
            if (arrival < t.wait_start_us) arrival = t.wait_start_us;
            // A byte that arrives exactly at the deadline is still taken.
            if (arrival > deadline) {
                if (deadline >= until_us) {
                    t.item_address = pos;
                    cpu.resume_us = deadline;
                    return false;
                }
                // The rest of the item list is left unread, since the run goes on at the label.
                next = t.timeout_label;  // the timeout ran out before a byte came
                finish_statement(deadline);
                return true;
            }
            if (arrival >= until_us) {
                t.item_address = pos;
                cpu.resume_us = arrival == MODULE_NEVER ? MODULE_NEVER : arrival;
                return false;
            }
            uint8_t b = cpu.input_queue[cpu.input_head];
            cpu.input_head = uint16_t((cpu.input_head + 1) % MODULE_INPUT_QUEUE);
            --cpu.input_count;
            t.wait_start_us = arrival;
            cpu.clock_us = arrival;
            feed_input(b);
        }
        if (!read_flag()) break;
        start_input_item();
    }
    next = pos;
    finish_statement(t.wait_start_us);
    return true;
}

void do_serin(Runner& r, bool flow) {
    uint16_t at = r.cpu.statement_address;
    uint8_t fixed = flow ? 3 : 2;
    if (r.sp < fixed + 1) r.fail(ERROR_UNDERFLOW, at);
    ModuleTransfer& t = r.cpu.transfer;
    const uint16_t* top = &r.stack[r.sp - fixed];  // baud mode, pin {, flow pin}
    t.pin = uint8_t(pin_of(top[1]));
    uint8_t extras = uint8_t(r.sp - fixed);
    t.timeout_us = MODULE_NEVER;
    if (extras >= 2) {
        // The label and the timeout lie directly below the baud mode. If the label's flag bit is
        // missing, or there is just one extra value, the wait has no limit.
        uint16_t label = r.stack[extras - 2], timeout = r.stack[extras - 1];
        if (label & LABEL_VALUE_FLAG) {
            t.timeout_us = timeout * MS;
            t.timeout_label = address_from_field(label & (LABEL_VALUE_FLAG - 1));
        }
    }
    r.sp = 0;
    if (t.pin < MODULE_PINS) r.make_input(t.pin);
    t.wait_start_us = r.now;
    r.start_input_item();
    t.item_address = r.pos;
    r.cpu.phase = ModulePhase::Input;
    r.cpu.resume_us = r.now;
}
void do_serin_plain(Runner& r) {
    do_serin(r, false);
}
void do_serin_flow(Runner& r) {
    do_serin(r, true);
}

// --- The token table ------------------------------------------------------------------------

struct TokenRow {
    // The value of the token without its leading 0 bit, used as an index into TOKEN_HANDLERS.
    uint8_t token;
    TokenHandler handler;
};

// The order of the rows does not matter. A token without a row keeps a null handler, and
// run_statement then fails with ERROR_TOKEN.
constexpr TokenRow TOKEN_ROWS[] = {
    {TOK_END, do_end},
    {TOK_SLEEP, do_sleep},
    {TOK_NAP, do_nap},
    {TOK_STOP, do_end},
    {TOK_OUTPUT, do_output},
    {TOK_HIGH, do_high},
    {TOK_TOGGLE, do_toggle},
    {TOK_LOW, do_low},
    {TOK_REVERSE, do_reverse},
    {TOK_GOTO, do_goto},
    {TOK_GOSUB, do_gosub},
    {TOK_RETURN, do_return},
    {TOK_INPUT, do_input},
    {TOK_IF, do_if},
    {TOK_NEXT, do_next},
    {TOK_BRANCH, do_branch},
    {TOK_LOOKUP, do_lookup},
    {TOK_LOOKDOWN, do_lookdown},
    {TOK_RANDOM, do_random},
    {TOK_READ, do_read},
    {TOK_WRITE, do_write},
    {TOK_PAUSE, do_pause},
    {TOK_FREQOUT1, do_freqout1},
    {TOK_FREQOUT2, do_freqout2},
    {TOK_DTMFOUT, do_dtmfout},
    {TOK_XOUT, do_xout},
    {TOK_ASSIGN, do_assign},
    {TOK_SEROUT, do_serout_plain},
    {TOK_SEROUT_FLOW, do_serout_flow},
    {TOK_SERIN, do_serin_plain},
    {TOK_SERIN_FLOW, do_serin_flow},
    {TOK_PULSOUT, do_pulsout},
    {TOK_PULSIN, do_pulsin},
    {TOK_COUNT, do_count},
    {TOK_SHIFTIN, do_shiftin},
    {TOK_SHIFTOUT, do_shiftout},
    {TOK_RCTIME, do_rctime},
    {TOK_BUTTON, do_button},
    {TOK_PWM, do_pwm},
};

// The token's first bit is the 0 that ends the leading elements, so one bit fewer is left for the
// index.
constexpr int TOKEN_COUNT = 1 << (TOKEN_BITS - 1);

// Evaluated at compile time, so a token beyond the table stops the build.
constexpr std::array<TokenHandler, TOKEN_COUNT> token_handlers() {
    std::array<TokenHandler, TOKEN_COUNT> table{};
    for (const TokenRow& row : TOKEN_ROWS)
        table[row.token] = row.handler;
    return table;
}

constexpr std::array<TokenHandler, TOKEN_COUNT> TOKEN_HANDLERS = token_handlers();

// {1 element} 0token trailing-fields
void Runner::run_statement() {
    pos = cpu.next_address;
    cpu.statement_address = pos;
    now = cpu.resume_us;
    cpu.clock_us = now;
    ++cpu.statements_run;
    world.statement_started(pos, now);
    sp = 0;
    duration = 0;
    while (read_flag())
        element(true);
    // The loop above has already consumed the token's leading 0, so the token starts one bit back.
    uint16_t at = uint16_t(pos - 1);
    uint8_t token = uint8_t(read_bits(TOKEN_BITS - 1));
    TokenHandler handler = TOKEN_HANDLERS[token & (TOKEN_COUNT - 1)];
    if (handler == nullptr) fail(ERROR_TOKEN, at);
    // A handler that leaves this marker in place, such as do_pause, goes on at pos.
    next = NO_ADDRESS;
    handler(*this);
    if (cpu.state != RunState::Running) {
        sync_pins(now);
        cpu.resume_us = MODULE_NEVER;
        return;
    }
    // A serial statement has just begun; continue_output or continue_input finishes it later.
    if (cpu.phase != ModulePhase::Statement) return;
    if (next == NO_ADDRESS) next = pos;
    finish_statement(now + duration);
}

uint16_t read_start_address(const ModuleCpu& cpu) {
    // The first two stream bytes are the last two cells, and the field is their upper
    // ADDRESS_FIELD_BITS bits.
    uint16_t field = uint16_t(cpu.eeprom[EEPROM_SIZE - 1] << 8 | cpu.eeprom[EEPROM_SIZE - 2]) >>
                     (16 - ADDRESS_FIELD_BITS);
    return address_from_field(field);
}

void clear_run(ModuleCpu& cpu) {
    // This clears DIRS, so the pins become inputs, but the reported_ fields keep what the world
    // was told. The next run_module call can thus release the pins that were driven.
    std::memset(cpu.ram, 0, sizeof cpu.ram);
    cpu.gosub_count = 0;
    cpu.input_head = 0;
    cpu.input_count = 0;
    cpu.phase = ModulePhase::Statement;
    cpu.resume_us = MODULE_NEVER;
    cpu.error = nullptr;
    cpu.error_address = 0;
    cpu.error_text[0] = 0;
}

}  // namespace

bool module_holds_program(const ModuleCpu& cpu) {
    uint16_t start = read_start_address(cpu);
    // The program follows a table of whole address fields that begins with the start address
    // itself, so a valid start is a non-zero multiple of the field width.
    return start != 0 && start % ADDRESS_FIELD_BITS == 0;
}

void start_program(ModuleCpu& cpu, uint64_t at_us) {
    clear_run(cpu);
    cpu.clock_us = at_us;
    cpu.resume_us = at_us;
    cpu.next_address = read_start_address(cpu);
    cpu.state = RunState::Running;
}

void power_up(ModuleCpu& cpu, uint64_t at_us) {
    clear_run(cpu);
    cpu.clock_us = at_us;
    cpu.state = RunState::Stopped;
    // After power-up nothing is driven, so the reported state is cleared with RAM and no release
    // is sent to the world.
    cpu.reported_dirs = 0;
    cpu.reported_outs = 0;
    if (module_holds_program(cpu)) start_program(cpu, at_us);
}

void reset_module(ModuleCpu& cpu) {
    // The program does not restart by itself; that takes start_program.
    clear_run(cpu);
    cpu.state = RunState::Stopped;
}

void receive_from_pc(ModuleCpu& cpu, uint8_t byte, uint64_t at_us) {
    if (cpu.input_count >= MODULE_INPUT_QUEUE) return;  // more than 256 waiting are dropped
    // The queue is a ring that begins at input_head. The arrival time is stored beside the byte,
    // so bytes can be queued ahead of the simulated clock.
    int slot = (cpu.input_head + cpu.input_count) % MODULE_INPUT_QUEUE;
    cpu.input_queue[slot] = byte;
    cpu.input_arrival[slot] = at_us;
    ++cpu.input_count;
}

uint64_t run_module(ModuleCpu& cpu, ModuleWorld& world, uint64_t until_us,
                    uint64_t max_statements) {
    Runner r{cpu, world};
    r.now = cpu.clock_us;
    r.sync_pins(cpu.clock_us);  // a reset makes every pin an input
    uint64_t statements = 0;
    try {
        while (cpu.state == RunState::Running) {
            switch (cpu.phase) {
                case ModulePhase::Statement:
                    // The limit applies to the start of a statement: one that begins in time runs
                    // in full, and its end may lie beyond until_us. The returned time is when the
                    // module next has something to do.
                    if (cpu.resume_us >= until_us || statements >= max_statements)
                        return cpu.resume_us;
                    ++statements;
                    r.run_statement();
                    break;
                case ModulePhase::Output:
                    if (cpu.resume_us >= until_us) return cpu.resume_us;
                    if (!r.continue_output(until_us)) return cpu.resume_us;
                    break;
                case ModulePhase::Input:
                    // resume_us is not tested here, because receive_from_pc does not change it. A
                    // module waiting without a timeout notices a new byte because continue_input
                    // looks at the queue on each call.
                    if (!r.continue_input(until_us)) return cpu.resume_us;
                    break;
            }
        }
    } catch (const RunFailure&) {
    }
    // Reached when the program has ended, has failed or was not running, so there is no time to
    // call again.
    return MODULE_NEVER;
}

const char* run_error(const ModuleCpu& cpu) {
    return cpu.state == RunState::Failed ? cpu.error : nullptr;
}

uint16_t run_error_address(const ModuleCpu& cpu) {
    return cpu.error_address;
}

const char* run_error_text(const ModuleCpu& cpu) {
    return cpu.state == RunState::Failed ? cpu.error_text : nullptr;
}

}  // namespace vpc
