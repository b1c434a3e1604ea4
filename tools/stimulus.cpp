/*
 * Turns the text of a value change dump into level changes of module pins. read_stimulus sets up a
 * StimulusReader and runs its read, which takes words from Tokens one at a time: the definitions
 * fill the list of wires, $enddefinitions matches them to pins, and the value changes after it go
 * to the schedule with the time last read. The definitions therefore have to come before the first
 * value change. Errors are thrown as StimulusError from any depth and become text in
 * read_stimulus.
 */
#include "tools/stimulus.h"

#include <cstdlib>
#include <string_view>

namespace {

// A word of the dump and where it starts.
struct Token {
    // A view into the dump's text, not a copy, so a token is usable only while that text lives.
    std::string_view text;
    unsigned line;
    unsigned column;
};

// Where at.line is 0 the error has no place in the dump, since real lines count from 1;
// read_stimulus then leaves out line and column.
struct StimulusError {
    Token at;
    std::string message;
};

[[noreturn]] void refuse(const Token& at, const std::string& message) {
    throw StimulusError{at, message};
}

// The dump as words separated by white space.
struct Tokens {
    std::string_view text;
    std::size_t at = 0;
    unsigned line = 1;
    // Offset of the current line's first character; columns are counted from it, so the first
    // character is column 1 and a tab counts as one column.
    std::size_t line_start = 0;

    bool next(Token& token) {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) {
            if (text[at] == '\n') {
                ++line;
                line_start = at + 1;
            }
            ++at;
        }
        if (at >= text.size()) return false;
        std::size_t start = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r' &&
               text[at] != '\n')
            ++at;
        token = {text.substr(start, at - start), line, unsigned(start - line_start + 1)};
        return true;
    }
    Token expect(const Token& after, const char* what) {
        Token token;
        if (!next(token)) refuse(after, std::string("the dump ends where ") + what + " should be");
        return token;
    }
    // The words up to $end.
    std::vector<Token> section(const Token& keyword) {
        std::vector<Token> words;
        for (Token token = expect(keyword, "$end"); token.text != "$end";
             token = expect(keyword, "$end"))
            words.push_back(token);
        return words;
    }
};

struct Wire {
    std::string path;       // scope.scope.reference
    std::string reference;  // the name alone
    std::string code;       // the identifier its value changes use
    unsigned size;
    Token declared;
};

// The wire's pin by ft2run's own names P0 to P15, or -1.
int pin_named(const std::string& reference) {
    // Two or three characters leave one or two digits, so pin stays below 100 and cannot overflow.
    // P7 gives 7 and P12 gives 1 * 10 + 2 = 12; P07 is turned away for its leading zero and P16
    // for its range.
    if (reference.size() < 2 || reference.size() > 3 || reference[0] != 'P') return -1;
    int pin = 0;
    for (std::size_t i = 1; i < reference.size(); ++i) {
        if (reference[i] < '0' || reference[i] > '9') return -1;
        pin = pin * 10 + (reference[i] - '0');
    }
    if (reference.size() == 3 && reference[1] == '0') return -1;
    return pin < vpc::MODULE_PINS ? pin : -1;
}

