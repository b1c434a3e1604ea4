#include "tools/check_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "host/printable.h"
#include "host/run_host.h"
#include "module/interpreter.h"
#include "tools/run_setup.h"
#include "tools/run_streams.h"
#include "tools/trace.h"
#include "tools/value_change_dump.h"

using vpc::MODULE_NEVER;
using vpc::MODULE_PINS;

namespace {

// Statements per call of run_module where no step waits for the module (a signal is still
// seen soon).
constexpr uint64_t STATEMENTS_PER_SLICE = 200'000;
// The timeline is complete for ever: the module does nothing more by itself.
constexpr uint64_t FOREVER = MODULE_NEVER;

struct PinEvent {
    uint64_t at_us;
    int8_t level;  // 0, 1 or LEVEL_INPUT
};

// What the module does, as the check sees it: the output with the time each byte had arrived,
// and every pin's drives over time.
struct CheckWorld : vpc::ModuleWorld {
    const CheckSetup* setup = nullptr;
    const vpc::ModuleCpu* cpu = nullptr;
    const vpc::PinSchedule* pins = nullptr;
    uint64_t limit_us = 0;
    DebugOutput output;
    std::vector<uint64_t> output_at;  // for each byte of output.text
    std::vector<PinEvent> events[MODULE_PINS];
    PinDump dump;
    std::string trace;

