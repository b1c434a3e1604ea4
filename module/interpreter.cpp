#include "module/interpreter.h"

#include <array>
#include <cstring>

#include "module/module_runner.h"
#include "module/stream_encoding.h"

namespace vpc {

void ModuleWorld::pin_changed(int, int, uint64_t) {}
int ModuleWorld::external_level(int, uint64_t) {
    return 0;
}
uint64_t ModuleWorld::next_level_change(int, uint64_t) {
    return MODULE_NEVER;
}
void ModuleWorld::statement_started(uint16_t, uint64_t) {}

namespace runner {

namespace {

// --- Instructions ---------------------------------------------------------------------------

void do_end(Runner& r) {
    r.cpu.state = RunState::Stopped;
}

void do_assign(Runner&) {}

void do_goto(Runner& r) {
    r.next = r.read_address();
}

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
    r.pos = uint16_t(ADDRESS_FIELD_BITS * k);
    r.next = r.read_address();
}

void do_if(Runner& r) {
    uint16_t c = r.statement_arguments(1)[0];
    uint16_t target = r.read_address();
    r.next = c != 0 ? target : r.pos;
}

void do_branch(Runner& r) {
    uint16_t i = r.statement_arguments(1)[0];
    uint16_t target = 0;
    bool hit = false;
    uint32_t j = 0;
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
    r.pos = r.read_address();
    r.store_target(r.cpu.eeprom[a & (EEPROM_SIZE - 1)]);
    r.next = r.pos;
}

void do_write(Runner& r) {
    const uint16_t* a = r.statement_arguments(2);
    uint16_t value = a[0], address = a[1];
    r.next = r.read_address();
    r.cpu.eeprom[address & (EEPROM_SIZE - 1)] = uint8_t(value);
    r.duration = WRITE_US;
}

void do_pause(Runner& r) {
    r.duration = r.statement_arguments(1)[0] * MS;
}

void do_nap(Runner& r) {
    uint16_t p = r.statement_arguments(1)[0];
    r.next = r.read_address();
    r.duration = NAP_UNIT_US << (p & 7);
}

void do_sleep(Runner& r) {
    uint16_t s = r.statement_arguments(1)[0];
    r.next = r.read_address();
    r.duration = s * 1000 * MS;
}

void do_input(Runner& r) {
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
    r.set_bit(RAM_OUTS, p, !r.get_bit(RAM_OUTS, p));
    r.set_bit(RAM_DIRS, p, true);
}
void do_reverse(Runner& r) {
    int p = pin_of(r.statement_arguments(1)[0]);
    r.set_bit(RAM_DIRS, p, !r.get_bit(RAM_DIRS, p));
}

// NEXT: end, start; the variable and the step; the variable as a target; the loop address.
void do_next(Runner& r) {
    r.sequence(true);
    const uint16_t* a = r.statement_arguments(4);
    uint16_t end = a[0], start = a[1], var = a[2], step = a[3];
    bool go_on;
    uint16_t updated;
    if (end >= start) {
        uint32_t sum = uint32_t(var) + step;
        go_on = sum <= 0xFFFF && sum <= end;
        updated = uint16_t(sum);
    } else {
        go_on = var >= step && uint16_t(var - step) >= end;
        updated = uint16_t(var - step);
    }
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
    if (length > 0) r.drive(p, 1, start);
    r.set_output_level(p, 0, start + length);
}

// The pin as a tone of one or two frequencies (Hz) shows it: the sign of the sum of their sine
// waves. sin a + sin b = 2 sin((a + b) / 2) cos((a - b) / 2), so it changes where
// sin(pi (f1 + f2) t) passes zero, at k / (f1 + f2), or cos(pi (f1 - f2) t) does, at
// (m + 1/2) / |f1 - f2|; where both pass zero at once the sign stays. A lone frequency (f2 0)
// gives its square wave. Then the pin is left low, as for the other tones.
void tone_edges(Runner& r, int p, uint64_t start, uint64_t length, uint32_t f1, uint32_t f2) {
    if (p >= MODULE_PINS) return;
    const uint64_t end = start + length;
    const uint64_t sum = f1 + f2;
    const uint64_t difference = f1 > f2 ? f1 - f2 : f2 - f1;
    if (length == 0 || sum == 0) {
        r.set_output_level(p, 0, end);
        return;
    }
    int level = 1;
    r.drive(p, level, start);
    uint64_t k = 1, m = 0;
    for (;;) {
        const uint64_t at_sum = start + k * 1'000'000 / sum;
        const uint64_t at_difference =
            difference == 0 ? MODULE_NEVER : start + (2 * m + 1) * 1'000'000 / (2 * difference);
        const uint64_t at = std::min(at_sum, at_difference);
        if (at >= end) break;
        if (at == at_sum) ++k;
        if (at == at_difference) ++m;
        if ((at == at_sum) != (at == at_difference)) {
            level ^= 1;
            r.drive(p, level, at);
        }
    }
    r.set_output_level(p, 0, end);
}

void do_freqout(Runner& r, uint8_t frequencies) {
    const uint16_t* a = r.statement_arguments(uint8_t(2 + frequencies));
    int p = pin_of(a[0]);
    r.duration = a[1] * MS;
    tone_edges(r, p, r.now, r.duration, a[2], frequencies == 2 ? a[3] : 0);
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
    uint64_t high = duty * PWM_CYCLE_US / 255;
    for (uint64_t c = 0; c < cycles; ++c) {
        uint64_t t = r.now + c * PWM_CYCLE_US;
        if (high > 0) r.drive(p, 1, t);
        if (high < PWM_CYCLE_US) r.drive(p, 0, t + high);
    }
    r.set_bit(RAM_DIRS, p, false);  // PWM leaves the pin an input
    r.drive(p, -1, r.now + r.duration);
}

// One clock pulse of 14 us on the clock pin, inverted and back, starting at t.
void clock_pulse(Runner& r, int cpin, uint64_t t) {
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
        unsigned bits = item[0] > 16 ? 16 : item[0];
        uint16_t value = item[1];
        for (unsigned i = 0; i < bits; ++i) {
            unsigned b = msb_first ? bits - 1 - i : i;
            int level = value >> b & 1;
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
            uint64_t sample = sample_after ? t + 2 * SHIFT_PULSE_US : t;
            int level = r.level_at(dpin, sample);
            clock_pulse(r, cpin, t + SHIFT_PULSE_US);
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
    r.next = event == (targetstate != 0) ? label : r.pos;
}

// --- The token table ------------------------------------------------------------------------

struct TokenRow {
    uint8_t token;
    TokenHandler handler;
};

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

constexpr int TOKEN_COUNT = 1 << (TOKEN_BITS - 1);

constexpr std::array<TokenHandler, TOKEN_COUNT> token_handlers() {
    std::array<TokenHandler, TOKEN_COUNT> table{};
    for (const TokenRow& row : TOKEN_ROWS)
        table[row.token] = row.handler;
    return table;
}

constexpr std::array<TokenHandler, TOKEN_COUNT> TOKEN_HANDLERS = token_handlers();

}  // namespace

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
    uint16_t at = uint16_t(pos - 1);
    uint8_t token = uint8_t(read_bits(TOKEN_BITS - 1));
    TokenHandler handler = TOKEN_HANDLERS[token & (TOKEN_COUNT - 1)];
    if (handler == nullptr) fail(ERROR_TOKEN, at);
    next = NO_ADDRESS;
    handler(*this);
    if (cpu.state != RunState::Running) {
        sync_pins(now);
        cpu.resume_us = MODULE_NEVER;
        return;
    }
    if (cpu.phase != ModulePhase::Statement) return;
    if (next == NO_ADDRESS) next = pos;
    finish_statement(now + duration);
}

}  // namespace runner

