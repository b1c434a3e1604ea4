/*
 * Folds a constant expression into one 16-bit value while reading it from the element list.
 * evaluate alternates between read_term and apply_operator without any precedence: 2 + 3 * 4 gives
 * 20. The strict and the lenient entry share this loop and differ only in what an undefined name
 * does.
 */
#include "compiler/const_expr.h"

#include "compiler/compile_error.h"
#include "compiler/lexer.h"

namespace {

// The operator codes of the nine operators that a constant expression knows.
enum ConstantOperator : uint16_t {
    OP_AND = 0x0A,
    OP_OR = 0x0B,
    OP_XOR = 0x0C,
    OP_ADD = 0x0F,
    OP_SUBTRACT = 0x10,
    OP_MULTIPLY = 0x12,
    OP_DIVIDE = 0x15,
    OP_SHIFT_LEFT = 0x17,
    OP_SHIFT_RIGHT = 0x18,
};

bool is_constant_operator(const ElementRead& r) {
    if (r.kind != SYM_BINARY_OP) return false;
    switch (r.value) {
        case OP_AND:
        case OP_OR:
        case OP_XOR:
        case OP_ADD:
        case OP_SUBTRACT:
        case OP_MULTIPLY:
        case OP_DIVIDE:
        case OP_SHIFT_LEFT:
        case OP_SHIFT_RIGHT:
            return true;
        default:
            return false;
    }
}

// term -> {"-"} constant-or-name
uint16_t read_term(bool lenient, bool& used_undefined, uint16_t& term_start) {
    ElementRead r = next_element();
    // Taken before a minus sign's operand is read, so that the expression's span includes the
    // sign.
    term_start = source_span.start;
    bool negate = false;
    if (r.kind == SYM_BINARY_OP) {
        if (r.value != OP_SUBTRACT) raise_compile_error("Expected a constant");
        negate = true;
        r = next_element();
    }
    uint16_t value;
    if (r.kind == SYM_CONSTANT) {
        value = r.value;
    } else if (r.kind == SYM_UNDEFINED) {
        if (!lenient) raise_compile_error("Undefined symbol");
        // As a divisor, 1 cannot raise the division error, which 0 would.
        value = 1;
        used_undefined = true;
    } else {
        raise_compile_error("Expected a constant");
    }
    // Two's complement in 16 bits: 1 becomes FFFFh, and 0 stays 0 because 10000h is cut to 16
    // bits.
    return negate ? uint16_t(0x10000 - value) : value;
}

uint16_t apply_operator(uint16_t op, uint16_t a, uint16_t b) {
    switch (op) {
        case OP_ADD:
            return uint16_t(a + b);
        case OP_SUBTRACT:
            return uint16_t(a - b);
        case OP_MULTIPLY:
            // Widened because 16-bit operands are promoted to int, where 65535 * 65535 would
            // overflow.
            return uint16_t(uint32_t(a) * b);
        case OP_DIVIDE:
            // The divisor's element is the current span.
            if (b == 0) raise_compile_error("Cannot divide by 0");
            return uint16_t(a / b);
        case OP_AND:
            return uint16_t(a & b);
        case OP_OR:
            return uint16_t(a | b);
        case OP_XOR:
            return uint16_t(a ^ b);
        case OP_SHIFT_LEFT:
            // A count above 15 shifts every bit out; the test also keeps the C++ shift below the
            // operand's width.
            return b > 15 ? 0 : uint16_t(uint32_t(a) << b);
        case OP_SHIFT_RIGHT:
            return b > 15 ? 0 : uint16_t(a >> b);
        default:
            return a;
    }
}

// expression -> term {operator term}, applied strictly from left to right
LenientConstant evaluate(bool lenient) {
    uint16_t accumulator = 0;
    // Adding the first term to 0 loads it, so it needs no case of its own.
    uint16_t pending = OP_ADD;
    bool used_undefined = false;
    bool first = true;
    uint16_t start = 0;
    for (;;) {
        uint16_t term_start;
        uint16_t value = read_term(lenient, used_undefined, term_start);
        if (first) start = term_start;
        first = false;
        accumulator = apply_operator(pending, accumulator, value);
        ElementRead next = peek_element();
        if (!is_constant_operator(next)) break;
        skip_element();
        pending = next.value;
    }
    // Only the start is moved: the end is still that of the last term, since peeking leaves the
    // span alone.
    source_span.start = start;
    return {accumulator, used_undefined};
}

}  // namespace

uint16_t eval_constant() {
    return evaluate(false).value;
}

LenientConstant eval_constant_lenient() {
    return evaluate(true);
}
