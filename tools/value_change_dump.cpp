/*
 * Writes pin levels as a value change dump in two layers. The lower one (begin_dump, dump_change,
 * end_dump) holds back the changes of one moment until a later one arrives, then writes what
 * differs from the levels shown. The upper one merges the drives reported for a run with the
 * scheduled input levels: begin_pin_dump first, then pin_dump_drive and pin_dump_through as the
 * run advances, and end_pin_dump last, which flushes what is held back.
 */
#include "tools/value_change_dump.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using vpc::MODULE_PINS;

namespace {

// Identifiers of the 16 wires: one printable character each.
char wire_code(int pin) {
    // P0 is A and P15 is P.
    return char('A' + pin);
}

void write_time(ValueChangeDump& dump, uint64_t at_us) {
    dump.text += '#';
    dump.text += std::to_string(at_us);
    dump.text += '\n';
    dump.time_written = at_us;
}

// The date in the head: now, or SOURCE_DATE_EPOCH's when it is set, in UTC.
std::string dump_date() {
    std::time_t seconds = std::time(nullptr);
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch && *epoch) {
        char* end = nullptr;
        long long given = std::strtoll(epoch, &end, 10);
        // A value that is negative or has other characters after the number is ignored, and the
        // present time stays.
        if (*end == 0 && given >= 0) seconds = std::time_t(given);
    }
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return std::string(text, length);
}

}  // namespace

void begin_dump(ValueChangeDump& dump, const char initial[MODULE_PINS]) {
    // Clears pending and pending_time too, so a dump can be begun again.
    dump = {};
    dump.text = "$date " + dump_date() +
                " $end\n"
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
        // A pin back at its shown level writes nothing, not even a time: a pulse from 0 to 1 to 0
        // within one moment leaves no trace.
        if (value == 0 || value == dump.shown[pin]) continue;
        // Only the first change of a moment writes the time, because write_time moves time_written
        // up to it; changes at time 0 go under the #0 of the head.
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

// ---------------------------------------------------------------- the dump of a run

namespace {

char shown_level(const PinDump& d, int pin, uint64_t at_us) {
    if (d.drive[pin] >= 0) return char('0' + d.drive[pin]);
    if (!d.pins->given[pin]) return 'z';
    return char('0' + vpc::scheduled_level(*d.pins, pin, at_us));
}

void apply_drive(PinDump& d, const DriveChange& change) {
    // The drive is stored first because shown_level reads it; on a release to -1 it then gives the
    // scheduled level or z.
    d.drive[change.pin] = change.level;
    dump_change(d.dump, change.at_us, change.pin, shown_level(d, change.pin, change.at_us));
}

// An input shows its new level; a driven pin keeps showing its drive.
void apply_scheduled(PinDump& d, const vpc::PinLevelChange& change) {
    if (d.drive[change.pin] < 0)
        dump_change(d.dump, change.at_us, change.pin, shown_level(d, change.pin, change.at_us));
}

}  // namespace

void begin_pin_dump(PinDump& d, const vpc::PinSchedule& pins, uint64_t limit_us) {
    // Only the address is kept, so the schedule must outlive the dump.
    d.pins = &pins;
    d.limit_us = limit_us;
    d.written_through = 0;
    d.ahead.clear();
    char initial[MODULE_PINS];
    for (int pin = 0; pin < MODULE_PINS; ++pin) {
        d.drive[pin] = -1;
        initial[pin] = shown_level(d, pin, 0);
    }
    begin_dump(d.dump, initial);
}

void pin_dump_drive(PinDump& d, int pin, int level, uint64_t at_us) {
    if (pin < 0 || pin >= MODULE_PINS || at_us > d.limit_us) return;
    DriveChange change{at_us, int8_t(pin), int8_t(level < 0 ? -1 : level != 0)};
    if (at_us <= d.written_through) {
        apply_drive(d, change);  // shown at the latest moment written
        return;
    }
    auto later = d.ahead.end();
    // Searched from the back and stopped at equal times, so that drives of one moment keep the
    // order of their reports and the last one for a pin wins.
    while (later != d.ahead.begin() && (later - 1)->at_us > at_us)
        --later;
    d.ahead.insert(later, change);
}

void pin_dump_through(PinDump& d, uint64_t at_us) {
    at_us = std::min(at_us, d.limit_us);
    if (at_us <= d.written_through) return;
    // The scheduled changes in (written_through, at_us], merged with the drives by time.
    std::vector<vpc::PinLevelChange> scheduled;
    for (int pin = 0; pin < MODULE_PINS; ++pin) {
        const std::vector<vpc::PinLevelChange>& changes = d.pins->changes[pin];
        // The search is by time, so a pin's changes must be in time order. With 100 written and
        // at_us 200, a change at 100 is left out and one at 200 taken, so successive calls neither
        // skip nor repeat any.
        auto c = std::upper_bound(
            changes.begin(), changes.end(), d.written_through,
            [](uint64_t t, const vpc::PinLevelChange& change) { return t < change.at_us; });
        for (; c != changes.end() && c->at_us <= at_us; ++c)
            scheduled.push_back(*c);
    }
    std::stable_sort(scheduled.begin(), scheduled.end(),
                     [](const vpc::PinLevelChange& a, const vpc::PinLevelChange& b) {
                         return a.at_us < b.at_us;
                     });
    std::size_t next = 0;
    while (!d.ahead.empty() && d.ahead.front().at_us <= at_us) {
        const DriveChange drive = d.ahead.front();
        // At equal times the drive goes first: an input change at that moment is then judged by
        // the new drive.
        for (; next < scheduled.size() && scheduled[next].at_us < drive.at_us; ++next)
            apply_scheduled(d, scheduled[next]);
        apply_drive(d, drive);
        d.ahead.pop_front();
    }
    for (; next < scheduled.size(); ++next)
        apply_scheduled(d, scheduled[next]);
    d.written_through = at_us;
}

void end_pin_dump(PinDump& d, uint64_t at_us) {
    pin_dump_through(d, at_us);
    // Drives still waiting lie after the end and must not show.
    d.ahead.clear();
    end_dump(d.dump, std::min(at_us, d.limit_us));
}
