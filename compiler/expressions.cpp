#include "compiler/expressions.h"

#include <cstring>

#include "compiler/compile_error.h"
#include "compiler/declarations.h"
#include "compiler/eeprom_image.h"
#include "compiler/lexer.h"

ExprBuffer expr_buffer;
ExprBuffer staging_slots[STAGING_SLOTS];
uint8_t eval_depth;
OperatorStack operator_stack;
uint8_t group_count;

namespace {

[[noreturn]] void too_complex() {
    raise_compile_error("Expression is too complex");
}

// Every appended bit counts against the buffer, so the check is made bit by bit.
void append_bits(uint16_t value, uint8_t width) {
    ExprBuffer& b = expr_buffer;
    for (int i = width - 1; i >= 0; --i) {
        if (b.count + 1 >= EXPR_BUFFER_BITS) too_complex();
        if ((value >> i) & 1) b.bits[b.count / 8] |= uint8_t(0x80 >> (b.count % 8));
        ++b.count;
    }
}

void clear_buffer() {
    expr_buffer.count = 0;
    std::memset(expr_buffer.bits, 0, sizeof expr_buffer.bits);
}

// The depth check and adjustment by the element's code, then its bits.
void append_element(uint8_t code, uint16_t operand, uint8_t operand_width) {
    bool pushes = code >= ELEM_CONSTANT && code < ELEM_INDEXED_READ;
    if ((pushes || code == ELEM_SQR || code == ELEM_ATN) && eval_depth == EVAL_STACK_DEPTH) {
        too_complex();
    }
    if (pushes) {
        ++eval_depth;
    } else if ((code >= 0x08 && code <= ELEM_LAST_OPERATOR) || code >= ELEM_INDEXED_WRITE) {
        --eval_depth;
    }
    if (expr_buffer.count == 0) {
        append_bits(code, ELEMENT_CODE_BITS);
    } else {
        append_bits(uint16_t(1 << ELEMENT_CODE_BITS | code), ELEMENT_CODE_BITS + 1);
    }
    if (operand_width > 0) append_bits(operand, operand_width);
}

void append_constant(uint16_t v) {
    ConstantCoding c = constant_coding(v);
    append_element(c.code, c.operand, c.operand_width);
}

void push_entry(uint8_t entry) {
    if (operator_stack.count >= OPERATOR_STACK_SIZE) too_complex();
    operator_stack.entries[operator_stack.count++] = entry;
}

void push_group_mark() {
    push_entry(GROUP_MARK);
    ++group_count;
}

// Pops and appends operators down to a group mark or the base of this expression.
void settle(uint16_t base) {
    while (operator_stack.count > base) {
        uint8_t top = operator_stack.entries[operator_stack.count - 1];
        if (top == GROUP_MARK) return;
        --operator_stack.count;
        append_element(top, 0, 0);
    }
}

void close_level(uint16_t base) {
    if (operator_stack.count > base) --operator_stack.count;
    --group_count;
    settle(base);
}

// An element that ends an expression stays for the caller as if it had not been read, span
// included, so that a caller's peek reports at the expression's last element.
void leave_unread(const ElementRead& e, const SourceSpan& before) {
    if (!e.at_end) unread_element();
    source_span = before;
}

void compile_plain(uint16_t base, ElementRead e);

// variable {.modifier} {( index )}: the index elements come before the variable's element.
void compile_variable_reference(uint16_t reference, bool write) {
    reference = apply_modifiers(reference);
    uint8_t size = variable_size(reference);
    uint8_t code = uint8_t((write ? ELEM_WRITE : ELEM_READ) + size);
    ElementRead e = peek_element();
    if (e.kind == SYM_OPEN_PAREN) {
        skip_element();
        push_group_mark();
        uint16_t base = operator_stack.count;
        compile_plain(base, next_element());
        --operator_stack.count;
        --group_count;
        expect_close_paren();
        code = uint8_t(code + ELEM_INDEXED);
    }
    append_element(code, variable_index(reference), variable_index_width(size));
}

// One operand with the unary operators and "(" before it (plain step 1).
void compile_operand(ElementRead e) {
    for (;;) {
        switch (e.kind) {
            case SYM_UNDEFINED:
                raise_compile_error("Undefined symbol");
            case SYM_CONSTANT:
                append_constant(e.value);
                return;
            case SYM_VARIABLE:
                compile_variable_reference(e.value, false);
                return;
            case SYM_UNARY_OP:
                push_entry(uint8_t(e.value));
                break;
            case SYM_OPEN_PAREN:
                push_group_mark();
                break;
            default:
                if (e.kind == SYM_BINARY_OP && e.value == 0x10) {
                    push_entry(ELEM_NEG);
                    break;
                }
                raise_compile_error("Expected a constant, variable, unary operator, or '('");
        }
        e = next_element();
    }
}

bool is_operand_start(uint8_t kind) {
    return kind == SYM_CONSTANT || kind == SYM_VARIABLE || kind == SYM_UNARY_OP ||
           kind == SYM_OPEN_PAREN;
}

// Plain steps 2 and 3 after an operand, in the cases both modes share: true when a binary
// operator was taken (its right operand follows). A ")" that closes a group of this expression
// is taken and the steps repeat; in condition mode, with only the two marks of the outermost
// term left, a ")" is the caller's. Otherwise e is the element the mode decides on, and before
// the span ahead of it.
bool take_operator(uint16_t base, bool condition, ElementRead& e, SourceSpan& before) {
    for (;;) {
        settle(base);
        before = source_span;
        e = next_element();
        if (e.kind == SYM_UNDEFINED) raise_compile_error("Undefined symbol");
        if (e.kind == SYM_BINARY_OP) {
            push_entry(uint8_t(e.value));
            return true;
        }
        bool closes = e.kind == SYM_CLOSE_PAREN && operator_stack.count > base &&
                      (!condition || group_count != 2);
        if (!closes) return false;
        --operator_stack.count;
        --group_count;
    }
}

// value {binop value}, strictly left to right; parentheses group.
void compile_plain(uint16_t base, ElementRead e) {
    for (;;) {
        compile_operand(e);
        SourceSpan before;
        if (take_operator(base, false, e, before)) {
            e = next_element();
            continue;
        }
        // A ")" here closes no group of this expression: it belongs to the caller.
        if (e.kind == SYM_COMPARE_OP || e.kind == SYM_LOGIC_OP || is_operand_start(e.kind) ||
            operator_stack.count > base) {
            raise_compile_error("Expected a binary operator or ')'");
        }
        leave_unread(e, before);
        return;
    }
}

// Two marks per term: one for the comparison level, one for the logical level.
ElementRead start_term() {
    for (;;) {
        push_group_mark();
        push_group_mark();
        ElementRead e = next_element();
        while (e.kind == SYM_OPEN_PAREN) {
            push_group_mark();
            e = next_element();
        }
        if (e.kind != SYM_NOT) return e;
        operator_stack.count = uint16_t(operator_stack.count - 2);
        group_count = uint8_t(group_count - 2);
        push_entry(ELEM_NOT);
    }
}

// term {AND|OR|XOR term}, term = {NOT} value {comparison value}.
void compile_condition_body() {
    const uint16_t base = 0;
    ElementRead e = start_term();
    for (;;) {
        compile_operand(e);
        SourceSpan before;
        if (take_operator(base, true, e, before)) {
            e = next_element();
        } else if (e.kind == SYM_COMPARE_OP) {
            close_level(base);
            push_entry(uint8_t(e.value));
            push_group_mark();
            e = next_element();
        } else if (e.kind == SYM_LOGIC_OP) {
            close_level(base);
            close_level(base);
            push_entry(uint8_t(e.value));
            e = start_term();
        } else {
            if (is_operand_start(e.kind)) raise_compile_error("Expected a binary operator or ')'");
            // The condition ends here: a ")" of the caller or any other element.
            close_level(base);
            close_level(base);
            if (operator_stack.count > base)
                raise_compile_error("Expected a binary operator or ')'");
            leave_unread(e, before);
            return;
        }
    }
}

void start_compile(uint8_t depth) {
    clear_buffer();
    operator_stack.count = 0;
    group_count = 0;
    eval_depth = depth;
}

void compile_variable(uint8_t depth, bool write) {
    start_compile(depth);
    ElementRead e = next_element();
    if (e.kind != SYM_VARIABLE) raise_compile_error("Expected a variable");
    compile_variable_reference(e.value, write);
}

}  // namespace

