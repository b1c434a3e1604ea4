#include "tools/value_change_dump.h"

#include <string>

using vpc::MODULE_PINS;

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
