#include "tools/module_run.h"

#include <algorithm>
#include <deque>
#include <iterator>

#include "host/run_host.h"
#include "tools/run_streams.h"
#include "tools/trace.h"
#include "tools/value_change_dump.h"

using vpc::MODULE_NEVER;

namespace {

vpc::ModuleCpu cpu;

// Statements per call of run_module, so that a signal is seen soon in a tight loop.
constexpr uint64_t STATEMENTS_PER_SLICE = 200'000;
// Bytes read from standard input ahead of the module's queue.
constexpr std::size_t INPUT_AHEAD = 4096;
// Standard input is looked at, while the module's queue has room, no more often than this by
// the wall clock: a byte typed reaches the module at the module time the run has got to then,
// as soon as a person could tell. A SERIN 16 that waits looks at once.
constexpr uint64_t INPUT_LOOK_US = 5'000;
// What the run writes (the output, the trace, the dump) waits until there is this much of it,
// or until it has waited this long by the wall clock, and goes out before the run waits.
constexpr std::size_t WRITE_BYTES = 65'536;
constexpr uint64_t WRITE_AFTER_US = 20'000;

struct RunWorld : vpc::ModuleWorld {
    const RunSetup* setup = nullptr;
    DebugOutput output;
    PinDump dump;
    std::string trace;
    uint64_t waiting_since_us = 0;  // wall time of the oldest byte not written yet

    void byte_sent(int pin, uint8_t byte, uint64_t) override {
        if (pin != vpc::MODULE_PC_PIN) return;
        note_waiting(output.text);
        debug_output_byte(output, byte);
        if (output.text.size() >= WRITE_BYTES) flush();
    }
    void pin_changed(int pin, int level, uint64_t at_us) override {
        if (!setup->dump) return;
        note_waiting(dump.dump.text);
        pin_dump_drive(dump, pin, level, at_us);
        if (dump.dump.text.size() >= WRITE_BYTES) flush();
    }
    int external_level(int pin, uint64_t at_us) override {
        return scheduled_level(setup->pins, pin, at_us);
    }
    uint64_t next_level_change(int pin, uint64_t after_us) override {
        return next_scheduled_change(setup->pins, pin, after_us);
    }
    void statement_started(uint16_t bit_address, uint64_t at_us) override {
        if (!setup->trace) return;
        note_waiting(trace);
        trace += statement_trace_line(cpu.eeprom, bit_address, at_us, setup->source_lines);
        if (trace.size() >= WRITE_BYTES) flush();
    }

    // Something is about to wait in an empty buffer: since now.
    void note_waiting(const std::string& buffer) {
        if (buffer.empty() && !waiting()) waiting_since_us = vpc::wall_clock_us();
    }
    bool waiting() const {
        return !output.text.empty() || !trace.empty() || !dump.dump.text.empty();
    }
    // When what waits is due out by the wall clock; 0 when nothing waits.
    uint64_t due_us() const { return waiting() ? waiting_since_us + WRITE_AFTER_US : 0; }
    void flush_if_due(uint64_t now_us) {
        if (waiting() && now_us >= due_us()) flush();
    }

    void flush() {
        if (!output.text.empty() && setup->write_output) setup->write_output(output.text);
        output.text.clear();
        if (!trace.empty() && setup->write_trace) setup->write_trace(trace);
        trace.clear();
        std::string& dumped = dump.dump.text;
        if (!dumped.empty() && setup->write_dump) setup->write_dump(dumped);
        dumped.clear();
    }
};

RunWorld world;

// Standard input waiting for room in the module's 256-byte queue.
struct InputFeed {
    PcInput lines;
    std::deque<uint8_t> ahead;
    uint64_t looked_at_us = 0;
    bool looked = false;

    void take(const uint8_t* bytes, int count) {
        for (int i = 0; i < count; ++i) {
            uint8_t byte = bytes[i];
            if (pc_input_byte(lines, byte)) ahead.push_back(byte);
        }
    }