void reset_expressions() {
    clear_buffer();
    std::memset(staging_slots, 0, sizeof staging_slots);
    eval_depth = 0;
    operator_stack.count = 0;
    group_count = 0;
}

ConstantCoding constant_coding(uint16_t v) {
    uint8_t n = 0;
    for (uint16_t rest = v; rest > 1; rest >>= 1)
        ++n;
    uint8_t code = uint8_t(ELEM_CONSTANT + n);
    if (v == 0) return {code, 1, 1};
    if (v == uint16_t(1u << n)) return {code, 0, 1};
    return {code, v, uint8_t(n + 1)};
}

void compile_expression(uint8_t depth) {
    start_compile(depth);
    compile_plain(0, next_element());
}

void compile_condition() {
    start_compile(0);
    compile_condition_body();
}

void compile_variable_read(uint8_t depth) {
    compile_variable(depth, false);
}

void compile_variable_target(uint8_t depth) {
    compile_variable(depth, true);
}

void save_slot(uint8_t k) {
    staging_slots[(k - 1) % STAGING_SLOTS] = expr_buffer;
}

void load_slot(uint8_t k) {
    expr_buffer = staging_slots[(k - 1) % STAGING_SLOTS];
}

void flush_buffer() {
    const ExprBuffer& b = expr_buffer;
    for (uint16_t at = 0; at < b.count; at = uint16_t(at + 16)) {
        uint8_t width = uint8_t(b.count - at < 16 ? b.count - at : 16);
        uint16_t piece = 0;
        for (uint8_t i = 0; i < width; ++i) {
            uint16_t p = uint16_t(at + i);
            piece = uint16_t(piece << 1 | ((b.bits[p / 8] >> (7 - p % 8)) & 1));
        }
        emit_bits(piece, width);
    }
}

void emit_value() {
    emit_flag(true);
    flush_buffer();
}

void emit_target(uint8_t depth) {
    compile_variable_target(depth);
    flush_buffer();
    emit_flag(false);
}

void emit_constant(uint16_t v) {
    clear_buffer();
    eval_depth = 0;
    append_constant(v);
    flush_buffer();
}

void emit_constant_value(uint16_t v) {
    emit_flag(true);
    emit_constant(v);
}

void emit_operator(uint8_t code) {
    emit_bits(uint16_t(1 << ELEMENT_CODE_BITS | code), ELEMENT_CODE_BITS + 1);
}
