#include "tools/run_setup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>

#include "compiler/codegen.h"
#include "compiler/eeprom_image.h"
#include "compiler/listing.h"
#include "host/run_host.h"
#include "serial/serial_link.h"

using vpc::MODULE_NEVER;
using vpc::MODULE_PINS;

// ---------------------------------------------------------------- the program file

namespace {

bool ends_with_extension(const std::string& name, const char* extension) {
    std::size_t dot = name.rfind('.');
    std::size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string given = name.substr(dot);
    std::string wanted = extension;
    if (given.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (std::toupper(uint8_t(given[i])) != wanted[i]) return false;
    }
    return true;
}

std::string format(const char* pattern, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

}  // namespace

ProgramForm program_form(const std::string& name, const uint8_t* bytes, std::size_t size) {
    if (ends_with_extension(name, ".FT2")) return ProgramForm::Source;
    if (ends_with_extension(name, ".OBJ")) return ProgramForm::DownloadList;
    if (size > 0 && (bytes[0] == END_OF_DOWNLOAD || bytes[0] >= DOWNLOAD_BLOCK_FLAG))
        return ProgramForm::DownloadList;
    return ProgramForm::Source;
}

std::string check_download_list(const uint8_t* bytes, std::size_t size) {
    std::size_t at = 0;
    for (unsigned record = 1;; ++record) {
        if (at >= size) {
            if (record == 1) return "empty: no end byte 00h";
            return format("no end byte 00h after record %u", record - 1);
        }
        uint8_t block_byte = bytes[at];
        if (block_byte == END_OF_DOWNLOAD) {
            std::size_t after = size - at - 1;
            if (after == 0) return "";
            return format("%u byte(s) after the end byte (at offset %u)", unsigned(after),
                          unsigned(at));
        }
        // The module's EEPROM has 128 blocks: a longer list is no download the link can send.
        if (record > EEPROM_BLOCKS) {
            return format("record %u (offset %u): more than %u records", record, unsigned(at),
                          EEPROM_BLOCKS);
        }
        if (block_byte < DOWNLOAD_BLOCK_FLAG) {
            return format("record %u (offset %u): block byte %02Xh out of range (80h to FFh)",
                          record, unsigned(at), block_byte);
        }
        if (size - at < DOWNLOAD_RECORD_SIZE) {
            return format("record %u (block byte %02Xh): truncated, %u of 18 bytes", record,
                          block_byte, unsigned(size - at));
        }
        uint8_t sum = 0;
        for (std::size_t i = 0; i + 1 < DOWNLOAD_RECORD_SIZE; ++i)
            sum = uint8_t(sum + bytes[at + i]);
        uint8_t check = bytes[at + DOWNLOAD_RECORD_SIZE - 1];
        uint8_t expected = uint8_t(-sum);
        if (check != expected) {
            return format("record %u (block byte %02Xh): bad check byte %02Xh", record, block_byte,
                          check) +
                   format(", %02Xh expected", expected);
        }
        at += DOWNLOAD_RECORD_SIZE;
    }
}

void write_download_list(const uint8_t* bytes, std::size_t size, uint8_t* eeprom) {
    for (std::size_t at = 0; at + DOWNLOAD_RECORD_SIZE <= size && bytes[at] >= DOWNLOAD_BLOCK_FLAG;
         at += DOWNLOAD_RECORD_SIZE) {
        unsigned block = bytes[at] - DOWNLOAD_BLOCK_FLAG;
        std::copy(bytes + at + 1, bytes + at + 1 + EEPROM_BLOCK_SIZE,
                  eeprom + block * EEPROM_BLOCK_SIZE);
    }
}

// ---------------------------------------------------------------- external pin levels

namespace {

// Digits of an unsigned decimal number at text[at]; false when there are none or too many.
bool read_number(const std::string& text, std::size_t& at, uint64_t& value, int max_digits) {
    std::size_t first = at;
    value = 0;
    while (at < text.size() && std::isdigit(uint8_t(text[at]))) {
        if (int(at - first) >= max_digits) return false;
        value = value * 10 + uint64_t(text[at++] - '0');
    }
    return at > first;
}

constexpr const char PIN_FORM[] = " (the form is N=LEVEL[@MS], e.g. 3=1@250)";

}  // namespace

bool parse_pin_option(const std::string& text, PinLevelChange& change, std::string& error) {
    std::size_t at = 0;
    uint64_t pin = 0;
    uint64_t level = 0;
    if (!read_number(text, at, pin, 3) || pin >= uint64_t(MODULE_PINS)) {
        error = "--pin " + text + ": the pin is 0 to 15" + PIN_FORM;
        return false;
    }
    if (at >= text.size() || text[at++] != '=' || !read_number(text, at, level, 1) || level > 1) {
        error = "--pin " + text + ": the level is 0 or 1" + PIN_FORM;
        return false;
    }
    uint64_t at_us = 0;
    if (at < text.size()) {
        uint64_t ms = 0;
        uint64_t fraction = 0;
        int fraction_digits = 0;
        bool ok = text[at++] == '@' && read_number(text, at, ms, 9);
        if (ok && at < text.size() && text[at] == '.') {
            std::size_t first = ++at;
            ok = read_number(text, at, fraction, 3);
            fraction_digits = int(at - first);
        }
        if (!ok || at != text.size()) {
            error = "--pin " + text + ": the time is in milliseconds" + PIN_FORM;
            return false;
        }
        while (fraction_digits++ < 3)
            fraction *= 10;
        at_us = ms * 1000 + fraction;
    }
    change = {at_us, uint8_t(pin), uint8_t(level)};
    return true;
}

void add_pin_change(PinSchedule& schedule, const PinLevelChange& change) {
    std::vector<PinLevelChange>& changes = schedule.changes;
    schedule.given[change.pin] = true;
    for (PinLevelChange& old : changes) {
        if (old.pin == change.pin && old.at_us == change.at_us) {
            old.level = change.level;  // the later option for the same moment wins
            return;
        }
    }
    auto later = std::upper_bound(
        changes.begin(), changes.end(), change,
        [](const PinLevelChange& a, const PinLevelChange& b) { return a.at_us < b.at_us; });
    changes.insert(later, change);
}

int scheduled_level(const PinSchedule& schedule, int pin, uint64_t at_us) {
    int level = 0;
    for (const PinLevelChange& change : schedule.changes) {
        if (change.at_us > at_us) break;
        if (change.pin == pin) level = change.level;
    }
    return level;
}

uint64_t next_scheduled_change(const PinSchedule& schedule, int pin, uint64_t after_us) {
    for (const PinLevelChange& change : schedule.changes) {
        if (change.pin == pin && change.at_us > after_us) return change.at_us;
    }
    return MODULE_NEVER;
}

// ---------------------------------------------------------------- value change dump

namespace {

// Identifiers of the 16 wires: one printable character each.
char wire_code(int pin) {
    return char('A' + pin);
}

void write_time(ValueChangeDump& dump, uint64_t at_us) {
    dump.text += '#';
    dump.text += std::to_string(at_us);
    dump.text += '\n';
    dump.time_written = at_us;
}

}  // namespace

void begin_dump(ValueChangeDump& dump, const char initial[MODULE_PINS]) {
    dump = {};
    dump.text =
        "$version ft2run $end\n"
        "$timescale 1 us $end\n"
        "$scope module ft2 $end\n";
    for (int pin = 0; pin < MODULE_PINS; ++pin) {
        dump.text += "$var wire 1 ";
        dump.text += wire_code(pin);
        dump.text += " P" + std::to_string(pin) + " $end\n";
    }
    dump.text += "$upscope $end\n$enddefinitions $end\n";
    write_time(dump, 0);
    dump.text += "$dumpvars\n";
    for (int pin = 0; pin < MODULE_PINS; ++pin) {
        dump.shown[pin] = initial[pin];
        dump.text += initial[pin];
        dump.text += wire_code(pin);
        dump.text += '\n';
    }
    dump.text += "$end\n";
}

namespace {

void write_pending(ValueChangeDump& dump) {
    for (int pin = 0; pin < MODULE_PINS; ++pin) {
        char value = dump.pending[pin];
        dump.pending[pin] = 0;
        if (value == 0 || value == dump.shown[pin]) continue;
        if (dump.pending_time > dump.time_written) write_time(dump, dump.pending_time);
        dump.shown[pin] = value;
        dump.text += value;
        dump.text += wire_code(pin);
        dump.text += '\n';
    }
}

}  // namespace

void dump_change(ValueChangeDump& dump, uint64_t at_us, int pin, char value) {
    if (pin < 0 || pin >= MODULE_PINS) return;
    // Times only go forward in a dump; a late report is shown at the latest moment.
    if (at_us > dump.pending_time) {
        write_pending(dump);
        dump.pending_time = at_us;
    }
    dump.pending[pin] = value;
}

void end_dump(ValueChangeDump& dump, uint64_t at_us) {
    write_pending(dump);
    if (at_us > dump.time_written) write_time(dump, at_us);
}

// ---------------------------------------------------------------- trace and output

std::string trace_line(uint64_t at_us, uint16_t bit_address, int line,
                       const std::string& statement) {
    char head[64];
    int n = std::snprintf(head, sizeof head, "%llu.%06llu %04X",
                          static_cast<unsigned long long>(at_us / 1'000'000),
                          static_cast<unsigned long long>(at_us % 1'000'000), bit_address);
    // Without a source the column keeps its place, so that the statement's first flag is not
    // read as a line.
    if (line >= 0) {
        n += std::snprintf(head + n, sizeof head - std::size_t(n), " %3d", line);
    } else {
        n += std::snprintf(head + n, sizeof head - std::size_t(n), "   -");
    }
    return std::string(head, std::size_t(n)) + " " +
           (statement.empty() ? "(no statement)" : statement) + "\n";
}

int source_line_at(uint16_t bit_address, bool containing) {
    const StatementRecord* first = codegen.statements;
    const StatementRecord* last = codegen.statements + codegen.statement_count;
    const StatementRecord* after =
        std::upper_bound(first, last, bit_address,
                         [](uint16_t a, const StatementRecord& s) { return a < s.bit_address; });
    if (after == first) return -1;
    const StatementRecord& record = *(after - 1);
    if (record.bit_address == bit_address || containing) return record.line;
    // Past the last statement's start: the END the compiler appends (line 0 in the listing).
    return after == last ? 0 : -1;
}

void debug_output_byte(DebugOutput& output, uint8_t byte) {
    if (output.raw) {
        output.text += char(byte);
        return;
    }
    bool line_feed_of_cr = byte == '\n' && output.after_cr;
    output.after_cr = byte == '\r';
    if (line_feed_of_cr) return;
    output.text += byte == '\r' ? '\n' : char(byte);
}

bool pc_input_byte(PcInput& input, uint8_t& byte) {
    if (input.raw) return true;
    bool line_feed_of_cr = byte == '\n' && input.after_cr;
    input.after_cr = byte == '\r';
    if (line_feed_of_cr) return false;
    if (byte == '\n') byte = '\r';
    return true;
}

// ---------------------------------------------------------------- running in the virtual module

namespace {

vpc::ModuleCpu cpu;

// While standard input may still give bytes, the fast run stops this often (in module time)
// to take them, so that a SERIN sees them about when they come.
constexpr uint64_t INPUT_SLICE_US = 10'000;
// Statements per call of run_module, so that a signal is seen soon in a tight loop.
constexpr uint64_t STATEMENTS_PER_SLICE = 200'000;
// Bytes read from standard input ahead of the module's queue.
constexpr std::size_t INPUT_AHEAD = 4096;

struct RunWorld : vpc::ModuleWorld {
    const RunSetup* setup = nullptr;
    DebugOutput output;
    ValueChangeDump dump;
    int drive[MODULE_PINS];       // 0 or 1 driven, -1 an input
    std::size_t next_change = 0;  // first scheduled change not yet in the dump
    std::string trace;