    // Takes what is ready when the module can use it and the last look is long enough ago.
    void look(uint64_t now_us) {
        if (cpu.input_count >= vpc::MODULE_INPUT_QUEUE) return;
        if (looked && now_us - looked_at_us < INPUT_LOOK_US) return;
        looked = true;
        looked_at_us = now_us;
        read(0);
    }
    // Reads what is ready, waiting up to wait_us for it.
    void read(uint64_t wait_us) {
        if (ahead.size() < INPUT_AHEAD && !vpc::standard_input_ended()) {
            uint8_t buffer[1024];
            vpc::InputRead got = vpc::read_standard_input(buffer, sizeof buffer, wait_us);
            if (got.status == vpc::InputStatus::Bytes) take(buffer, got.count);
        } else {
            vpc::wait_wall_clock(wait_us);
        }
    }
    // Hands the module what its queue takes, as arriving at at_us.
    void give(uint64_t at_us) {
        while (!ahead.empty() && cpu.input_count < vpc::MODULE_INPUT_QUEUE) {
            vpc::receive_from_pc(cpu, ahead.front(), at_us);
            ahead.pop_front();
        }
    }
    // Nothing more can come: the input has ended and all of it is in the module's queue.
    bool exhausted() const { return ahead.empty() && vpc::standard_input_ended(); }
};

uint64_t statements_before = 0;  // the module counts from power-up

RunResult finish(RunEnd end, uint64_t at_us) {
    if (world.setup->dump) end_pin_dump(world.dump, at_us);
    world.flush();
    return {end, at_us, vpc::run_error(cpu), vpc::run_error_address(cpu),
            cpu.statements_run - statements_before};
}

}  // namespace

RunResult run_in_virtual_module(const uint8_t* eeprom, const RunSetup& setup) {
    std::copy(eeprom, eeprom + vpc::MODULE_EEPROM_BYTES, cpu.eeprom);
    world.setup = &setup;
    world.output = {setup.raw, false, {}};
    world.trace.clear();
    if (setup.dump) begin_pin_dump(world.dump, setup.pins, setup.limit_us);
    InputFeed input;
    input.lines = {setup.raw, false};
    const uint64_t limit = setup.limit_us;
    const uint64_t wall_start = vpc::wall_clock_us();
    vpc::start_program(cpu, 0);
    statements_before = cpu.statements_run;
    uint64_t reached = 0;  // module time up to which the module has run
    for (;;) {
        if (vpc::run_signal_seen()) return finish(RunEnd::Signal, reached);
        if (vpc::run_output_failed()) return finish(RunEnd::OutputLost, reached);
        uint64_t until = limit;
        const uint64_t wall_now = vpc::wall_clock_us();
        if (setup.realtime) {
            reached = std::max(reached, wall_now - wall_start);
            until = std::min(limit, reached + 1);
        }
        if (setup.feed_input) {
            input.look(wall_now);
            input.give(reached);
        }
        uint64_t next = vpc::run_module(cpu, world, until, STATEMENTS_PER_SLICE);
        // A module that waits for the PC has got as far as its own clock, not the slice's end.
        if (!setup.realtime) {
            reached = next == MODULE_NEVER ? std::max(reached, cpu.clock_us)
                                           : std::max(reached, std::min(until, next));
        }
        if (setup.dump) {
            world.note_waiting(world.dump.dump.text);
            pin_dump_through(world.dump, reached);
        }
        world.flush_if_due(vpc::wall_clock_us());
        if (cpu.state == vpc::RunState::Stopped) return finish(RunEnd::Stopped, cpu.clock_us);
        if (cpu.state == vpc::RunState::Failed) return finish(RunEnd::Failed, cpu.clock_us);
        if (setup.realtime) {
            // Sleep until the module's next step, a byte on standard input, the time limit or
            // the time the output waiting is due out.
            uint64_t now = vpc::wall_clock_us() - wall_start;
            if (now >= limit) return finish(RunEnd::TimeUp, limit);
            uint64_t wake = std::min(next, limit);
            if (world.waiting()) wake = std::min(wake, world.due_us() - wall_start);
            if (wake <= now) continue;
            // The sleep looks at standard input too, while the module can take it.
            if (setup.feed_input && cpu.input_count < vpc::MODULE_INPUT_QUEUE) {
                input.read(wake - now);
            } else {
                vpc::wait_wall_clock(wake - now);
            }
            continue;
        }
        if (next == MODULE_NEVER) {
            // Nothing of its own to do. A SERIN 16 can be moved on by standard input, and module
            // time stands still until a byte comes; any other wait lasts for ever.
            bool waits_for_pc =
                cpu.phase == vpc::ModulePhase::Input && cpu.transfer.pin == vpc::MODULE_PC_PIN;
            // Without a limit such a run ends where it has got to.
            uint64_t end_us = limit == RUN_UNLIMITED ? reached : limit;
            if (!setup.feed_input || !waits_for_pc) return finish(RunEnd::TimeUp, end_us);
            if (!input.ahead.empty() && cpu.input_count < vpc::MODULE_INPUT_QUEUE) continue;
            if (input.exhausted()) return finish(RunEnd::TimeUp, end_us);
            // The prompt before the wait is seen while the run waits.
            world.flush();
            while (input.ahead.empty() && !vpc::standard_input_ended() && !vpc::run_signal_seen())
                input.read(1'000'000);
            continue;
        }
        if (next >= limit) return finish(RunEnd::TimeUp, limit);
    }
}
