#include "compiler/instructions.h"

#include "compiler/codegen.h"
#include "compiler/compile_error.h"
#include "compiler/eeprom_image.h"
#include "compiler/expressions.h"
#include "compiler/item_lists.h"
#include "compiler/lexer.h"

ForStack for_stack;
bool program_uses_debug;

namespace {

// Constants the module expects in place of arguments that were not given.
constexpr uint16_t DTMF_OFF_TIME = 50;
constexpr uint16_t DTMF_ON_TIME = 200;
constexpr uint16_t XOUT_CYCLES = 2;
constexpr uint16_t XOUT_SCALE = 16;
constexpr uint16_t SHIFT_BITS = 8;
constexpr uint16_t DEBUG_BAUD_MODE = 84;
constexpr uint16_t DEBUG_PIN = 16;
constexpr uint8_t LOOKDOWN_EQUAL = 4;
// A label as a value: a leading 1 and the constant code 2Eh, then the first bit of a 15-bit
// number, followed by the 14-bit address field.
constexpr uint16_t LABEL_VALUE_PREFIX = 0xDD;

// V(x, d)
void value_argument(uint8_t depth) {
    compile_expression(depth);
    emit_value();
}

// x compiled now, emitted later from slot k.
void stage_argument(uint8_t depth, uint8_t k) {
    compile_expression(depth);
    save_slot(k);
}

void emit_slot(uint8_t k) {
    load_slot(k);
    emit_value();
}

// B(x, d)
void bare_argument(uint8_t depth) {
    compile_expression(depth);
    flush_buffer();
}

// P: a label as a value.
void label_value() {
    emit_bits(LABEL_VALUE_PREFIX, 8);
    compile_label_reference();
}

// The list flag: "," another item, "]" the end.
bool list_continues() {
    ElementRead e = next_element();
    if (e.kind == SYM_COMMA) {
        emit_flag(true);
        return true;
    }
    if (e.kind == SYM_CLOSE_BRACKET) {
        emit_flag(false);
        return false;
    }
    raise_compile_error("Expected ',' or ']'");
}

bool next_is(uint8_t kind) {
    return peek_element().kind == kind;
}

// keyword -> the token alone
template <uint8_t token>
void compile_plain_token() {
    emit_token(token);
}

// keyword pin (or period) -> V tok
template <uint8_t token>
void compile_one_value() {
    value_argument(0);
    emit_token(token);
}

// NAP period, SLEEP period -> V tok N
template <uint8_t token>
void compile_timed() {
    value_argument(0);
    emit_token(token);
    emit_next_address();
}

// pin, x, var -> V(x, 0) V(pin, 1) tok T(var, 1)   (PULSIN, COUNT, RCTIME)
template <uint8_t token>
void compile_pin_value_target() {
    stage_argument(1, 1);
    expect_comma();
    value_argument(0);
    emit_slot(1);
    emit_token(token);
    expect_comma();
    emit_target(1);
}

// GOTO label
void compile_goto() {
    emit_token(TOK_GOTO);
    compile_label_reference();
}

// GOSUB label: the number, the label, then the return slot of this GOSUB.
void compile_gosub() {
    emit_token(TOK_GOSUB);
    uint8_t k = ++codegen.gosub_counter;
    emit_bits(k, GOSUB_NUMBER_BITS);
    compile_label_reference();
    uint16_t return_address = eeprom_image.write_position;
    eeprom_image.write_position = uint16_t(ADDRESS_FIELD_BITS * k);
    emit_address(return_address);
    eeprom_image.write_position = return_address;
}

// IF condition THEN label
void compile_if() {
    emit_flag(true);
    compile_condition();
    flush_buffer();
    if (next_element().kind != SYM_THEN) raise_compile_error("Expected 'THEN'");
    emit_token(TOK_IF);
    compile_label_reference();
}

// BRANCH index, [label, ...]
void compile_branch() {
    value_argument(0);
    emit_token(TOK_BRANCH);
    expect_comma();
    expect_open_bracket();
    do {
        compile_label_reference();
    } while (list_continues());
}

// LOOKUP index, [value, ...], var
void compile_lookup() {
    value_argument(0);
    emit_token(TOK_LOOKUP);
    expect_comma();
    expect_open_bracket();
    do {
        bare_argument(2);
        emit_flag(false);
    } while (list_continues());
    expect_comma();
    emit_target(1);
}

// LOOKDOWN value, {comparison} [value, ...], var
void compile_lookdown() {
    value_argument(0);
    emit_token(TOK_LOOKDOWN);
    expect_comma();
    ElementRead e = next_element();
    uint8_t comparison = LOOKDOWN_EQUAL;
    if (e.kind == SYM_COMPARE_OP) {
        comparison = uint8_t(e.value & 7);
        expect_open_bracket();
    } else if (e.kind != SYM_OPEN_BRACKET) {
        raise_compile_error("Expected a comparison operator or '['");
    }
    emit_bits(comparison, COMPARISON_BITS);
    do {
        bare_argument(3);
        emit_flag(false);
    } while (list_continues());
    expect_comma();
    emit_target(1);
}

// RANDOM var: read before the token, written after it.
void compile_random() {
    uint16_t variable = element_list.read_position;
    compile_variable_read(0);
    emit_value();
    emit_token(TOK_RANDOM);
    element_list.read_position = variable;
    emit_target(1);
}

// READ address, var
void compile_read() {
    value_argument(0);
    emit_token(TOK_READ);
    emit_next_address();
    expect_comma();
    emit_target(1);
}

// WRITE address, value
void compile_write() {
    stage_argument(1, 1);
    expect_comma();
    value_argument(0);
    emit_slot(1);
    emit_token(TOK_WRITE);
    emit_next_address();
}

// PULSOUT pin, period
void compile_pulsout() {
    stage_argument(1, 1);
    expect_comma();
    value_argument(0);
    emit_slot(1);
    emit_token(TOK_PULSOUT);
}

// PWM pin, duty, cycles
void compile_pwm() {
    stage_argument(2, 1);
    expect_comma();
    value_argument(0);
    expect_comma();
    value_argument(1);
    emit_slot(1);
    emit_token(TOK_PWM);
}

// FREQOUT pin, duration, freq1 {, freq2}
void compile_freqout() {
    value_argument(0);
    expect_comma();
    value_argument(1);
    expect_comma();
    value_argument(2);
    uint8_t token = TOK_FREQOUT1;
    if (next_is(SYM_COMMA)) {
        skip_element();
        value_argument(3);
        token = TOK_FREQOUT2;
    }
    emit_token(token);
}

// DTMFOUT pin, {ontime, offtime,} [tone, ...]
void compile_dtmfout() {
    value_argument(0);
    expect_comma();
    if (next_is(SYM_OPEN_BRACKET)) {
        emit_constant_value(DTMF_OFF_TIME);
        emit_constant_value(DTMF_ON_TIME);
    } else {
        stage_argument(2, 1);
        expect_comma();
        value_argument(1);
        emit_slot(1);
        expect_comma();
    }
    emit_token(TOK_DTMFOUT);
    expect_open_bracket();
    do {
        bare_argument(3);
        emit_flag(false);
    } while (list_continues());
}

// XOUT mpin, zpin, [house\keyorcommand{\cycles}, ...]
void compile_xout() {
    value_argument(0);
    expect_comma();
    value_argument(1);
    emit_token(TOK_XOUT);
    expect_comma();
    expect_open_bracket();
    do {
        bare_argument(2);
        emit_constant_value(XOUT_SCALE);
        emit_operator(ELEM_MOD);
        expect_backslash();
        value_argument(3);
        emit_constant_value(XOUT_SCALE);
        emit_operator(ELEM_MUL);
        emit_operator(ELEM_ADD);
        if (optional_backslash()) {
            value_argument(3);
        } else {
            emit_constant_value(XOUT_CYCLES);
        }
        emit_operator(ELEM_NOT);
        emit_flag(false);
    } while (list_continues());
}

// dpin, cpin, mode, [ -> V(mode, 0) V(dpin, 1) V(cpin, 2) tok
void compile_shift_head(uint8_t token) {
    stage_argument(1, 1);
    expect_comma();
    stage_argument(2, 2);
    expect_comma();
    value_argument(0);
    emit_slot(1);
    emit_slot(2);
    emit_token(token);
    expect_comma();
    expect_open_bracket();
}

// {\bits}: B(bits, 3) or k(8)
void shift_bits() {
    if (optional_backslash()) {
        bare_argument(3);
    } else {
        emit_constant(SHIFT_BITS);
    }
}

// SHIFTOUT dpin, cpin, mode, [value{\bits}, ...]
void compile_shiftout() {
    compile_shift_head(TOK_SHIFTOUT);
    do {
        stage_argument(4, 1);
        shift_bits();
        emit_slot(1);
        emit_flag(false);
    } while (list_continues());
}

// SHIFTIN dpin, cpin, mode, [var{\bits}, ...]
void compile_shiftin() {
    compile_shift_head(TOK_SHIFTIN);
    do {
        compile_variable_target(5);
        save_slot(1);
        shift_bits();
        emit_constant_value(0);
        emit_flag(false);
        load_slot(1);
        flush_buffer();
        emit_flag(false);
    } while (list_continues());
}

// BUTTON pin, downstate, delay, rate, workspace, targetstate, label
void compile_button() {
    stage_argument(5, 1);
    expect_comma();
    value_argument(0);
    expect_comma();
    value_argument(1);
    expect_comma();
    value_argument(2);
    expect_comma();
    uint16_t workspace = element_list.read_position;
    compile_variable_read(4);
    save_slot(2);
    element_list.read_position = workspace;
    compile_variable_target(1);
    save_slot(3);
    expect_comma();
    value_argument(3);
    emit_slot(2);
    emit_slot(1);
    emit_token(TOK_BUTTON);
    load_slot(3);
    flush_buffer();
    emit_flag(false);
    expect_comma();
    compile_label_reference();
}

// FOR var = start TO end {STEP step}: only the assignment is code; NEXT repeats the rest.
void compile_for() {
    if (for_stack.count >= FOR_STACK_SIZE) {
        raise_compile_error("Limit of 16 nested FOR-NEXT loops exceeded");
    }
    uint16_t variable = element_list.read_position;
    compile_assignment();
    for_stack.entries[for_stack.count++] = {variable, eeprom_image.write_position};
    expect_to();
    compile_expression(0);
    ElementRead e = next_element();
    if (e.kind == SYM_END_OF_STATEMENT) {
        if (!e.at_end) unread_element();
        return;
    }
    if (e.kind != SYM_STEP) raise_compile_error("Expected 'STEP', end-of-line, or ':'");
    compile_expression(0);
}

// NEXT: end, start, the variable, the step and the loop address, from the FOR's elements.
void compile_next() {
    if (for_stack.count == 0) raise_compile_error("'NEXT' must be preceeded by 'FOR'");
    ForEntry loop = for_stack.entries[--for_stack.count];
    uint16_t after_next = element_list.read_position;
    element_list.read_position = loop.variable;
    compile_variable_read(2);
    save_slot(1);
    element_list.read_position = loop.variable;
    compile_variable_target(3);
    save_slot(2);
    next_element();  // "="
    stage_argument(1, 3);
    next_element();  // TO
    value_argument(0);
    emit_slot(3);
    emit_token(TOK_NEXT);
    load_slot(1);
    flush_buffer();
    if (next_element().kind == SYM_STEP) {
        emit_flag(true);
        bare_argument(3);
    } else {
        emit_constant_value(1);
    }
    emit_flag(false);
    load_slot(2);
    flush_buffer();
    emit_flag(false);
    emit_address(loop.loop_address);
    element_list.read_position = after_next;
}

// pin{\fpin}, baudmode, -> the pin (depth d) in slot 1, fpin (d + 1) in slot 2, the baud mode
// (d - 1) in slot 3; true with a flow-control pin.
bool stage_serial_pins(uint8_t pin_depth) {
    stage_argument(pin_depth, 1);
    bool flow = optional_backslash();
    if (flow) stage_argument(uint8_t(pin_depth + 1), 2);
    expect_comma();
    stage_argument(uint8_t(pin_depth - 1), 3);
    expect_comma();
    return flow;
}

// V(baudmode) V(pin) {V(fpin)} tok, then "[" items "]"
void emit_serial_tail(bool flow, uint8_t token, void (*compile_items)()) {
    emit_slot(3);
    emit_slot(1);
    if (flow) emit_slot(2);
    emit_token(flow ? uint8_t(token + 1) : token);
    expect_open_bracket();
    compile_items();
    expect_close_bracket();
}

// SEROUT tpin{\fpin}, baudmode, {pace,} [item, ...]
// SEROUT tpin\fpin, baudmode, {timeout, tlabel,} [item, ...]
void compile_serout() {
    bool flow = stage_serial_pins(3);
    if (!next_is(SYM_OPEN_BRACKET)) {
        compile_expression(1);
        expect_comma();
        if (flow) {
            label_value();
            expect_comma();
        }
        emit_value();
    }
    emit_serial_tail(flow, TOK_SEROUT, compile_output_items);
}

// timeout, tlabel, -> P(tlabel) V(timeout, 2)
void serin_timeout() {
    compile_expression(2);
    expect_comma();
    label_value();
    expect_comma();
    emit_value();
}

// SERIN rpin{\fpin}, baudmode, {plabel,} {timeout, tlabel,} [item, ...]
void compile_serin() {
    bool flow = stage_serial_pins(4);
    uint8_t kind = peek_element().kind;
    if (kind == SYM_OPEN_BRACKET) {
        emit_constant_value(1);
    } else if (kind == SYM_LABEL || kind == SYM_UNDEFINED) {
        label_value();
        expect_comma();
        if (next_is(SYM_OPEN_BRACKET)) {
            emit_constant_value(0);
            emit_constant_value(1);
        } else {
            serin_timeout();
        }
    } else {
        serin_timeout();
    }
    emit_serial_tail(flow, TOK_SERIN, compile_input_items);
}

// DEBUG item, ...: SEROUT on pin 16 at baud mode 84, without brackets.
void compile_debug() {
    program_uses_debug = true;
    emit_constant_value(DEBUG_BAUD_MODE);
    emit_constant_value(DEBUG_PIN);
    emit_token(TOK_SEROUT);
    compile_output_items();
}

using InstructionCompiler = void (*)();

// Indexed by instruction number (the values of the instruction symbols).
constexpr InstructionCompiler INSTRUCTION_COMPILERS[INSTRUCTION_COUNT] = {
    compile_for,                           // 00h FOR
    compile_next,                          // 01h NEXT
    compile_goto,                          // 02h GOTO
    compile_gosub,                         // 03h GOSUB
    compile_plain_token<TOK_RETURN>,       // 04h RETURN
    compile_if,                            // 05h IF
    compile_branch,                        // 06h BRANCH
    compile_lookup,                        // 07h LOOKUP
    compile_lookdown,                      // 08h LOOKDOWN
    compile_random,                        // 09h RANDOM
    compile_read,                          // 0Ah READ
    compile_write,                         // 0Bh WRITE
    compile_one_value<TOK_PAUSE>,          // 0Ch PAUSE
    compile_one_value<TOK_INPUT>,          // 0Dh INPUT
    compile_one_value<TOK_OUTPUT>,         // 0Eh OUTPUT
    compile_one_value<TOK_LOW>,            // 0Fh LOW
    compile_one_value<TOK_HIGH>,           // 10h HIGH
    compile_one_value<TOK_TOGGLE>,         // 11h TOGGLE
    compile_one_value<TOK_REVERSE>,        // 12h REVERSE
    compile_serout,                        // 13h SEROUT
    compile_serin,                         // 14h SERIN
    compile_pulsout,                       // 15h PULSOUT
    compile_pin_value_target<TOK_PULSIN>,  // 16h PULSIN
    compile_pin_value_target<TOK_COUNT>,   // 17h COUNT
    compile_shiftout,                      // 18h SHIFTOUT
    compile_shiftin,                       // 19h SHIFTIN
    compile_pin_value_target<TOK_RCTIME>,  // 1Ah RCTIME
    compile_button,                        // 1Bh BUTTON
    compile_pwm,                           // 1Ch PWM
    compile_freqout,                       // 1Dh FREQOUT
    compile_dtmfout,                       // 1Eh DTMFOUT
    compile_xout,                          // 1Fh XOUT
    compile_debug,                         // 20h DEBUG
    compile_plain_token<TOK_STOP>,         // 21h STOP
    compile_timed<TOK_NAP>,                // 22h NAP
    compile_timed<TOK_SLEEP>,              // 23h SLEEP
    compile_plain_token<TOK_END>,          // 24h END
};

}  // namespace

void reset_for_stack() {
    for_stack.count = 0;
}

void compile_instruction(uint16_t number) {
    // Instruction symbols only carry the numbers of this table.
    if (number < INSTRUCTION_COUNT) INSTRUCTION_COMPILERS[number]();
}

// var = expression -> V(expression, 0) W(var, 1) tok
void compile_assignment() {
    compile_variable_target(1);
    save_slot(1);
    expect_equals();
    value_argument(0);
    emit_slot(1);
    emit_token(TOK_ASSIGN);
}