    char shown(int pin, uint64_t at_us) const {
        if (drive[pin] >= 0) return char('0' + drive[pin]);
        if (!setup->pins.given[pin]) return 'z';
        return char('0' + scheduled_level(setup->pins, pin, at_us));
    }

    // The scheduled changes up to at_us, on the pins that are inputs then.
    void dump_schedule_through(uint64_t at_us) {
        const std::vector<PinLevelChange>& changes = setup->pins.changes;
        for (; next_change < changes.size() && changes[next_change].at_us <= at_us; ++next_change) {
            const PinLevelChange& c = changes[next_change];
            if (drive[c.pin] < 0) dump_change(dump, c.at_us, c.pin, char('0' + c.level));
        }
    }

    void byte_sent(int pin, uint8_t byte, uint64_t) override {
        if (pin == vpc::MODULE_PC_PIN) debug_output_byte(output, byte);
    }
    void pin_changed(int pin, int level, uint64_t at_us) override {
        if (pin < 0 || pin >= MODULE_PINS) return;
        if (setup->dump) dump_schedule_through(at_us);
        drive[pin] = level < 0 ? -1 : level != 0;
        if (setup->dump) dump_change(dump, at_us, pin, shown(pin, at_us));
    }
    int external_level(int pin, uint64_t at_us) override {
        return scheduled_level(setup->pins, pin, at_us);
    }
    uint64_t next_level_change(int pin, uint64_t after_us) override {
        return next_scheduled_change(setup->pins, pin, after_us);
    }
    void statement_started(uint16_t bit_address, uint64_t at_us) override {
        if (!setup->trace) return;
        int line = setup->source_lines ? source_line_at(bit_address, false) : -1;
        if (setup->source_lines && line < 0) line = 0;
        trace += trace_line(at_us, bit_address, line, statement_text(cpu.eeprom, bit_address));
    }

