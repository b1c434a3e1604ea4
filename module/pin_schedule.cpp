/*
 * Turns pin option text into timed level changes and answers what level a pin has at a given time
 * and when it next changes. Parsing yields one change, which add_pin_change files in the vector of
 * its pin. Those vectors stay sorted by time with one entry per time, and both queries depend on
 * that order because they share a binary search.
 */
#include "module/pin_schedule.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace vpc {

namespace {

// Digits of an unsigned decimal number at text[at]; false when there are none or too many.
bool read_number(const std::string& text, std::size_t& at, uint64_t& value, int max_digits) {
    // On success, at is left just past the digits, where the caller goes on parsing. The digit
    // limit is checked before each digit is added, which keeps value far from overflowing.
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
    // The test order matters: at++ steps over the '=' before the level is read. With one digit
    // allowed, "3=10" fails here.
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
        // Anything left after the number, such as a fourth decimal or a unit, rejects the whole
        // option.
        if (!ok || at != text.size()) {
            error = "--pin " + text + ": the time is in milliseconds" + PIN_FORM;
            return false;
        }
        // Scales the fraction to microseconds by its digit count: "1.5" reads 5 with one digit,
        // becomes 500 and gives 1500 us.
        while (fraction_digits++ < 3)
            fraction *= 10;
        at_us = ms * 1000 + fraction;
    }
    change = {at_us, uint8_t(pin), uint8_t(level)};
    return true;
}

namespace {

// The first change of the pin after at_us.
std::vector<PinLevelChange>::const_iterator first_after(const std::vector<PinLevelChange>& changes,
                                                        uint64_t at_us) {
    // Strictly later changes only, so the element before the result, if there is one, is the last
    // at or before at_us.
    return std::upper_bound(
        changes.begin(), changes.end(), at_us,
        [](uint64_t t, const PinLevelChange& change) { return t < change.at_us; });
}

}  // namespace

void add_pin_change(PinSchedule& schedule, const PinLevelChange& change) {
    std::vector<PinLevelChange>& changes = schedule.changes[change.pin & (MODULE_PINS - 1)];
    schedule.given[change.pin & (MODULE_PINS - 1)] = true;
    auto later = first_after(changes, change.at_us);
    if (later != changes.begin() && (later - 1)->at_us == change.at_us) {
        // later is a const_iterator, so the entry is written through its index.
        changes[std::size_t(later - changes.begin()) - 1].level = change.level;
        return;
    }
    // Inserting before the first later change keeps the vector sorted, whatever order changes are
    // added in.
    changes.insert(later, change);
}

bool schedule_given(const PinSchedule& schedule) {
    return std::any_of(std::begin(schedule.given), std::end(schedule.given),
                       [](bool given) { return given; });
}

int scheduled_level(const PinSchedule& schedule, int pin, uint64_t at_us) {
    if (pin < 0 || pin >= MODULE_PINS) return 0;
    const std::vector<PinLevelChange>& changes = schedule.changes[pin];
    auto later = first_after(changes, at_us);
    // With changes to 1 at 100 and to 0 at 250, time 99 gives 0, 100 gives 1 and 250 gives 0.
    return later == changes.begin() ? 0 : (later - 1)->level;
}

uint64_t next_scheduled_change(const PinSchedule& schedule, int pin, uint64_t after_us) {
    if (pin < 0 || pin >= MODULE_PINS) return MODULE_NEVER;
    const std::vector<PinLevelChange>& changes = schedule.changes[pin];
    // A change exactly at after_us is not returned, so a caller can feed each result back in and
    // move forward.
    auto later = first_after(changes, after_us);
    return later == changes.end() ? MODULE_NEVER : later->at_us;
}

}  // namespace vpc