namespace {

using namespace runner;

uint16_t read_start_address(const ModuleCpu& cpu) {
    uint16_t field = uint16_t(cpu.eeprom[EEPROM_SIZE - 1] << 8 | cpu.eeprom[EEPROM_SIZE - 2]) >>
                     (16 - ADDRESS_FIELD_BITS);
    return address_from_field(field);
}

void clear_run(ModuleCpu& cpu) {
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
    cpu.reported_dirs = 0;
    cpu.reported_outs = 0;
    if (module_holds_program(cpu)) start_program(cpu, at_us);
}

void reset_module(ModuleCpu& cpu) {
    clear_run(cpu);
    cpu.state = RunState::Stopped;
}

void receive_from_pc(ModuleCpu& cpu, uint8_t byte, uint64_t at_us) {
    if (cpu.input_count >= MODULE_INPUT_QUEUE) return;  // more than 256 waiting are dropped
    int slot = (cpu.input_head + cpu.input_count) % MODULE_INPUT_QUEUE;
    cpu.input_queue[slot] = byte;
    cpu.input_arrival[slot] = at_us;
    ++cpu.input_count;
}

uint64_t run_module(ModuleCpu& cpu, ModuleWorld& world, uint64_t until_us, uint64_t max_statements,
                    const uint8_t* stop_before) {
    Runner r{cpu, world};
    r.now = cpu.clock_us;
    r.sync_pins(cpu.clock_us);  // a reset makes every pin an input
    uint64_t statements = 0;
    try {
        while (cpu.state == RunState::Running) {
            switch (cpu.phase) {
                case ModulePhase::Statement:
                    if (cpu.resume_us >= until_us || statements >= max_statements)
                        return cpu.resume_us;
                    if (stop_before &&
                        (stop_before[cpu.next_address >> 3] >> (cpu.next_address & 7) & 1))
                        return cpu.resume_us;
                    ++statements;
                    r.run_statement();
                    break;
                case ModulePhase::Output:
                    if (cpu.resume_us >= until_us) return cpu.resume_us;
                    if (!r.continue_output(until_us)) return cpu.resume_us;
                    break;
                case ModulePhase::Input:
                    if (!r.continue_input(until_us)) return cpu.resume_us;
                    break;
            }
        }
    } catch (const RunFailure&) {
    }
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