    void flush() {
        if (!output.text.empty() && setup->write_output) setup->write_output(output.text);
        output.text.clear();
        if (!trace.empty() && setup->write_trace) setup->write_trace(trace);
        trace.clear();
        if (!dump.text.empty() && setup->write_dump) setup->write_dump(dump.text);
        dump.text.clear();
    }
};

RunWorld world;

// Standard input waiting for room in the module's 256-byte queue.
struct InputFeed {
    PcInput lines;
    std::deque<uint8_t> ahead;

    void take(const uint8_t* bytes, int count) {
        for (int i = 0; i < count; ++i) {
            uint8_t byte = bytes[i];
            if (pc_input_byte(lines, byte)) ahead.push_back(byte);
        }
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
    if (world.setup->dump) {
        world.dump_schedule_through(at_us);
        end_dump(world.dump, at_us);
    }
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
    world.next_change = 0;
    std::fill(std::begin(world.drive), std::end(world.drive), -1);
    if (setup.dump) {
        char initial[MODULE_PINS];
        for (int pin = 0; pin < MODULE_PINS; ++pin)
            initial[pin] = world.shown(pin, 0);
        begin_dump(world.dump, initial);
    }
    InputFeed input;
    input.lines = {setup.raw, false};
    const uint64_t limit = setup.limit_us;
    const uint64_t wall_start = vpc::wall_clock_us();
    vpc::start_program(cpu, 0);
    statements_before = cpu.statements_run;
    uint64_t reached = 0;  // module time up to which the module has run
    for (;;) {
        if (vpc::run_signal_seen()) return finish(RunEnd::Signal, reached);
        if (vpc::standard_output_error()) return finish(RunEnd::OutputLost, reached);
        uint64_t until = limit;
        if (setup.realtime) {
            reached = std::max(reached, vpc::wall_clock_us() - wall_start);
            until = std::min(limit, reached + 1);
        } else if (setup.feed_input && !input.exhausted()) {
            until = std::min(limit, reached + INPUT_SLICE_US);
        }
        if (setup.feed_input) {
            input.read(0);
            input.give(reached);
        }
        uint64_t next = vpc::run_module(cpu, world, until, STATEMENTS_PER_SLICE);
        // A module that waits for the PC has got as far as its own clock, not the slice's end.
        if (!setup.realtime) {
            reached = next == MODULE_NEVER ? std::max(reached, cpu.clock_us)
                                           : std::max(reached, std::min(until, next));
        }
        world.flush();
        if (cpu.state == vpc::RunState::Stopped) return finish(RunEnd::Stopped, cpu.clock_us);
        if (cpu.state == vpc::RunState::Failed) return finish(RunEnd::Failed, cpu.clock_us);
        if (setup.realtime) {
            // Sleep until the module's next step, a byte on standard input or the time limit.
            uint64_t now = vpc::wall_clock_us() - wall_start;
            if (now >= limit) return finish(RunEnd::TimeUp, limit);
            uint64_t wake = std::min(next, limit);
            if (wake <= now) continue;
            if (setup.feed_input) {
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
            while (input.ahead.empty() && !vpc::standard_input_ended() && !vpc::run_signal_seen())
                input.read(1'000'000);
            continue;
        }
        if (next >= limit) return finish(RunEnd::TimeUp, limit);
    }
}

// ---------------------------------------------------------------- relaying a module on a port

namespace {

constexpr const char LINK_COMMUNICATION_FAILED[] = "Hardware communication failed";
// The cable echoes what the PC sends, but behind whatever the module is sending at that moment;
// an echo not seen within this time is taken as lost. Bytes equal to a pending echo are taken as
// that echo: the program's own byte of the same value then shows in its place.
constexpr uint64_t ECHO_WAIT_US = 1'000'000;
// How long the relay sleeps when nothing has come: the longest delay it adds to the output.
constexpr uint64_t RELAY_WAIT_US = 2'000;

struct SentByte {
    uint8_t byte;
    uint64_t at_us;
};

}  // namespace

RunResult relay_serial_link(const RunSetup& setup) {
    DebugOutput output{setup.raw, false, {}};
    PcInput input{setup.raw, false};
    std::deque<SentByte> echoes;
    const uint64_t start = vpc::wall_clock_us();
    auto flush = [&] {
        if (!output.text.empty() && setup.write_output) setup.write_output(output.text);
        output.text.clear();
    };
    auto end = [&](RunEnd how, uint64_t at_us, const char* error) {
        flush();
        close_link(0);
        return RunResult{how, at_us, error, 0, 0};
    };
    for (;;) {
        uint64_t now = vpc::wall_clock_us() - start;
        if (vpc::run_signal_seen()) return end(RunEnd::Signal, now, nullptr);
        if (vpc::standard_output_error()) return end(RunEnd::OutputLost, now, nullptr);
        if (now >= setup.limit_us) return end(RunEnd::TimeUp, setup.limit_us, nullptr);
        while (!echoes.empty() && now - echoes.front().at_us > ECHO_WAIT_US)
            echoes.pop_front();
        PollResult got = poll_byte();
        if (got.status == PollStatus::Error)
            return end(RunEnd::LinkFailed, now, LINK_COMMUNICATION_FAILED);
        if (got.status == PollStatus::Byte) {
            if (!echoes.empty() && echoes.front().byte == got.byte) {
                echoes.pop_front();
            } else {
                debug_output_byte(output, got.byte);
                if (output.text.size() >= 4096) flush();
            }
            continue;
        }
        // Nothing waiting: sleep on standard input for a moment. What the module sends
        // meanwhile waits in the line (or the device) and is taken at the next poll.
        flush();
        uint8_t buffer[64];
        vpc::InputRead read{vpc::InputStatus::Nothing, 0};
        if (setup.feed_input) {
            read = vpc::read_standard_input(buffer, sizeof buffer, RELAY_WAIT_US);
        } else {
            vpc::wait_wall_clock(RELAY_WAIT_US);
        }
        for (int i = 0; i < read.count; ++i) {
            uint8_t byte = buffer[i];
            if (!pc_input_byte(input, byte)) continue;
            if (!send_byte(byte)) return end(RunEnd::LinkFailed, now, LINK_COMMUNICATION_FAILED);
            echoes.push_back({byte, vpc::wall_clock_us() - start});
        }
    }
}
