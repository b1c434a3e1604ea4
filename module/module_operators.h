// The module's 32 operators on 16-bit values, and its random number generator.
#pragma once

#include <cstdint>

namespace vpc {

// A unary operator (codes 00h to 07h) on x.
uint16_t unary_operator(uint8_t code, uint16_t x);
// A binary operator (codes 08h to 1Fh) on (x, y), x the second value on the stack, y the top.
uint16_t binary_operator(uint8_t code, uint16_t x, uint16_t y);
// The next value of RANDOM's generator from v.
uint16_t random_next(uint16_t v);

}  // namespace vpc
