/*
 * Reads a YAML scenario into typed steps, or gives one message with file, line and column.
 * read_scenario loads the text, read_top takes the top-level keys, and read_step finds each step's
 * row in STEP_ROWS, which says whether a single value, a map of fields or both are accepted.
 * Setters named in the tables check each value and store it in the Step, so a new step or field is
 * mostly a new row. The helpers report trouble by throwing through refuse, and read_scenario
 * catches it; parse_duration instead returns false and leaves the wording to its caller.
 */
#include "tools/scenario.h"

#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <iterator>

namespace {

// Thrown by refuse and caught in read_scenario. The mark counts lines and columns from 0; the
// message adds 1.
struct ScenarioError {
    YAML::Mark mark;
    std::string message;
};

// Being noreturn, it lets the callers go on after a check as if the value were good, without an
// else or a result to pass back.
[[noreturn]] void refuse(const YAML::Node& node, const std::string& message) {
    throw ScenarioError{node.Mark(), message};
}

std::string scalar_of(const YAML::Node& node, const char* what) {
    // A key with nothing after it is null in YAML, not a scalar, so it is refused here as well.
    // Quotes are gone by this point: 1 and "1" read the same.
    if (!node.IsScalar()) refuse(node, std::string(what) + " is a single value, not a list or map");
    return node.Scalar();
}

// digits: an unsigned number up to limit.
unsigned whole_number(const YAML::Node& node, const char* what, unsigned limit) {
    std::string text = scalar_of(node, what);
    // Nine digits are at most 999999999, which fits in 32 bits, so strtoul can't overflow. Testing
    // the characters first also keeps out the signs and spaces that strtoul would accept.
    bool digits = !text.empty() && text.size() <= 9;
    for (char c : text)
        digits = digits && c >= '0' && c <= '9';
    unsigned long value = digits ? std::strtoul(text.c_str(), nullptr, 10) : 0;
    if (!digits || value > limit)
        refuse(node, std::string(what) + " is a whole number from 0 to " + std::to_string(limit) +
                         ", not \"" + text + "\"");
    return unsigned(value);
}

uint64_t duration_of(const YAML::Node& node, const char* what) {
    uint64_t us = 0;
    std::string text = scalar_of(node, what);
    if (!parse_duration(text, us))
        refuse(node,
               std::string(what) + " is a time in us, ms or s (as 250ms), not \"" + text + "\"");
    return us;
}

// ------------------------------------------------------------------ the fields of the steps

using FieldSetter = void (*)(Step& step, const YAML::Node& value);

void set_pin(Step& step, const YAML::Node& value) {
    step.pin = int(whole_number(value, "pin", 15));
}

// pin levels: 0, 1, or z for a pin that the module does not drive
void set_level(Step& step, const YAML::Node& value) {
    // Compared as text, so 01 or true is not a level.
    std::string text = scalar_of(value, "level");
    if (text == "0" || text == "1") {
        step.level = text[0] - '0';
    } else if (text == "z" || text == "Z") {
        step.level = LEVEL_INPUT;
    } else {
        refuse(value, "level is 0, 1, or z (not driven), not \"" + text + "\"");
    }
}

// the level set from outside, or a press's level: 0 or 1
void set_input_level(Step& step, const YAML::Node& value) {
    set_level(step, value);
    // set_level has already stored the value, but the throw abandons the whole step, so it goes no
    // further.
    if (step.level == LEVEL_INPUT) refuse(value, "level is 0 or 1 here");
}

void set_text(Step& step, const YAML::Node& value) {
    step.text = scalar_of(value, "text");
    if (step.text.empty()) refuse(value, "the text is empty");
}

void set_for(Step& step, const YAML::Node& value) {
    // Shares time_us with set_delay; no step accepts both.
    step.time_us = duration_of(value, "for");
}

void set_delay(Step& step, const YAML::Node& value) {
    step.time_us = duration_of(value, "delay");
}

void set_timeout(Step& step, const YAML::Node& value) {
    step.timeout_us = duration_of(value, "timeout");
}

void set_period(Step& step, const YAML::Node& value) {
    step.period_us = duration_of(value, "period");
    // parse_duration accepts 0us, so zero has to be refused separately.
    if (step.period_us == 0) refuse(value, "period is longer than 0");
}

void set_high(Step& step, const YAML::Node& value) {
    step.high_us = duration_of(value, "high");
    // Records that the field was given, since high_us alone can't tell a high time of 0 from a
    // missing one.
    step.has_high = true;
}

void set_cycles(Step& step, const YAML::Node& value) {
    step.cycles = whole_number(value, "cycles", 100'000);
    // whole_number accepts 0 for every field, so the lower bound is checked here.
    if (step.cycles == 0) refuse(value, "cycles is at least 1");
}

void set_hz(Step& step, const YAML::Node& value) {
    std::string text = scalar_of(value, "hz");
    char* end = nullptr;
    double hz = std::strtod(text.c_str(), &end);
    // The range is written as a negated "inside" test so that nan, which strtod accepts and which
    // fails every comparison, is refused too. The test of *end refuses trailing text such as
    // 440Hz.
    if (text.empty() || *end != 0 || !(hz > 0 && hz <= 1e6))
        refuse(value, "hz is a frequency above 0 in hertz, not \"" + text + "\"");
    step.hz = hz;
}

// "2%" or "0.5%" (of the expected value); for times also an amount ("1ms").
void read_tolerance(Step& step, const YAML::Node& value, bool time_allowed) {
    std::string text = scalar_of(value, "tolerance");
    if (!text.empty() && text.back() == '%') {
        // The share in parts per million: a percentage with up to four decimals.
        std::string number = text.substr(0, text.size() - 1);
        // Without a dot, substr takes the whole number and decimals stays empty. A second dot
        // lands in decimals and fails the digit test below.
        std::size_t dot = number.find('.');
        std::string whole = number.substr(0, dot);
        std::string decimals = dot == std::string::npos ? "" : number.substr(dot + 1);
        // Digits are needed on both sides of a dot, so "2.%" and ".5%" are refused.
        bool ok = !whole.empty() && whole.size() <= 3 && decimals.size() <= 4 &&
                  (dot == std::string::npos || !decimals.empty());
        for (char c : whole + decimals)
            ok = ok && c >= '0' && c <= '9';
        uint64_t ppm = 0;
        if (ok) {
            // Padding to four places makes the decimals a count of millionths: 0.5% has "5",
            // padded to "5000", which gives 0 * 10000 + 5000 = 5000 ppm; 2% gives 20000.
            while (decimals.size() < 4)
                decimals += '0';
            ppm = std::strtoull(whole.c_str(), nullptr, 10) * 10'000 +
                  std::strtoull(decimals.c_str(), nullptr, 10);
        }
        // Three digits before the dot allow up to 999, so the upper bound is needed as well:
        // 100.0001% is 1000001 ppm and is refused.
        if (!ok || ppm > 1'000'000) refuse(value, "tolerance is a percentage from 0% to 100%");
        // The first member says how to read the second: true for parts per million, false for
        // microseconds.
        step.tolerance = {true, ppm};
        return;
    }
    uint64_t us = 0;
    if (time_allowed && parse_duration(text, us)) {
        step.tolerance = {false, us};
        return;
    }
    refuse(value, time_allowed ? "tolerance is a percentage (2%) or a time (1ms)"
                               : "tolerance is a percentage (1%)");
}

void set_time_tolerance(Step& step, const YAML::Node& value) {
    read_tolerance(step, value, true);
}

// The expected value of a frequency step is in hertz, so an amount of time would make no sense as
// its tolerance.
void set_share_tolerance(Step& step, const YAML::Node& value) {
    read_tolerance(step, value, false);
}

// What a step's map may hold. The order of the rows doesn't bind the file; it only sets the order
// in which messages list fields and report missing ones.
struct FieldRow {
    const char* name;
    FieldSetter set;
    bool required;
};

constexpr FieldRow TEXT_FIELDS[] = {{"text", set_text, true}};
constexpr FieldRow WAIT_SERIAL_FIELDS[] = {{"text", set_text, true},
                                           {"timeout", set_timeout, false}};
constexpr FieldRow SET_PIN_FIELDS[] = {{"pin", set_pin, true}, {"level", set_input_level, true}};
constexpr FieldRow PRESS_FIELDS[] = {
    {"pin", set_pin, true}, {"for", set_for, true}, {"level", set_input_level, false}};
constexpr FieldRow EXPECT_PIN_FIELDS[] = {{"pin", set_pin, true}, {"level", set_level, true}};
constexpr FieldRow WAIT_PIN_FIELDS[] = {
    {"pin", set_pin, true}, {"level", set_level, true}, {"timeout", set_timeout, false}};
constexpr FieldRow HOLD_FIELDS[] = {
    {"pin", set_pin, true}, {"level", set_level, true}, {"for", set_for, true}};
// The longest of the field tables, which is why the size check in read_fields names it.
constexpr FieldRow BLINK_FIELDS[] = {
    {"pin", set_pin, true},        {"period", set_period, true},
    {"high", set_high, false},     {"tolerance", set_time_tolerance, false},
    {"cycles", set_cycles, false}, {"timeout", set_timeout, false},
};
constexpr FieldRow FREQUENCY_FIELDS[] = {
    {"pin", set_pin, true},
    {"hz", set_hz, true},
    {"tolerance", set_share_tolerance, false},
    {"cycles", set_cycles, false},
    {"timeout", set_timeout, false},
};

// A step: its name in the file, what the short form (a single value) sets, its fields.
struct StepRow {
    // Matched exactly against the key in the file, and also what step_name gives back.
    const char* name;
    StepKind kind;
    FieldSetter short_form;  // nullptr: only the map
    const FieldRow* fields;  // nullptr: only the short form
    std::size_t field_count;
    // Shown in error messages as the way to write the step, so it has to follow any change to the
    // fields.
    const char* example;
};

// Takes the length from the array's type. A StepRow keeps only a pointer, so the count must be
// captured where the array is still visible.
template <std::size_t N>
constexpr std::size_t count(const FieldRow (&)[N]) {
    return N;
}

// Each row needs a short form, fields or both; with neither, read_step would refuse every value.
constexpr StepRow STEP_ROWS[] = {
    {"delay", StepKind::Delay, set_delay, nullptr, 0, "delay: 250ms"},
    {"write-serial", StepKind::WriteSerial, set_text, TEXT_FIELDS, count(TEXT_FIELDS),
     "write-serial: \"42\\r\""},
    {"wait-serial", StepKind::WaitSerial, set_text, WAIT_SERIAL_FIELDS, count(WAIT_SERIAL_FIELDS),
     "wait-serial: {text: \"Ready\", timeout: 1s}"},
    {"set-pin", StepKind::SetPin, nullptr, SET_PIN_FIELDS, count(SET_PIN_FIELDS),
     "set-pin: {pin: 5, level: 1}"},
    {"press", StepKind::Press, nullptr, PRESS_FIELDS, count(PRESS_FIELDS),
     "press: {pin: 5, for: 50ms}"},
    {"expect-pin", StepKind::ExpectPin, nullptr, EXPECT_PIN_FIELDS, count(EXPECT_PIN_FIELDS),
     "expect-pin: {pin: 0, level: 1}"},
    {"wait-pin", StepKind::WaitPin, nullptr, WAIT_PIN_FIELDS, count(WAIT_PIN_FIELDS),
     "wait-pin: {pin: 0, level: 1, timeout: 10ms}"},
    {"expect-hold", StepKind::ExpectHold, nullptr, HOLD_FIELDS, count(HOLD_FIELDS),
     "expect-hold: {pin: 0, level: 1, for: 500ms}"},
    {"expect-blink", StepKind::ExpectBlink, nullptr, BLINK_FIELDS, count(BLINK_FIELDS),
     "expect-blink: {pin: 0, period: 1s, high: 500ms, tolerance: 2%, cycles: 3}"},
    {"expect-frequency", StepKind::ExpectFrequency, nullptr, FREQUENCY_FIELDS,
     count(FREQUENCY_FIELDS), "expect-frequency: {pin: 3, hz: 440, tolerance: 1%}"},
    {"expect-serial", StepKind::ExpectSerial, set_text, TEXT_FIELDS, count(TEXT_FIELDS),
     "expect-serial: \"Sum: 55\""},
};

std::string step_names() {
    std::string names;
    for (const StepRow& row : STEP_ROWS)
        names += std::string(names.empty() ? "" : ", ") + row.name;
    return names;
}

void read_fields(const StepRow& row, const YAML::Node& map, Step& step) {
    // One flag for each field of the row, by index. The assertion looks at BLINK_FIELDS alone, so
    // if another table becomes the longest it must be named there instead.
    bool seen[8] = {};
    static_assert(std::size(BLINK_FIELDS) <= std::size(seen));
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        YAML::Node key = entry->first;
        std::string name = scalar_of(key, "a field's name");
        std::size_t k = 0;
        while (k < row.field_count && name != row.fields[k].name)
            ++k;
        // The search ran through all the fields without a match. The message lists the allowed
        // names, so a misspelling is easy to put right.
        if (k == row.field_count) {
            std::string allowed;
            for (std::size_t j = 0; j < row.field_count; ++j)
                allowed += std::string(j ? ", " : "") + row.fields[j].name;
            refuse(key, std::string(row.name) + " has no field \"" + name + "\" (it has " +
                            allowed + ")");
        }
        // Refused, because otherwise the later value would silently replace the earlier one.
        if (seen[k]) refuse(key, std::string(row.name) + ": " + name + " given twice");
        seen[k] = true;
        row.fields[k].set(step, YAML::Node(entry->second));
    }
    // Checked only after the whole map is read, so the fields may come in any order. The error
    // points at the map, as a missing field has no place of its own.
    for (std::size_t k = 0; k < row.field_count; ++k) {
        if (row.fields[k].required && !seen[k])
            refuse(map, std::string(row.name) + " needs " + row.fields[k].name + " (" +
                            row.example + ")");
    }
}

// - NAME: VALUE, where VALUE is the short form or a map of fields
Step read_step(const YAML::Node& item) {
    // Each list item holds exactly one step. Two names under one dash make a map of size 2 and are
    // refused.
    if (!item.IsMap() || item.size() != 1)
        refuse(item, "a step is one of " + step_names() + ", with its value (delay: 250ms)");
    auto only = item.begin();
    YAML::Node key = only->first;
    YAML::Node value = only->second;
    std::string name = scalar_of(key, "a step's name");
    const StepRow* row = nullptr;
    for (const StepRow& r : STEP_ROWS) {
        if (name == r.name) row = &r;
    }
    if (!row) refuse(key, "no step \"" + name + "\" (the steps: " + step_names() + ")");
    Step step;
    step.kind = row->kind;
    // The marks count from 0, while people and editors count lines and columns from 1.
    step.line = unsigned(key.Mark().line + 1);
    step.column = unsigned(key.Mark().column + 1);
    // These defaults must be set before the fields are read, so that a cycles: in the file
    // replaces them.
    if (step.kind == StepKind::ExpectBlink) step.cycles = 3;
    if (step.kind == StepKind::ExpectFrequency) step.cycles = 10;
    // The row decides which forms are open. A map for delay, or a single value for set-pin, falls
    // through to the last branch, which shows the example.
    if (value.IsMap() && row->fields) {
        read_fields(*row, value, step);
    } else if (value.IsScalar() && row->short_form) {
        row->short_form(step, value);
    } else {
        // A missing value is reported at its key, which is the text the reader can find in the
        // file.
        refuse(value.IsNull() ? key : value,
               std::string(row->name) + " is written " + row->example);
    }
    return step;
}

std::string base_name(const std::string& file) {
    std::size_t slash = file.rfind('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    // Drops only the last extension: tests/a.b.yaml gives a.b. A dot at the start is part of the
    // name, so .yaml stays whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// name: TEXT, timeout: TIME, steps: [STEP...]
void read_top(const YAML::Node& top, Scenario& scenario) {
    // An empty file loads as a null node and is refused here.
    if (!top.IsMap()) refuse(top, "a scenario is a map of name:, timeout: and steps:");
    bool has_steps = false;
    for (auto entry = top.begin(); entry != top.end(); ++entry) {
        YAML::Node key = entry->first;
        YAML::Node value = entry->second;
        std::string name = scalar_of(key, "a key");
        if (name == "name") {
            scenario.name = scalar_of(value, "name");
        } else if (name == "timeout") {
            scenario.timeout_us = duration_of(value, "timeout");
        } else if (name == "steps") {
            // An empty list is refused like a missing one, so a scenario that reads without error
            // has at least one step.
            if (!value.IsSequence() || value.size() == 0)
                refuse(value.IsNull() ? key : value, "steps is a list of at least one step");
            for (const YAML::Node& item : value)
                scenario.steps.push_back(read_step(item));
            has_steps = true;
        } else {
            refuse(key, "no key \"" + name + "\" in a scenario (it has name, timeout, steps)");
        }
    }
    if (!has_steps) refuse(top, "a scenario needs steps:");
}

}  // namespace

bool read_scenario(const std::string& file, const std::string& text, Scenario& scenario,
                   std::string& error) {
    // Clears what an earlier read left. After a failure the scenario may hold the steps read
    // before the problem, so it is to be used only when the result is true.
    scenario = Scenario{};
    scenario.file = file;
    // Set before the file is read, so that a name: key replaces it.
    scenario.name = base_name(file);
    YAML::Mark mark;
    try {
        YAML::Node top = YAML::Load(text);
        read_top(top, scenario);
        return true;
    } catch (const ScenarioError& problem) {
        mark = problem.mark;
        error = problem.message;
    } catch (const YAML::Exception& problem) {
        mark = problem.mark;
        // msg is the bare text; what() would include a position of its own beside the one added
        // below.
        error = problem.msg;
    }
    // A mark of -1 (an empty file) is the start.
    error = file + ":" + std::to_string(mark.line < 0 ? 1 : mark.line + 1) + ":" +
            std::to_string(mark.column < 0 ? 1 : mark.column + 1) + ": " + error;
    return false;
}

const char* step_name(StepKind kind) {
    for (const StepRow& row : STEP_ROWS) {
        if (row.kind == kind) return row.name;
    }
    // Reached only for a kind that has no row in STEP_ROWS.
    return "?";
}

// Works in integers throughout, so a time is either exact or refused. us is written only on
// success, and the whole text must match.
bool parse_duration(const std::string& text, uint64_t& us) {
    // NUMBER[.DECIMALS] [ ] UNIT
    std::size_t at = 0;
    uint64_t whole = 0;
    int whole_digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++whole_digits) {
        // Twelve digits of seconds are below 10^18 microseconds, which fits in 64 bits, so the
        // scaling at the end can't overflow.
        if (whole_digits >= 12) return false;
        whole = whole * 10 + uint64_t(text[at] - '0');
    }
    uint64_t fraction = 0;
    int fraction_digits = 0;
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            if (++fraction_digits > 6) return false;
            fraction = fraction * 10 + uint64_t(text[at] - '0');
        }
        // A dot needs digits after it, so "1.s" is refused; the next check refuses ".5s" in the
        // same way.
        if (fraction_digits == 0) return false;
    }
    if (whole_digits == 0) return false;
    // One space at most: with two, the unit would begin with a space and match nothing.
    if (at < text.size() && text[at] == ' ') ++at;
    std::string unit = text.substr(at);
    // 0 stands for an unknown unit. The unit is all the rest of the text, so "5ms " fails as well.
    uint64_t scale = unit == "us" ? 1 : unit == "ms" ? 1000 : unit == "s" ? 1'000'000 : 0;
    if (scale == 0) return false;
    // The decimals in microseconds: whole ones only.
    uint64_t power = 1;
    for (int i = 0; i < fraction_digits; ++i)
        power *= 10;
    // 1.5ms has fraction 5 and power 10: 5 * 1000 divides by 10, giving 1000 + 500 = 1500. For
    // 0.5us, 5 * 1 leaves a remainder, and the time is refused instead of rounded.
    if (fraction * scale % power != 0) return false;
    us = whole * scale + fraction * scale / power;
    return true;
}