// $timescale 1 us / 10ns / 100 ps: femtoseconds a step.
uint64_t timescale_fs(const Token& keyword, const std::vector<Token>& words) {
    std::string joined;
    // The number and the unit may be one word or two: "10ns" and "10 ns" both join to "10ns",
    // split below into "10" and "ns", which gives 10 * 1'000'000 = 10'000'000 fs a step.
    for (const Token& word : words)
        joined += word.text;
    std::size_t digits = 0;
    while (digits < joined.size() && joined[digits] >= '0' && joined[digits] <= '9')
        ++digits;
    std::string number = joined.substr(0, digits);
    std::string unit = joined.substr(digits);
    struct Unit {
        const char* name;
        uint64_t fs;
    };
    static constexpr Unit UNITS[] = {{"s", 1'000'000'000'000'000},
                                     {"ms", 1'000'000'000'000},
                                     {"us", 1'000'000'000},
                                     {"ns", 1'000'000},
                                     {"ps", 1'000},
                                     {"fs", 1}};
    if (number == "1" || number == "10" || number == "100") {
        for (const Unit& u : UNITS) {
            if (unit == u.name) return u.fs * std::strtoull(number.c_str(), nullptr, 10);
        }
    }
    refuse(words.empty() ? keyword : words[0],
           "$timescale is 1, 10 or 100 and a unit (s, ms, us, ns, ps, fs), not \"" + joined + "\"");
}

// One pass over one dump. The map and the schedule are references to the caller's objects, so they
// must outlive the reader, and pins is changed as reading goes on. The scopes form a stack,
// innermost last.
struct StimulusReader {
    const std::vector<StimulusWire>& map;
    vpc::PinSchedule& pins;
    std::vector<Wire> wires;
    std::vector<std::string> scopes;
    // For each identifier that drives a pin, the pin; resolved at $enddefinitions.
    std::vector<std::pair<std::string, int>> codes;
    bool resolved = false;
    uint64_t scale_fs = 1'000'000'000;  // 1 us unless the dump says otherwise
    uint64_t time = 0;
    // -1 until the pin's first value, which no level equals, so that even a first 0 reaches the
    // schedule.
    int last_level[vpc::MODULE_PINS];

    // $var TYPE SIZE CODE REFERENCE [INDEX] $end
    void declare(const Token& keyword, const std::vector<Token>& words) {
        if (words.size() < 4) refuse(keyword, "$var needs a type, a size, a code and a name");
        std::string size_text(words[1].text);
        char* end = nullptr;
        unsigned long size = std::strtoul(size_text.c_str(), &end, 10);
        if (size_text.empty() || *end != 0 || size == 0)
            refuse(words[1], "the size of a $var is a number of bits, not \"" + size_text + "\"");
        Wire wire{"", std::string(words[3].text), std::string(words[2].text), unsigned(size),
                  keyword};
        // Scopes top and ft2 with the name P3 give the path "top.ft2.P3". An index after the name
        // is not kept.
        for (const std::string& scope : scopes)
            wire.path += scope + ".";
        wire.path += wire.reference;
        wires.push_back(wire);
    }

    // Both refusals point to the wire's $var; asked only words the second. The pin counts as given
    // even when the dump never changes it.
    void drive(const Wire& wire, int pin, std::vector<bool>& taken, const std::string& asked) {
        if (wire.size != 1)
            refuse(wire.declared, "wire " + wire.path + " is " + std::to_string(wire.size) +
                                      " bits wide; a pin takes a wire of 1 bit");
        if (taken[std::size_t(pin)])
            refuse(wire.declared, "pin " + std::to_string(pin) + " has two wires (" + asked + ")");
        taken[std::size_t(pin)] = true;
        codes.emplace_back(wire.code, pin);
        pins.given[pin] = true;
    }

    void resolve(const std::string& file) {
        resolved = true;
        std::vector<bool> taken(vpc::MODULE_PINS, false);
        if (map.empty()) {
            // Without a map only the names count, in whatever scope: wires named P3 in two scopes
            // are refused by drive, even if they share a code.
            for (const Wire& wire : wires) {
                int pin = pin_named(wire.reference);
                if (pin >= 0) drive(wire, pin, taken, "two wires named P" + std::to_string(pin));
            }
            if (codes.empty())
                throw StimulusError{{},
                                    file +
                                        ": no wire named P0 to P15 (--stimulus-map "
                                        "NAME=PIN names others)"};
            return;
        }
        for (const StimulusWire& wanted : map) {
            const Wire* found = nullptr;
            for (const Wire& wire : wires) {
                if (wire.path != wanted.name && wire.reference != wanted.name) continue;
                // Wires with the same code are one signal declared in several places, so they are
                // not ambiguous and the last one is used. Different codes need the dotted path to
                // tell them apart.
                if (found && found->code != wire.code)
                    throw StimulusError{{},
                                        file + ": " + wanted.name +
                                            " names more than one wire (give its scopes: " +
                                            found->path + ", " + wire.path + ")"};
                found = &wire;
            }
            if (!found) throw StimulusError{{}, file + ": no wire named " + wanted.name};
            drive(*found, wanted.pin, taken, wanted.name);
        }
    }

    int pin_of(std::string_view code) const {
        for (const auto& [c, pin] : codes) {
            if (c == code) return pin;
        }
        return -1;
    }

    void change(const Token& at, std::string_view code, char value) {
        int pin = pin_of(code);
        if (pin < 0) return;
        int level = value == '1' ? 1 : 0;  // x and z: nothing drives the input
        // Repeats add nothing to the schedule. As x and z count as 0, a step from 0 to z is a
        // repeat and one from 1 to x is a fall.
        if (last_level[pin] == level) return;
        last_level[pin] = level;
        // In whole microseconds, rounded up: the module sees the level from the first
        // microsecond at which it holds.
        unsigned __int128 fs = (unsigned __int128)time * scale_fs;
        // The product needs 128 bits, as a step may be up to 10^17 fs (100 s). At 1 ns a step,
        // time 1500 is 1'500'000'000 fs; adding 999'999'999 before the division gives 2 us, while
        // time 1000 gives exactly 1.
        unsigned __int128 us = (fs + 999'999'999) / 1'000'000'000;
        // Checked before the cast below, which would cut off the upper bits.
        if (us > UINT64_MAX / 8) refuse(at, "time beyond what a run can reach");
        vpc::add_pin_change(pins, {uint64_t(us), uint8_t(pin), uint8_t(level)});
    }

    void read(const std::string& file, std::string_view text) {
        for (int& level : last_level)
            level = -1;
        Tokens tokens{text};
        Token token;
        while (tokens.next(token)) {
            std::string_view word = token.text;
            if (word[0] == '$') {
                if (word == "$var") {
                    declare(token, tokens.section(token));
                } else if (word == "$scope") {
                    std::vector<Token> words = tokens.section(token);
                    if (words.size() < 2) refuse(token, "$scope needs a type and a name");
                    scopes.emplace_back(words[1].text);
                } else if (word == "$upscope") {
                    tokens.section(token);
                    if (scopes.empty()) refuse(token, "$upscope without $scope");
                    scopes.pop_back();
                } else if (word == "$timescale") {
                    scale_fs = timescale_fs(token, tokens.section(token));
                } else if (word == "$enddefinitions") {
                    tokens.section(token);
                    // codes is filled here from the wires declared so far, which is why value
                    // changes are refused until then.
                    resolve(file);
                } else if (word == "$dumpvars" || word == "$dumpall" || word == "$dumpon" ||
                           word == "$dumpoff" || word == "$end") {
                    // The value changes inside them are read as any others.
                } else {
                    tokens.section(token);  // $date, $version, $comment and others
                }
                continue;
            }
            if (!resolved) refuse(token, "a value change before $enddefinitions");
            if (word[0] == '#') {
                std::string digits(word.substr(1));
                char* end = nullptr;
                unsigned long long t = std::strtoull(digits.c_str(), &end, 10);
                // strtoull would take a sign and read "-1" as a huge time, hence the check of the
                // first character. An equal time passes the next test, so a time may be repeated.
                if (digits.empty() || *end != 0 || digits[0] == '-' || digits[0] == '+')
                    refuse(token, "a time is # and a number, not \"" + std::string(word) + "\"");
                if (t < time) refuse(token, "time goes back from " + std::to_string(time));
                time = t;
            } else if (word[0] == '0' || word[0] == '1' || word[0] == 'x' || word[0] == 'X' ||
                       word[0] == 'z' || word[0] == 'Z') {
                if (word.size() < 2) refuse(token, "a value change without a code");
                change(token, word.substr(1), word[0]);
            } else if (word[0] == 'b' || word[0] == 'B' || word[0] == 'r' || word[0] == 'R') {
                // A vector or real value has its code in the next word ("b1010 A"), which must be
                // consumed here or it would be read as a change of its own.
                Token code = tokens.expect(token, "the code of a vector");
                if (pin_of(code.text) >= 0) refuse(token, "a vector value for a 1-bit pin wire");
            } else {
                refuse(token, "not a value change: \"" + std::string(word) + "\"");
            }
        }
        if (!resolved) throw StimulusError{{}, file + ": no $enddefinitions"};
    }
};

}  // namespace

bool parse_stimulus_map(const std::string& text, StimulusWire& wire, std::string& error) {
    // The last = splits, so a name may itself hold one: "a=b=3" is wire a=b on pin 3.
    std::size_t equals = text.rfind('=');
    std::string pin = equals == std::string::npos ? "" : text.substr(equals + 1);
    // Two digits at most keep atoi in range; "07" is read as 7, and "16" fails the range check
    // below.
    bool digits = !pin.empty() && pin.size() <= 2;
    for (char c : pin)
        digits = digits && c >= '0' && c <= '9';
    int number = digits ? std::atoi(pin.c_str()) : -1;
    if (equals == 0 || equals == std::string::npos || number < 0 || number >= vpc::MODULE_PINS) {
        error = "--stimulus-map " + text + ": the form is NAME=PIN, PIN 0 to 15";
        return false;
    }
    wire = {text.substr(0, equals), number};
    return true;
}

bool read_stimulus(const std::string& file, const std::string& text,
                   const std::vector<StimulusWire>& map, vpc::PinSchedule& pins,
                   std::string& error) {
    // Changes go straight into pins, so after a failure it may hold those read before the error.
    StimulusReader reader{map, pins, {}, {}, {}, false, 1'000'000'000, 0, {}};
    try {
        reader.read(file, text);
        return true;
    } catch (const StimulusError& problem) {
        if (problem.at.line == 0) {
            error = problem.message;
        } else {
            error = file + ":" + std::to_string(problem.at.line) + ":" +
                    std::to_string(problem.at.column) + ": " + problem.message;
        }
        return false;
    }
}
