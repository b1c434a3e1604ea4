// The language reference: one row for each instruction and each keyword a program can write,
// with its form, its arguments, what the module does with it, and an example with what running
// it gives. The reference in docs/LANGUAGE.md and ft2lang(7) and `ft2c --explain` come from
// these rows, as the hover and completion texts of a language server are meant to, so they say
// the same. The compile errors and the run errors have their tables beside it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class ReferenceKind : uint8_t {
    INSTRUCTION,
    DECLARATION,  // CON, DATA, VAR
    SIZE,         // BIT, NIB, BYTE, WORD
    MODIFIER,     // .BIT0, .HIGHBYTE ...
    VARIABLE,     // the pin words and W0 .. W12, B0 .. B25
    CONSTANT,     // CR, MSBFIRST ...
    KEYWORD,      // TO, STEP, THEN
    OPERATOR,
    ITEM_WORD,  // ASC, STR, REP, SKIP, WAITSTR, WAIT, NUM, SNUM
    FORMATTER,  // DEC, HEX4, ISBIN ...
    PUNCTUATION,
};

constexpr uint8_t REFERENCE_ARGUMENTS = 8;
constexpr uint8_t REFERENCE_PIN_CHANGES = 24;
constexpr uint8_t NO_PIN = 0xFF;
constexpr int8_t PIN_INPUT = -1;  // the pin is an input: not driven by the module

struct ReferenceArgument {
    const char* name = nullptr;  // nullptr ends the list
    const char* meaning = "";    // what it is, with its unit and range
};

// A change of a pin as a value change dump of ft2run shows it.
struct PinChangeNote {
    uint8_t pin = NO_PIN;  // NO_PIN ends the list
    int8_t level = 0;      // 0, 1 or PIN_INPUT
    uint32_t at_us = 0;    // module time from the start of the run
};

struct ReferenceEntry {
    ReferenceKind kind;
    // Every spelling the row covers, separated by blanks ("DEC DEC1 DEC2 DEC3 DEC4 DEC5"); the
    // first is its title.
    const char* names;
    const char* form;     // "PULSOUT pin, duration"
    const char* summary;  // one line
    ReferenceArgument arguments[REFERENCE_ARGUMENTS] = {};
    const char* details = "";  // what the module does; paragraphs separated by an empty line
    const char* time = "";     // the module time it takes, for an instruction
    // A program that compiles ("" for none), the ft2run options and standard input it runs
    // with, what it sends on pin 16 (a CR shown as a line end), and the pins' changes.
    const char* example = "";
    const char* run_options = "";
    const char* input = "";
    const char* output = "";
    PinChangeNote pins[REFERENCE_PIN_CHANGES] = {};
};

struct CompileErrorEntry {
    const char* message;  // exactly as the compiler raises it
    const char* cause;    // what usually causes it
    const char* example;  // a program that fails with it ("" when it takes a large program)
};

struct RunErrorEntry {
    const char* message;  // as the module reports it, before " at bit address XXXXh"
    const char* cause;
};

std::span<const ReferenceEntry> reference_entries();
std::span<const CompileErrorEntry> compile_error_entries();
std::span<const RunErrorEntry> run_error_entries();

// The row that covers name, compared without regard to case; nullptr when none does.
const ReferenceEntry* find_reference(std::string_view name);
// Calls visit for each name of the row.
template <typename Visit>
void for_each_reference_name(const ReferenceEntry& entry, Visit visit) {
    std::string_view names = entry.names;
    while (!names.empty()) {
        std::size_t blank = names.find(' ');
        visit(names.substr(0, blank));
        names = blank == std::string_view::npos ? std::string_view() : names.substr(blank + 1);
    }
}
std::string_view reference_title(const ReferenceEntry& entry);  // its first name

// Module time in milliseconds as the reference writes it: "0", "500.5", "0.014".
std::string format_milliseconds(uint32_t at_us);
// The pin changes of the example in words: "Pin 3: high at 0 ms, low at 1 ms." a line a pin,
// pins in the order of their first change; "" when it drives none.
std::string describe_pin_changes(const ReferenceEntry& entry);
// The row as plain text for a terminal: form, summary, arguments, details, time, example.
std::string explain_text(const ReferenceEntry& entry);
