// Constant expressions of the declarations: constants joined by nine operators, strictly from
// left to right, in 16-bit arithmetic that wraps.
#pragma once

#include <cstdint>

// Evaluates from the read position and leaves it on the first element after the expression,
// with the span covering the whole expression. An undefined name is "Undefined symbol".
uint16_t eval_constant();

struct LenientConstant {
    uint16_t value;
    bool used_undefined;
};
// The same, but an undefined name counts as 1 and is reported (first declaration runs).
LenientConstant eval_constant_lenient();