    void byte_sent(int pin, uint8_t byte, uint64_t at_us) override {
        if (pin != vpc::MODULE_PC_PIN) return;
        debug_output_byte(output, byte);
        // A byte is there when its ten bits are.
        output_at.resize(output.text.size(), at_us + 10 * cpu->transfer.bit_us);
    }
    void pin_changed(int pin, int level, uint64_t at_us) override {
        if (pin < 0 || pin >= MODULE_PINS || at_us > limit_us) return;
        std::vector<PinEvent>& e = events[pin];
        if (!e.empty() && at_us < e.back().at_us) at_us = e.back().at_us;  // never back in time
        e.push_back({at_us, int8_t(level < 0 ? LEVEL_INPUT : level != 0)});
        if (setup->dump) pin_dump_drive(dump, pin, level, at_us);
    }
    int external_level(int pin, uint64_t at_us) override {
        return vpc::scheduled_level(*pins, pin, at_us);
    }
    uint64_t next_level_change(int pin, uint64_t after_us) override {
        return vpc::next_scheduled_change(*pins, pin, after_us);
    }
    void statement_started(uint16_t bit_address, uint64_t at_us) override {
        if (!setup->trace) return;
        trace += statement_trace_line(cpu->eeprom, bit_address, at_us, setup->source_lines);
    }
};

// The first event of the pin after t.
std::vector<PinEvent>::const_iterator events_after(const std::vector<PinEvent>& e, uint64_t t) {
    return std::upper_bound(e.begin(), e.end(), t,
                            [](uint64_t at, const PinEvent& event) { return at < event.at_us; });
}

// The first event of the pin at or after t.
std::vector<PinEvent>::const_iterator events_from(const std::vector<PinEvent>& e, uint64_t t) {
    return std::lower_bound(e.begin(), e.end(), t,
                            [](const PinEvent& event, uint64_t at) { return event.at_us < at; });
}

// The level after every change at or before t; an input before the first.
int level_at(const std::vector<PinEvent>& e, uint64_t t) {
    auto later = events_after(e, t);
    return later == e.begin() ? LEVEL_INPUT : (later - 1)->level;
}

std::string level_text(int level) {
    return level == LEVEL_INPUT ? "z (not driven)" : std::to_string(level);
}

// The allowed distance from an expected time.
uint64_t allowance(const Tolerance& tolerance, uint64_t expected_us) {
    return tolerance.share ? expected_us * tolerance.amount / 1'000'000 : tolerance.amount;
}

// |measured - expected| within the tolerance, exactly: a share is compared without rounding.
bool within(const Tolerance& tolerance, uint64_t measured_us, uint64_t expected_us) {
    uint64_t distance =
        measured_us > expected_us ? measured_us - expected_us : expected_us - measured_us;
    if (!tolerance.share) return distance <= tolerance.amount;
    return (unsigned __int128)distance * 1'000'000 <=
           (unsigned __int128)expected_us * tolerance.amount;
}

std::string tolerance_text(const Tolerance& tolerance) {
    if (!tolerance.share) return duration_text(tolerance.amount);
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%04llu", (unsigned long long)(tolerance.amount / 10'000),
                  (unsigned long long)(tolerance.amount % 10'000));
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s + "%";
}

// A step's verdict: passed or failed at a module time.
struct Verdict {
    bool passed;
    uint64_t at;
    std::string message;  // what was expected and what was seen
};

struct Check {
    const CheckSetup& setup;
    vpc::ModuleCpu cpu{};
    CheckWorld world;
    vpc::PinSchedule pins;
    ExpectationWatch watch;
    uint64_t limit;
    uint64_t now = 0;             // where the scenario has got
    uint64_t known = 0;           // the timeline holds everything the module did before this
    uint64_t quiet_at = 0;        // when the module stopped, failed or began to wait for ever
    std::size_t serial_from = 0;  // wait-serial and expect-serial look from here on
    // write-serial's bytes that the module's queue has no room for yet: they follow as SERIN
    // takes bytes out, as on a line, instead of being lost.
    std::deque<uint8_t> serial_ahead;
    bool interrupted = false;

    explicit Check(const CheckSetup& s) : setup(s), pins(*s.pins), limit(s.limit_us) {
        std::copy(s.eeprom, s.eeprom + vpc::MODULE_EEPROM_BYTES, cpu.eeprom);
        world.setup = &s;
        world.cpu = &cpu;
        world.pins = &pins;
        world.limit_us = limit;
        world.output = {s.raw, false, {}};
        if (s.dump) begin_pin_dump(world.dump, pins, limit);
        vpc::start_program(cpu, 0);
    }

    // ------------------------------------------------------------ running the module

    void flush() {
        if (setup.trace && !world.trace.empty() && setup.write_trace)
            setup.write_trace(world.trace);
        world.trace.clear();
        if (setup.dump) {
            std::string& text = world.dump.dump.text;
            if (!text.empty() && setup.write_dump) setup.write_dump(text);
            text.clear();
        }
    }

    // Runs what the module does before until; by_statement stops after one statement, so that
    // a wait ends close to where its condition is met.
    void advance(uint64_t until, bool by_statement) {
        if (vpc::run_signal_seen()) interrupted = true;
        if (interrupted || known == FOREVER || known >= until) return;
        give_serial();
        // While bytes wait for room, the queue is topped up after every statement.
        if (!serial_ahead.empty()) by_statement = true;
        uint64_t next = vpc::run_module(cpu, world, until, by_statement ? 1 : STATEMENTS_PER_SLICE);
        if (next == MODULE_NEVER && cpu.state == vpc::RunState::Running && !serial_ahead.empty() &&
            cpu.input_count < vpc::MODULE_INPUT_QUEUE) {
            known = cpu.clock_us;  // a SERIN 16 took room for the bytes held back: they come now
        } else if (cpu.state != vpc::RunState::Running || next == MODULE_NEVER) {
            known = FOREVER;
            quiet_at = cpu.clock_us;
        } else {
            known = next;
        }
        watch_output(*setup.expectations, watch, world.output.text);
        flush();
    }

    // The timeline through t: everything the module did at or before t.
    void complete_through(uint64_t t) {
        while (known <= t && !interrupted)
            advance(t + 1, false);
    }

    // Waits until find() gives a time at or before the deadline, running the module a statement
    // at a time; MODULE_NEVER when the deadline passes first or nothing more can come.
    template <typename Find>
    uint64_t wait_until(uint64_t deadline, Find find) {
        for (;;) {
            // Found where the timeline is complete: nothing before it can change any more.
            uint64_t t = find();
            if (t != MODULE_NEVER && t < known) return t <= deadline ? t : MODULE_NEVER;
            if (known > deadline || known == FOREVER || interrupted) return MODULE_NEVER;
            advance(deadline + 1, true);
        }
    }

    // When a wait that found nothing ends: at its deadline, or where nothing more could come.
    uint64_t given_up_at(uint64_t deadline) const {
        return known == FOREVER ? std::min(deadline, std::max(now, quiet_at)) : deadline;
    }

    // Why nothing more came, for a failure's message.
    std::string quiet_note() const {
        if (known != FOREVER) return "";
        if (cpu.state == vpc::RunState::Stopped)
            return "; the program stopped at " + module_time_text(quiet_at);
        if (cpu.state == vpc::RunState::Failed) return "";
        if (cpu.transfer.pin == vpc::MODULE_PC_PIN)
            return "; the program waits in SERIN 16 since " + module_time_text(quiet_at);
        return "; the program waits for ever in SERIN on pin " + std::to_string(cpu.transfer.pin) +
               " since " + module_time_text(quiet_at);
    }

    uint64_t deadline_after(uint64_t timeout_us) const {
        if (timeout_us == NO_TIMEOUT || timeout_us >= limit - std::min(limit, now)) return limit;
        return now + timeout_us;
    }

    std::string within_text(uint64_t timeout_us, uint64_t deadline) const {
        return deadline == limit && (timeout_us == NO_TIMEOUT || now + timeout_us != limit)
                   ? " before the time ran out (" + duration_text(limit) + ")"
                   : " within " + duration_text(timeout_us);
    }

    // ------------------------------------------------------------ the output

    // The output through t (the bytes that had arrived by then).
    std::size_t output_through(uint64_t t) const {
        const std::vector<uint64_t>& at = world.output_at;
        return std::size_t(std::upper_bound(at.begin(), at.end(), t) - at.begin());
    }

    // Where the text ends in the output from `from`, when it had arrived by t; TEXT_NOWHERE if
    // it had not.
    std::size_t find_output(const std::string& text, std::size_t from, uint64_t t) const {
        std::size_t end = output_through(t);
        std::size_t at = world.output.text.find(text, from);
        return at == std::string::npos || at + text.size() > end ? TEXT_NOWHERE : at + text.size();
    }

    std::string unread_output(std::size_t from, uint64_t t) const {
        std::size_t end = std::max(from, output_through(t));
        return quoted(std::string_view(world.output.text).substr(from, end - from), 80);
    }

    // A pattern as the output shows it: CR (and CR LF) as a newline unless the run is raw.
    std::string as_output(const std::string& text) const {
        DebugOutput cooked{setup.raw, false, {}};
        for (char c : text)
            debug_output_byte(cooked, uint8_t(c));
        return cooked.text;
    }

    // ------------------------------------------------------------ the pins

    const std::vector<PinEvent>& events(int pin) const { return world.events[pin & 15]; }

    // The first time after `from` (or at it, when inclusive) at which the pin's level goes
    // into high (into_high) or out of it: an edge. MODULE_NEVER when none is known yet.
    uint64_t next_edge(int pin, bool into_high, uint64_t from, bool inclusive) const {
        const std::vector<PinEvent>& e = events(pin);
        auto it = inclusive ? events_from(e, from) : events_after(e, from);
        int before = it == e.begin() ? LEVEL_INPUT : (it - 1)->level;
        while (it != e.end()) {
            uint64_t t = it->at_us;
            while (it + 1 != e.end() && (it + 1)->at_us == t)
                ++it;
            int level = it->level;
            if ((level == 1) == into_high && (before == 1) != into_high) return t;
            before = level;
            ++it;
        }
        return MODULE_NEVER;
    }

    // A search that goes on where the last one stopped: the events it has seen hold nothing.
    struct Scan {
        uint64_t from;
        bool inclusive;
    };
    void scanned(Scan& scan, int pin) const {
        const std::vector<PinEvent>& e = events(pin);
        if (!e.empty() && e.back().at_us >= scan.from) scan = {e.back().at_us, false};
    }
    uint64_t scan_edge(Scan& scan, int pin, bool into_high) const {
        uint64_t t = next_edge(pin, into_high, scan.from, scan.inclusive);
        if (t == MODULE_NEVER) scanned(scan, pin);
        return t;
    }

    // The first time at or after `from` at which the pin is at level.
    uint64_t reaches_level(int pin, int level, uint64_t from) const {
        const std::vector<PinEvent>& e = events(pin);
        if (level_at(e, from) == level) return from;
        for (auto it = events_after(e, from); it != e.end(); ++it) {
            if ((it + 1 == e.end() || (it + 1)->at_us != it->at_us) && it->level == level)
                return it->at_us;
        }
        return MODULE_NEVER;
    }
    uint64_t scan_level(Scan& scan, int pin, int level) const {
        uint64_t t = reaches_level(pin, level, scan.from);
        if (t == MODULE_NEVER) scanned(scan, pin);
        return t;
    }

    // The events before the scenario's time are not looked at again: each pin keeps the last.
    void forget_past() {
        for (std::vector<PinEvent>& e : world.events) {
            auto later = events_after(e, now);
            if (later - e.begin() > 1024) e.erase(e.begin(), later - 1);
        }
    }

    // ------------------------------------------------------------ the steps

    Verdict pass(uint64_t at) { return {true, at, ""}; }
    Verdict fail(uint64_t at, const std::string& message) { return {false, at, message}; }

    // A step of fixed length that lasts past the time limit.
    Verdict time_ran_out() {
        return fail(limit, "the time ran out (" + duration_text(limit) + ")");
    }

    Verdict delay(const Step& step) {
        if (step.time_us > limit - now) return time_ran_out();
        return pass(now + step.time_us);
    }

    // Hands the module what its queue takes of the bytes held back, as arriving when there is
    // room (the module's clock) and not before the scenario's time.
    void give_serial() {
        while (!serial_ahead.empty() && cpu.input_count < vpc::MODULE_INPUT_QUEUE) {
            vpc::receive_from_pc(cpu, serial_ahead.front(), std::max(now, cpu.clock_us));
            serial_ahead.pop_front();
        }
    }

    Verdict write_serial(const Step& step) {
        PcInput lines{setup.raw, false};
        for (char c : step.text) {
            uint8_t byte = uint8_t(c);
            if (pc_input_byte(lines, byte)) serial_ahead.push_back(byte);
        }
        give_serial();
        // A SERIN 16 waiting goes on from now.
        if (cpu.state == vpc::RunState::Running && cpu.phase == vpc::ModulePhase::Input)
            known = std::min(known, now);
        return pass(now);
    }

    Verdict wait_serial(const Step& step) {
        std::string text = as_output(step.text);
        uint64_t deadline = deadline_after(step.timeout_us);
        std::size_t end = TEXT_NOWHERE;
        std::size_t from = serial_from;  // where the text may start, as far as looked
        uint64_t found = wait_until(deadline, [&]() -> uint64_t {
            end = find_output(text, from, FOREVER);
            if (end != TEXT_NOWHERE) return world.output_at[end - 1];
            std::size_t size = world.output.text.size();
            if (size >= text.size()) from = std::max(from, size - text.size() + 1);
            return MODULE_NEVER;
        });
        if (found != MODULE_NEVER) {
            serial_from = end;
            return pass(std::max(now, found));
        }
        uint64_t at = given_up_at(deadline);
        return fail(at, "expected " + quoted(step.text) + within_text(step.timeout_us, deadline) +
                            ", seen " + unread_output(serial_from, at) + quiet_note());
    }

    Verdict expect_serial(const Step& step) {
        complete_through(now);
        std::size_t end = find_output(as_output(step.text), serial_from, now);
        if (end != TEXT_NOWHERE) {
            serial_from = end;
            return pass(now);
        }
        return fail(now,
                    "expected " + quoted(step.text) + ", seen " + unread_output(serial_from, now));
    }

    Verdict set_pin(const Step& step) {
        vpc::add_pin_change(pins, {now, uint8_t(step.pin), uint8_t(step.level)});
        return pass(now);
    }

    Verdict press(const Step& step) {
        if (step.time_us > limit - now) return time_ran_out();
        vpc::add_pin_change(pins, {now, uint8_t(step.pin), uint8_t(step.level)});
        vpc::add_pin_change(pins, {now + step.time_us, uint8_t(step.pin), uint8_t(!step.level)});
        return pass(now + step.time_us);
    }

    Verdict expect_pin(const Step& step) {
        complete_through(now);
        int level = level_at(events(step.pin), now);
        if (level == step.level) return pass(now);
        return fail(now, "expected pin " + std::to_string(step.pin) + " at " +
                             level_text(step.level) + ", seen " + level_text(level));
    }

    Verdict wait_pin(const Step& step) {
        uint64_t deadline = deadline_after(step.timeout_us);
        Scan scan{now, true};
        uint64_t found =
            wait_until(deadline, [&] { return scan_level(scan, step.pin, step.level); });
        if (found != MODULE_NEVER) return pass(found);
        uint64_t at = given_up_at(deadline);
        return fail(at, "expected pin " + std::to_string(step.pin) + " at " +
                            level_text(step.level) + within_text(step.timeout_us, deadline) +
                            ", seen " + level_text(level_at(events(step.pin), at)) + quiet_note());
    }

    Verdict expect_hold(const Step& step) {
        const std::vector<PinEvent>& e = events(step.pin);
        std::string pin = "pin " + std::to_string(step.pin);
        complete_through(now);
        int level = level_at(e, now);
        if (level != step.level)
            return fail(now, "expected " + pin + " at " + level_text(step.level) + " for " +
                                 duration_text(step.time_us) + ", seen " + level_text(level));
        uint64_t end = now + std::min(step.time_us, limit - now);
        for (;;) {
            // The first change within the hold, as soon as the module shows it.
            auto change = events_after(e, now);
            while (change != e.end() && change->level == step.level)
                ++change;
            if (change != e.end() && change->at_us <= end) {
                return fail(change->at_us, "expected " + pin + " at " + level_text(step.level) +
                                               " for " + duration_text(step.time_us) + ", seen " +
                                               level_text(change->level) + " after " +
                                               duration_text(change->at_us - now));
            }
            if (known > end || interrupted) break;
            advance(end + 1, false);
        }
        if (step.time_us > limit - now) return time_ran_out();
        return pass(end);
    }

    // expect-blink: a rising edge, then `cycles` periods of the expected length, each high for
    // the expected time (when given).
    Verdict expect_blink(const Step& step) {
        const int p = step.pin;
        const uint64_t period = step.period_us;
        const uint64_t period_slack = allowance(step.tolerance, period);
        std::string pin = "pin " + std::to_string(p);
        std::string expected = "a period of " + duration_text(period) +
                               (step.has_high ? " high for " + duration_text(step.high_us) : "") +
                               " ± " + tolerance_text(step.tolerance);
        uint64_t first_deadline =
            deadline_after(step.timeout_us != NO_TIMEOUT ? step.timeout_us : period + period_slack);
        Scan scan{now, true};
        uint64_t rise = wait_until(first_deadline, [&] { return scan_edge(scan, p, true); });
        if (rise == MODULE_NEVER) {
            uint64_t at = given_up_at(first_deadline);
            return fail(at, "expected " + pin + " to blink with " + expected +
                                ", seen no rising edge" +
                                within_text(step.timeout_us != NO_TIMEOUT ? step.timeout_us
                                                                          : period + period_slack,
                                            first_deadline) +
                                " (" + pin + " at " + level_text(level_at(events(p), at)) + ")" +
                                quiet_note());
        }
        for (unsigned cycle = 1; cycle <= step.cycles; ++cycle) {
            std::string which = "cycle " + std::to_string(cycle) + " of " +
                                std::to_string(step.cycles) + " from " + module_time_text(rise);
            uint64_t next_deadline = std::min(limit, rise + period + period_slack);
            scan = {rise, false};
            uint64_t fall = wait_until(next_deadline, [&] { return scan_edge(scan, p, false); });
            if (fall == MODULE_NEVER) {
                uint64_t at = given_up_at(next_deadline);
                return fail(at, "expected " + expected + ", " + which + ": " + pin +
                                    " still high after " + duration_text(at - rise) + quiet_note());
            }
            if (step.has_high && !within(step.tolerance, fall - rise, step.high_us))
                return fail(fall, "expected " + expected + ", " + which + ": high for " +
                                      duration_text(fall - rise));
            scan = {fall, false};
            uint64_t next_rise =
                wait_until(next_deadline, [&] { return scan_edge(scan, p, true); });
            if (next_rise == MODULE_NEVER) {
                uint64_t at = given_up_at(next_deadline);
                return fail(at, "expected " + expected + ", " + which + ": no rising edge after " +
                                    duration_text(at - rise) + quiet_note());
            }
            if (!within(step.tolerance, next_rise - rise, period))
                return fail(next_rise, "expected " + expected + ", " + which + ": a period of " +
                                           duration_text(next_rise - rise));
            rise = next_rise;
        }
        return pass(rise);
    }

    static std::string frequency_text(unsigned periods, uint64_t span_us) {
        char text[80];
        std::snprintf(text, sizeof text, "%.3f Hz over %u period%s",
                      periods * 1e6 / double(span_us), periods, periods == 1 ? "" : "s");
        return text;
    }

    // expect-frequency: `cycles` periods from a rising edge, their mean frequency.
    Verdict expect_frequency(const Step& step) {
        const int p = step.pin;
        const double period = 1e6 / step.hz;
        const double share = step.tolerance.amount / 1e6;
        std::string pin = "pin " + std::to_string(p);
        char hz[64];
        std::snprintf(hz, sizeof hz, "%g Hz", step.hz);
        std::string expected =
            "expected " + pin + " at " + hz + " ± " + tolerance_text(step.tolerance);
        uint64_t first_timeout =
            step.timeout_us != NO_TIMEOUT ? step.timeout_us : uint64_t(period * (1 + share)) + 1;
        uint64_t first_deadline = deadline_after(first_timeout);
        Scan scan{now, true};
        uint64_t first = wait_until(first_deadline, [&] { return scan_edge(scan, p, true); });
        if (first == MODULE_NEVER) {
            uint64_t at = given_up_at(first_deadline);
            return fail(at, expected + ", seen no rising edge" +
                                within_text(first_timeout, first_deadline) + quiet_note());
        }
        const uint64_t deadline =
            std::min(limit, first + uint64_t(step.cycles * period * (1 + share)) + 1);
        uint64_t rise = first;
        for (unsigned cycle = 1; cycle <= step.cycles; ++cycle) {
            scan = {rise, false};
            uint64_t next = wait_until(deadline, [&] { return scan_edge(scan, p, true); });
            if (next == MODULE_NEVER) {
                uint64_t at = given_up_at(deadline);
                std::string seen =
                    cycle == 1 ? "no period" : frequency_text(cycle - 1, rise - first);
                return fail(at, expected + ", seen " + seen + " in " + duration_text(at - first) +
                                    quiet_note());
            }
            rise = next;
        }
        double measured = step.cycles * 1e6 / double(rise - first);
        if (std::abs(measured - step.hz) > step.hz * share * (1 + 1e-12))
            return fail(rise, expected + ", seen " + frequency_text(step.cycles, rise - first));
        return pass(rise);
    }

    Verdict run_step(const Step& step) {
        using Handler = Verdict (Check::*)(const Step&);
        struct Row {
            StepKind kind;
            Handler run;
        };
        static constexpr Row ROWS[] = {
            {StepKind::Delay, &Check::delay},
            {StepKind::WriteSerial, &Check::write_serial},
            {StepKind::WaitSerial, &Check::wait_serial},
            {StepKind::SetPin, &Check::set_pin},
            {StepKind::Press, &Check::press},
            {StepKind::ExpectPin, &Check::expect_pin},
            {StepKind::WaitPin, &Check::wait_pin},
            {StepKind::ExpectHold, &Check::expect_hold},
            {StepKind::ExpectBlink, &Check::expect_blink},
            {StepKind::ExpectFrequency, &Check::expect_frequency},
            {StepKind::ExpectSerial, &Check::expect_serial},
        };
        for (const Row& row : ROWS) {
            if (row.kind == step.kind) return (this->*row.run)(step);
        }
        return fail(now, "a step of no known kind");
    }

    // ------------------------------------------------------------ the command line's checks

    bool waits_for_output() const {
        const OutputExpectations& wanted = *setup.expectations;
        return !wanted.file.empty() || watch.expects_found < wanted.expect.size() ||
               (!setup.scenario && !wanted.fail_texts.empty());
    }

    // The dump up to where nothing before it changes any more.
    void dump_through(uint64_t t) {
        if (!setup.dump) return;
        pin_dump_through(world.dump, t);
        flush();
    }

    // After the steps: until every --expect is there, and for --expect-file, or --fail-text
    // alone, until the program has ended or the time runs out. kind names what failed.
    Verdict command_line_checks(const char*& kind) {
        const OutputExpectations& wanted = *setup.expectations;
        bool to_the_end = !wanted.file.empty() || (wanted.expect.empty() && !setup.scenario);
        kind = "--expect";
        for (;;) {
            bool expects_met = watch.expects_found == wanted.expect.size();
            if (expects_met && !to_the_end) {
                uint64_t last = watch.expect_end == 0 ? 0 : world.output_at[watch.expect_end - 1];
                return pass(std::max(now, last));
            }
            if (known == FOREVER || known > limit || interrupted) break;
            if (early_failure_time() != MODULE_NEVER) break;
            advance(limit + 1, false);
            dump_through(std::min(known, limit + 1) - 1);
        }
        uint64_t end = given_up_at(limit);
        if (watch.expects_found < wanted.expect.size()) {
            std::size_t k = watch.expects_found;
            std::string after = k > 0 ? " after " + quoted(wanted.expect[k - 1]) : "";
            return fail(end, "--expect " + quoted(wanted.expect[k]) + ": not seen" + after +
                                 "; seen " + unread_output(watch.expect_from, end) + quiet_note());
        }
        std::size_t length = output_through(end);
        if (!wanted.file.empty() && length < wanted.file_text.size()) {
            kind = "--expect-file";
            return fail(end, "--expect-file " + vpc::printable(wanted.file) +
                                 ": the output ends after " + std::to_string(length) + " of its " +
                                 std::to_string(wanted.file_text.size()) + " bytes" + quiet_note());
        }
        return pass(end);
    }

    // ------------------------------------------------------------ failures seen in passing

    // The earliest time at which the module failed, a --fail-text came or the output left the
    // --expect-file; MODULE_NEVER for none.
    uint64_t early_failure_time() const {
        uint64_t t = MODULE_NEVER;
        if (cpu.state == vpc::RunState::Failed) t = std::min(t, quiet_at);
        if (watch.fail_end != TEXT_NOWHERE) t = std::min(t, world.output_at[watch.fail_end - 1]);
        if (watch.file_departs != TEXT_NOWHERE)
            t = std::min(t, world.output_at[watch.file_departs]);
        return t;
    }

    // The check's end at `at`: the output up to then, the dump closed there.
    void finish(CheckResult& result, uint64_t at) {
        result.end_us = at;
        result.output = world.output.text.substr(0, output_through(at));
        if (setup.dump) {
            end_pin_dump(world.dump, at);
            flush();
        }
    }

    CheckResult conclude(Verdict verdict, const char* kind) {
        CheckResult result;
        complete_through(verdict.at);
        if (interrupted) {
            result.interrupted = true;
            finish(result, std::min(verdict.at, known));
            return result;
        }
        uint64_t early = early_failure_time();
        if (early <= verdict.at) {
            const OutputExpectations& wanted = *setup.expectations;
            std::size_t departs = watch.file_departs;
            if (cpu.state == vpc::RunState::Failed && quiet_at == early) {
                result.kind = "run error";
                result.run_error = vpc::run_error(cpu);
                result.error_address = vpc::run_error_address(cpu);
                result.failure = std::string("run error: ") + result.run_error;
            } else if (watch.fail_end != TEXT_NOWHERE &&
                       world.output_at[watch.fail_end - 1] == early) {
                result.kind = "--fail-text";
                result.failure =
                    "--fail-text " + quoted(wanted.fail_texts[watch.fail_which]) + ": seen";
            } else {
                result.kind = "--expect-file";
                result.failure =
                    "--expect-file " + vpc::printable(wanted.file) + ": " +
                    (departs >= wanted.file_text.size()
                         ? "the output goes on after the file's end"
                         : "the output departs from it at byte " + std::to_string(departs + 1));
            }
            verdict = fail(early, "");
        } else if (!verdict.passed) {
            result.failure = verdict.message;
            result.kind = kind;
        }
        result.passed = verdict.passed && result.failure.empty();
        if (!result.passed) result.failure += " (at " + module_time_text(verdict.at) + ")";
        finish(result, verdict.at);
        if (!result.passed && !setup.expectations->file.empty())
            result.details = unified_diff(setup.expectations->file_text, result.output,
                                          vpc::printable(setup.expectations->file), "output");
        return result;
    }

    CheckResult run() {
        if (setup.scenario) {
            for (const Step& step : setup.scenario->steps) {
                Verdict verdict = run_step(step);
                if (interrupted) return conclude(verdict, step_name(step.kind));
                if (!verdict.passed || early_failure_time() <= verdict.at) {
                    verdict.message = vpc::printable(setup.scenario->file) + ":" +
                                      std::to_string(step.line) + ": " + step_name(step.kind) +
                                      ": " + verdict.message;
                    return conclude(verdict, step_name(step.kind));
                }
                now = verdict.at;
                forget_past();
                dump_through(now -
                             std::min<uint64_t>(now, 1));  // a step may still set a level at now
            }
        }
        if (!waits_for_output()) return conclude(pass(now), "");
        const char* kind = "";
        Verdict verdict = command_line_checks(kind);
        return conclude(verdict, kind);
    }
};

}  // namespace

CheckResult run_check(const CheckSetup& setup) {
    std::unique_ptr<Check> check = std::make_unique<Check>(setup);
    return check->run();
}

std::string module_time_text(uint64_t us) {
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%06llu s", (unsigned long long)(us / 1'000'000),
                  (unsigned long long)(us % 1'000'000));
    return text;
}

std::string duration_text(uint64_t us) {
    if (us % 1'000'000 == 0 && us > 0) return std::to_string(us / 1'000'000) + "s";
    if (us < 1000) return std::to_string(us) + "us";
    std::string text = std::to_string(us / 1000);
    uint64_t rest = us % 1000;
    if (rest != 0) {
        char decimals[8];
        std::snprintf(decimals, sizeof decimals, ".%03llu", (unsigned long long)rest);
        text += decimals;
        while (text.back() == '0')
            text.pop_back();
    }
    return text + "ms";
}
