/*
 * Computes the operators of the evaluation stack and steps the random generator, all as functions
 * of their arguments with 16-bit results. The runner passes codes below ELEM_HYP to unary_operator
 * and the other operator codes to binary_operator, which switch on the code and use the helpers
 * above them for roots, digits and bit reversal. Signed results travel as two's complement in
 * uint16_t. The only state is the sine table, built on first use and constant afterwards.
 */
#include "module/module_operators.h"

#include <array>
#include <cmath>

#include "module/stream_encoding.h"

namespace vpc {

namespace {

constexpr uint16_t RANDOM_SEED = 0xACE1;
constexpr uint16_t RANDOM_TAPS = 0xB400;

// 127 x sin of binary radians, rounded half away from zero.
const std::array<int16_t, 256>& sine_table() {
    static const std::array<int16_t, 256> table = [] {
        std::array<int16_t, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[size_t(b)] = int16_t(std::lround(127.0 * std::sin(b * M_PI / 128.0)));
        return t;
    }();
    return table;
}

// Floor of the root: the loops correct a floating-point estimate that is off by one either way.
// The callers pass at most 65535, so the squares stay well within 32 bits.
uint16_t square_root(uint32_t x) {
    uint32_t r = uint32_t(std::sqrt(double(x)));
    while (r * r > x)
        --r;
    while ((r + 1) * (r + 1) <= x)
        ++r;
    return uint16_t(r);
}

int signed_byte(uint16_t v) {
    return int8_t(uint8_t(v));
}

// Mirrors the lowest y bits of x and clears the rest: x = 110b with y = 3 gives 011b. For y above
// 16, source positions beyond bit 15 read as 0.
uint16_t reverse_bits(uint16_t x, uint16_t y) {
    uint16_t result = 0;
    for (uint32_t i = 0; i < 16 && i < y; ++i) {
        uint32_t source = uint32_t(y) - 1 - i;
        if (source < 16 && (x >> source & 1)) result = uint16_t(result | 1u << i);
    }
    return result;
}

// Digit 0 is the ones place, so x = 1234 with y = 2 gives 2. A 16-bit value has at most five
// digits, hence 0 for y above 4.
uint16_t decimal_digit(uint16_t x, uint16_t y) {
    if (y > 4) return 0;
    for (uint16_t i = 0; i < y; ++i)
        x = uint16_t(x / 10);
    return uint16_t(x % 10);
}

}  // namespace

uint16_t unary_operator(uint8_t code, uint16_t x) {
    switch (code) {
        case ELEM_SQR:
            return square_root(x);
        case ELEM_ABS:
            // 8000h has no positive counterpart in 16 bits and comes back unchanged.
            return (x & 0x8000) ? uint16_t(-x) : x;
        case ELEM_NOT:
            return uint16_t(~x);
        case ELEM_NEG:
            return uint16_t(-x);
        case ELEM_DCD:
            return uint16_t(1u << (x & 15));
        // Position of the highest set bit plus one: 8 gives 4, and 0 gives 0.
        case ELEM_NCD: {
            uint16_t n = 0;
            for (uint16_t rest = x; rest != 0; rest >>= 1)
                ++n;
            return n;
        }
        case ELEM_COS:
            return uint16_t(sine_table()[(x + 64) & 255]);
        default:  // ELEM_SIN
            return uint16_t(sine_table()[x & 255]);
    }
}

uint16_t binary_operator(uint8_t code, uint16_t x, uint16_t y) {
    switch (code) {
        case ELEM_HYP: {
            int a = signed_byte(x), b = signed_byte(y);
            uint32_t s = uint32_t(a * a + b * b);
            uint16_t r = square_root(s);
            // (r + 1/2) squared is r * r + r + 1/4, so an integer s rounds up just when it exceeds
            // r * r + r. For (2, 2), s = 8 and r = 2; 8 > 6 gives 3.
            return s > uint32_t(r) * r + r ? uint16_t(r + 1) : r;  // half up
        }
        case ELEM_ATN: {
            int a = signed_byte(x), b = signed_byte(y);
            if (a == 0 && b == 0) return 0;
            double brads = std::atan2(double(b), double(a)) * 128.0 / M_PI;
            // The mask turns negative angles into 128 to 255: (0, -1) gives -64, stored as 192.
            return uint16_t(int(std::floor(brads + 0.5)) & 255);
        }
        case ELEM_AND:
            return x & y;
        case ELEM_OR:
            return x | y;
        case ELEM_XOR:
            return x ^ y;
        case ELEM_MIN:
            // y is a lower bound here, so the larger value wins; ELEM_MAX likewise caps x at y.
            return x > y ? x : y;
        case ELEM_MAX:
            return x < y ? x : y;
        case ELEM_ADD:
            return uint16_t(x + y);
        case ELEM_SUB:
            return uint16_t(x - y);
        case ELEM_MUL_MIDDLE:
            // Keeps bits 8 to 23 of the product, so y acts as a multiplier in 256ths: 100 with
            // 0180h gives 150.
            return uint16_t(uint32_t(x) * y >> 8);
        case ELEM_MUL:
            return uint16_t(uint32_t(x) * y);
        case ELEM_MUL_HIGH:
            return uint16_t(uint32_t(x) * y >> 16);
        case ELEM_MOD:
            return y == 0 ? x : uint16_t(x % y);
        case ELEM_DIV:
            return y == 0 ? 0xFFFF : uint16_t(x / y);
        case ELEM_DIG:
            return decimal_digit(x, y);
        case ELEM_SHL:
            return y > 15 ? 0 : uint16_t(x << y);
        case ELEM_SHR:
            return y > 15 ? 0 : uint16_t(x >> y);
        case ELEM_REV:
            return reverse_bits(x, y);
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
    // Zero would shift to zero forever, so it is replaced by the seed first.
    if (v == 0) v = RANDOM_SEED;
    bool out = v & 1;
    v = uint16_t(v >> 1);
    return out ? uint16_t(v ^ RANDOM_TAPS) : v;
}

}  // namespace vpc
