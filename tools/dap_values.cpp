#include "tools/dap_values.h"

#include <cstring>

#include "compiler/compile_error.h"
#include "compiler/expressions.h"
#include "compiler/lexer.h"
#include "compiler/symbols.h"
#include "editor/text_buffer.h"
#include "module/module_operators.h"

namespace {

// A condition is one line: the longest a source line could hold.
constexpr std::size_t VALUE_TEXT_LIMIT = 255;
// The RAM in units of each size: bits, nibs, bytes, words.
constexpr unsigned UNITS[4] = {256, 64, 32, 16};

// The bits of the working buffer, most significant first.
struct BitReader {
    const ExprBuffer& buffer;
    uint16_t at = 0;

    bool has(unsigned width) const { return at + width <= buffer.count; }
    uint16_t take(unsigned width) {
        uint16_t value = 0;
        for (unsigned i = 0; i < width; ++i, ++at)
            value = uint16_t(value << 1 | (buffer.bits[at / 8] >> (7 - at % 8) & 1));
        return value;
    }
};

// {1 element}: the working buffer as the elements of a value sequence. A constant of code
// 20h + n holds 1 << n after a 0 bit; after a 1 bit, 0 for n = 0 and otherwise n more bits
// under its top bit.
void decode_buffer(std::vector<ValueElement>& elements) {
    BitReader bits{expr_buffer};
    elements.clear();
    while (bits.has(ELEMENT_CODE_BITS)) {
        if (!elements.empty() && bits.take(1) == 0) break;
        const uint8_t code = uint8_t(bits.take(ELEMENT_CODE_BITS));
        uint16_t operand = 0;
        if (code >= ELEM_READ) {
            operand = bits.take(variable_index_width(code & 3));
        } else if (code >= ELEM_CONSTANT) {
            const unsigned n = code - ELEM_CONSTANT;
            if (bits.take(1) == 0) {
                operand = uint16_t(1u << n);
            } else if (n > 0) {
                operand = uint16_t(1u << n | bits.take(n));
            }
        }
        elements.push_back({code, operand});
    }
}

void load_text(const std::string& text) {
    std::memcpy(text_buffer.area, text.data(), text.size());
    text_buffer.length = uint16_t(text.size());
    text_buffer.gap = uint16_t(text.size());
}

// The message with the text it selects, as the compiler would select it in the editor.
std::string message_of(const CompileError& error, const std::string& text) {
    std::string message = error.message;
    const SourceSpan span = error.span;
    if (error.has_span && span.end > span.start && span.end <= text.size())
        message += " at \"" + text.substr(span.start, span.end - span.start) + "\"";
    return message;
}

}  // namespace

bool compile_value(const std::string& text, ValueCode& code, std::string& error) {
    code = {text, {}};
    if (text.size() > VALUE_TEXT_LIMIT) {
        error = "longer than a line (at most 255 characters)";
        return false;
    }
    for (char c : text) {
        if (uint8_t(c) < 0x20 && c != '\t') {
            error = "one line only";
            return false;
        }
    }
    load_text(text);
    try {
        lex_source();
        rewind_elements();
        if (peek_element().kind == SYM_END_OF_STATEMENT) raise_compile_error("Expected a value");
        compile_condition();
        const ElementRead end = next_element();
        if (end.kind != SYM_END_OF_STATEMENT || !next_element().at_end)
            raise_compile_error("Expected end of the value");
    } catch (const CompileError& failure) {
        error = message_of(failure, text);
        return false;
    }
    decode_buffer(code.elements);
    return true;
}

uint16_t evaluate_value(const vpc::DebugEngine& engine, const ValueCode& code) {
    uint16_t stack[vpc::MODULE_EVAL_STACK];
    unsigned depth = 0;
    auto pop = [&]() -> uint16_t { return depth > 0 ? stack[--depth] : 0; };
    auto push = [&](uint16_t v) {
        if (depth < vpc::MODULE_EVAL_STACK) stack[depth++] = v;
    };
    for (const ValueElement& e : code.elements) {
        if (e.code < ELEM_HYP) {  // the unary operators 00h to 07h
            push(vpc::unary_operator(e.code, pop()));
        } else if (e.code <= ELEM_LAST_OPERATOR) {
            const uint16_t y = pop();
            const uint16_t x = pop();
            push(vpc::binary_operator(e.code, x, y));
        } else if (e.code < ELEM_READ) {
            push(e.operand);
        } else if (e.code < ELEM_WRITE) {
            const uint8_t size = e.code & 3;
            unsigned index = e.operand;
            if (e.code & ELEM_INDEXED) index = (index + pop()) % UNITS[size];
            push(vpc::debug_read_variable(engine, variable_reference(size, uint8_t(index))));
        }
    }
    return depth > 0 ? stack[depth - 1] : 0;
}

bool condition_holds(const vpc::DebugEngine& engine, void* code) {
    return evaluate_value(engine, *static_cast<const ValueCode*>(code)) != 0;
}
