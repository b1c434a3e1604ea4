/*
 * Holds the language help as constant tables (one entry per instruction, word or sign, one per
 * compile error, one per run error) and turns an entry into plain text for the reader. A caller
 * finds an entry by name or walks a whole table, then passes the entry on to be laid out as text.
 * The layout code joins the form, summary, arguments, details, time and example, leaving out parts
 * that are empty, and relies on small helpers to wrap prose, indent program text and word the pin
 * changes. The tables are constants and no function keeps state between calls, so the calls need
 * no order and returned pointers and spans stay valid for the whole run.
 */
#include "compiler/language_reference.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using K = ReferenceKind;

// Argument meanings that many instructions share.
constexpr const char* PIN = "the pin, 0 to 15 (the module takes the low four bits of the value)";
// Shared by the entries of GOTO, GOSUB, IF, BRANCH and BUTTON, so a change of wording here shows
// in all five. SERIN has its own texts for plabel and tlabel, since those also have to say when
// the jump is taken.
constexpr const char* LABEL = "a label of the program";
// Stands for a result variable that needs no further remark, as in LOOKUP, READ and SHIFTIN.
// LOOKDOWN, PULSIN, COUNT and RCTIME spell out their own text instead, because there the reader
// must learn what the number counts or in which unit it comes.
constexpr const char* TARGET = "a variable that receives the result";
// Used by RCTIME. PULSIN and BUTTON also take a level, but describe it in words of their own, so
// an edit here does not reach them. Taking the lowest bit means that a value of 3 counts as 1 and
// a value of 2 as 0.
constexpr const char* STATE = "the level, 0 or 1 (the module takes the lowest bit)";
// The baud rates follow from the formula: 84 + 20 is 104 µs a bit, and 1000000 / 104 is about
// 9615, near enough to 9600. In the same way 188 gives 208 µs, 396 gives 416 µs and 813 gives 833
// µs. Adding 16384 sets a bit above the mask 1FFFh (8191), so inverting the polarity leaves the
// bit time as it was. SEROUT and SERIN share this text, and DEBUG is compiled with the same mode
// 84.
constexpr const char* BAUD_MODE =
    "the bit time: (baudmode & 1FFFh) + 20 µs, so 84 is 9600 baud, 188 is 4800, 396 is 2400 "
    "and 813 is 1200; add 16384 for inverted polarity";
// The time of an instruction that takes no longer for larger arguments. The entries with a
// variable time write their "+ 250 µs" out in their own strings, and the pin times of the examples
// contain it as plain numbers: in the PAUSE example the pin goes low at 100500, which is 250 for
// HIGH, 100000 for the wait and 250 for PAUSE itself. A change of this constant alone would leave
// those texts and numbers behind.
constexpr const char* TIME_250 = "250 µs";

// clang-format off
constexpr ReferenceEntry ENTRIES[] = {
    // ------------------------------------------------------------ instructions
    {.kind = K::INSTRUCTION, .names = "FOR",
     .form = "FOR var = start TO end {STEP step}",
     .summary = "Starts a loop that runs to the matching NEXT.",
     .arguments = {{"var", "the loop variable, any variable"},
                   {"start", "the first value, 0 to 65535"},
                   {"end", "the last value, 0 to 65535"},
                   {"step", "how much var changes at each NEXT, 1 to 65535 (default 1); always "
                            "positive: the loop counts down when end is below start"}},
     .details = "FOR stores start into var; it is an assignment and nothing more. The matching "
                "NEXT does the rest: it computes end and start again, counts up when end is at "
                "least start and down otherwise, and goes back to the statement after FOR "
                "while var has not passed end. So the body always runs at least once, and "
                "after the loop var holds the value that ended it: 4 after FOR i = 1 TO 3.\n\n"
                "Give var room for that value: FOR b = 0 TO 255 with a byte b never ends, "
                "since 256 does not fit into it. Loops nest up to 16 deep; each FOR needs its "
                "own NEXT below it.",
     .time = "250 µs (the assignment)",
     .example = R"(i VAR BYTE
FOR i = 1 TO 3
  DEBUG DEC i, " "
NEXT
DEBUG "then ", DEC i)",
     .output = "1 2 3 then 4"},
    {.kind = K::INSTRUCTION, .names = "NEXT",
     .form = "NEXT",
     .summary = "Ends the body of the innermost open FOR loop.",
     .details = "NEXT belongs to the nearest FOR above it that has no NEXT yet; it takes no "
                "variable name. It evaluates the FOR's end and start again. Counting up (end "
                "at least start), the new value is var + step, and the loop goes on while that "
                "stays within 16 bits and at most end. Counting down, the new value is var - "
                "step, and the loop goes on while that does not go below 0 and is at least "
                "end. The new value is stored into var in both cases.",
     .time = TIME_250,
     .example = R"(i VAR BYTE
FOR i = 10 TO 1 STEP 3
  DEBUG DEC i, " "
NEXT)",
     .output = "10 7 4 1 "},
    {.kind = K::INSTRUCTION, .names = "GOTO",
     .form = "GOTO label",
     .summary = "Continues the program at a label.",
     .arguments = {{"label", LABEL}},
     .time = TIME_250,
     .example = R"(  GOTO Later
  DEBUG "not sent"
Later:
  DEBUG "here")",
     .output = "here"},
    {.kind = K::INSTRUCTION, .names = "GOSUB",
     .form = "GOSUB label",
     .summary = "Calls the subroutine at a label; its RETURN comes back after the GOSUB.",
     .arguments = {{"label", LABEL}},
     .details = "The module remembers up to four GOSUBs that have not returned yet. A fifth "
                "nested GOSUB makes it forget the oldest, so the matching fifth RETURN stops "
                "the program with the run error \"RETURN without GOSUB\". A program may hold "
                "at most 255 GOSUB statements; each takes 14 bits of EEPROM more for its "
                "return address.",
     .time = TIME_250,
     .example = R"(  GOSUB Hello
  GOSUB Hello
  END
Hello:
  DEBUG "hello", CR
  RETURN)",
     .output = "hello\nhello\n"},
    {.kind = K::INSTRUCTION, .names = "RETURN",
     .form = "RETURN",
     .summary = "Goes back to the statement after the last GOSUB.",
     .details = "A RETURN that no GOSUB called stops the program with the run error \"RETURN "
                "without GOSUB\"; put an END or a GOTO before the subroutines so that the "
                "program does not run into them.",
     .time = TIME_250,
     .example = R"(  GOSUB Outer
  DEBUG "done"
  END
Outer:
  DEBUG "outer "
  GOSUB Inner
  RETURN
Inner:
  DEBUG "inner "
  RETURN)",
     .output = "outer inner done"},
    {.kind = K::INSTRUCTION, .names = "IF",
     .form = "IF condition THEN label",
     .summary = "Continues at a label when a condition holds.",
     .arguments = {{"condition", "a value with comparisons (=, <>, <, >, <=, >=) joined by "
                                 "AND, OR, XOR and NOT; it holds when its value is not 0"},
                   {"label", LABEL}},
     .details = "Only a label can follow THEN. Otherwise the program goes on with the next "
                "statement. In a condition, arithmetic comes first, then the comparisons, then "
                "AND, OR and XOR from left to right (see \"Conditions\"). A comparison gives "
                "65535 when true and 0 when false.",
     .time = TIME_250,
     .example = R"(x VAR BYTE
x = 7
IF x > 5 AND x < 10 THEN InRange
DEBUG "outside"
END
InRange:
DEBUG "between 6 and 9")",
     .output = "between 6 and 9"},
    {.kind = K::INSTRUCTION, .names = "BRANCH",
     .form = "BRANCH index, [label, ...]",
     .summary = "Continues at the label that index picks from a list.",
     .arguments = {{"index", "0 for the first label, 1 for the second, ..."},
                   {"label", LABEL}},
     .details = "When index is not below the number of labels, the program goes on with the "
                "next statement.",
     .time = TIME_250,
     .example = R"(n VAR BYTE
n = 1
BRANCH n, [Zero, One, Two]
DEBUG "none"
END
Zero: DEBUG "zero" : END
One:  DEBUG "one" : END
Two:  DEBUG "two" : END)",
     .output = "one"},
    {.kind = K::INSTRUCTION, .names = "LOOKUP",
     .form = "LOOKUP index, [value, ...], var",
     .summary = "Picks a value from a list by its position.",
     .arguments = {{"index", "0 for the first value, 1 for the second, ..."},
                   {"value", "a value, 0 to 65535; a string counts as its characters"},
                   {"var", TARGET}},
     .details = "When index is not below the number of values, var keeps what it held.",
     .time = TIME_250,
     .example = R"(v VAR BYTE
LOOKUP 2, [10, 20, 30, 40], v
DEBUG DEC v, " "
LOOKUP 9, [10, 20, 30, 40], v
DEBUG DEC v)",
     .output = "30 30"},
    {.kind = K::INSTRUCTION, .names = "LOOKDOWN",
     .form = "LOOKDOWN value, {comparison} [item, ...], var",
     .summary = "Finds the position of the first item of a list that matches a value.",
     .arguments = {{"value", "the value to look for, 0 to 65535"},
                   {"comparison", "=, <>, <, >, <= or >= (default =): the first item for which "
                                  "value comparison item holds"},
                   {"item", "a value, 0 to 65535; a string counts as its characters"},
                   {"var", "receives the position: 0 for the first item, 1 for the second, ..."}},
     .details = "When no item matches, var keeps what it held.",
     .time = TIME_250,
     .example = R"(i VAR BYTE
LOOKDOWN 30, [10, 20, 30, 40], i
DEBUG DEC i, " "
LOOKDOWN 15, < [10, 20, 30, 40], i
DEBUG DEC i)",
     .output = "2 1"},
    {.kind = K::INSTRUCTION, .names = "RANDOM",
     .form = "RANDOM var",
     .summary = "Replaces a variable with the next number of a pseudo-random sequence.",
     .arguments = {{"var", "the variable, best a word; its value is the seed"}},
     .details = "The next number comes from var alone: 0 becomes ACE1h first; then var is "
                "shifted right by one bit, and when the bit shifted out was 1 it is combined "
                "with B400h by exclusive or. The same seed always gives the same sequence.",
     .time = TIME_250,
     .example = R"(r VAR WORD
RANDOM r
DEBUG DEC r, " "
RANDOM r
DEBUG DEC r)",
     .output = "57968 28984"},
    {.kind = K::INSTRUCTION, .names = "READ",
     .form = "READ address, var",
     .summary = "Reads one byte of the EEPROM.",
     .arguments = {{"address", "the EEPROM address, 0 to 2047 (the module takes the low 11 "
                               "bits); DATA places its bytes from 0 up"},
                   {"var", TARGET}},
     .time = TIME_250,
     .example = R"(Table DATA 5, 10, 15
v VAR BYTE
READ Table + 1, v
DEBUG DEC v)",
     .output = "10"},
    {.kind = K::INSTRUCTION, .names = "WRITE",
     .form = "WRITE address, value",
     .summary = "Writes one byte into the EEPROM.",
     .arguments = {{"address", "the EEPROM address, 0 to 2047 (the module takes the low 11 "
                               "bits)"},
                   {"value", "the byte to store; the module stores the low 8 bits"}},
     .details = "The byte stays there after the program ends, until the next download "
                "overwrites it. The program itself lies at the top of the EEPROM: writing "
                "there changes the program.",
     .time = "5 ms + 250 µs",
     .example = R"(v VAR BYTE
WRITE 100, 42
READ 100, v
DEBUG DEC v)",
     .output = "42"},
    {.kind = K::INSTRUCTION, .names = "PAUSE",
     .form = "PAUSE period",
     .summary = "Waits a number of milliseconds.",
     .arguments = {{"period", "the time in ms, 0 to 65535"}},
     .time = "period ms + 250 µs",
     .example = R"(HIGH 0
PAUSE 100
LOW 0)",
     .pins = {{0, 1, 0}, {0, 0, 100500}}},
    {.kind = K::INSTRUCTION, .names = "INPUT",
     .form = "INPUT pin",
     .summary = "Makes a pin an input.",
     .arguments = {{"pin", PIN}},
     .details = "The module stops driving the pin (DIRS bit 0). Its INS bit then reads the "
                "level that comes from outside.",
     .time = TIME_250,
     .example = R"(INPUT 7
DEBUG "pin 7 reads ", DEC IN7)",
     .run_options = "--pin 7=1",
     .output = "pin 7 reads 1"},
    {.kind = K::INSTRUCTION, .names = "OUTPUT",
     .form = "OUTPUT pin",
     .summary = "Makes a pin an output.",
     .arguments = {{"pin", PIN}},
     .details = "The module drives the pin (DIRS bit 1) at the level of its OUTS bit.",
     .time = TIME_250,
     .example = R"(OUTS = %1000
OUTPUT 3)",
     .pins = {{3, 1, 250}}},
    {.kind = K::INSTRUCTION, .names = "LOW",
     .form = "LOW pin",
     .summary = "Makes a pin an output and drives it low.",
     .arguments = {{"pin", PIN}},
     .details = "OUTS bit 0 and DIRS bit 1.",
     .time = TIME_250,
     .example = R"(HIGH 5
PAUSE 10
LOW 5)",
     .pins = {{5, 1, 0}, {5, 0, 10500}}},
    {.kind = K::INSTRUCTION, .names = "HIGH",
     .form = "HIGH pin",
     .summary = "Makes a pin an output and drives it high.",
     .arguments = {{"pin", PIN}},
     .details = "OUTS bit 1 and DIRS bit 1. An LED from the pin through a resistor to ground "
                "lights.",
     .time = TIME_250,
     .example = R"(HIGH 2
HIGH 3)",
     .pins = {{2, 1, 0}, {3, 1, 250}}},
    {.kind = K::INSTRUCTION, .names = "TOGGLE",
     .form = "TOGGLE pin",
     .summary = "Makes a pin an output and inverts its level.",
     .arguments = {{"pin", PIN}},
     .details = "OUTS bit inverted and DIRS bit 1.",
     .time = TIME_250,
     .example = R"(TOGGLE 1
TOGGLE 1
TOGGLE 1)",
     .pins = {{1, 1, 0}, {1, 0, 250}, {1, 1, 500}}},
    {.kind = K::INSTRUCTION, .names = "REVERSE",
     .form = "REVERSE pin",
     .summary = "Turns an output pin into an input, and an input into an output.",
     .arguments = {{"pin", PIN}},
     .details = "Inverts the pin's DIRS bit; OUTS stays as it is.",
     .time = TIME_250,
     .example = R"(HIGH 6
REVERSE 6
REVERSE 6)",
     .pins = {{6, 1, 0}, {6, PIN_INPUT, 250}, {6, 1, 500}}},
    {.kind = K::INSTRUCTION, .names = "SEROUT",
     .form = "SEROUT pin{\\fpin}, baudmode, {pace,} [item, ...]",
     .summary = "Sends items as serial bytes (8 data bits, no parity, 1 stop bit) on a pin.",
     .arguments = {{"pin", "0 to 15, or 16 for the PC link (the DEBUG terminal, or ft2run's "
                           "standard output)"},
                   {"fpin", "a flow-control pin; the module takes it as always ready"},
                   {"baudmode", BAUD_MODE},
                   {"pace", "ms to wait between two bytes, 0 to 65535 (only without fpin)"},
                   {"item", "what to send: see \"Items of DEBUG, SEROUT and SERIN\""}},
     .details = "With a flow-control pin the form is SEROUT pin\\fpin, baudmode, {timeout, "
                "tlabel,} [item, ...]: timeout in ms and tlabel a label to go to when the "
                "receiver is not ready in time; here it is always ready, so tlabel is never "
                "taken.\n\n"
                "On pins 0 to 15 the pin becomes an output at its idle level (high, or low "
                "when inverted), and each byte shows as a start bit, the 8 data bits from the "
                "lowest, and a stop bit.",
     .time = "each byte 10 bit times, with pace between bytes; then 250 µs",
     .example = R"(SEROUT 16, 84, ["Hi", CR]
SEROUT 16, 84, 10, ["slow"])",
     .output = "Hi\nslow"},
    {.kind = K::INSTRUCTION, .names = "SERIN",
     .form = "SERIN pin{\\fpin}, baudmode, {plabel,} {timeout, tlabel,} [item, ...]",
     .summary = "Receives serial bytes on a pin into items.",
     .arguments = {{"pin", "16 for the PC link (what the PC sends; ft2run's standard input); "
                           "on pins 0 to 15 nothing arrives in the virtual module"},
                   {"fpin", "a flow-control pin; taken as always ready"},
                   {"baudmode", BAUD_MODE},
                   {"plabel", "a label for parity errors; never taken"},
                   {"timeout", "ms to wait for each byte, 0 to 65535"},
                   {"tlabel", "the label to go to when a byte does not come in time"},
                   {"item", "where the bytes go: see \"Items of DEBUG, SEROUT and SERIN\""}},
     .details = "Without timeout SERIN waits as long as it takes. What the PC sends waits in "
                "a queue of 256 bytes until a SERIN 16 takes it; more bytes are dropped. The "
                "virtual module takes each byte when the PC has sent it, whatever the baud "
                "mode says.",
     .time = "until the last byte it needs has arrived; then 250 µs",
     .example = R"(n VAR WORD
SERIN 16, 84, 500, NoNumber, [DEC n]
DEBUG "n = ", DEC n
END
NoNumber:
DEBUG "no number")",
     .input = "42\n",
     .output = "n = 42"},
    {.kind = K::INSTRUCTION, .names = "PULSOUT",
     .form = "PULSOUT pin, duration",
     .summary = "Sends one pulse: inverts a pin for a time, then inverts it back.",
     .arguments = {{"pin", PIN},
                   {"duration", "the pulse length in units of 2 µs, 0 to 65535 (up to "
                                "131.07 ms)"}},
     .details = "The pin becomes an output at the level of its OUTS bit first; a low pin "
                "gives a high pulse. A duration of 0 sends no pulse.",
     .time = "duration × 2 µs + 250 µs",
     .example = "PULSOUT 3, 500",
     .pins = {{3, 1, 0}, {3, 0, 1000}}},
    {.kind = K::INSTRUCTION, .names = "PULSIN",
     .form = "PULSIN pin, state, var",
     .summary = "Measures the length of the next pulse on an input pin.",
     .arguments = {{"pin", PIN},
                   {"state", "1 to measure a high pulse, 0 for a low one"},
                   {"var", "receives the length in units of 2 µs; 0 when none came"}},
     .details = "The pin becomes an input. PULSIN waits for the pin to change to state (a "
                "pulse already under way is not measured), then measures until it changes "
                "back. When no pulse starts within 131.072 ms, or the pulse lasts longer, var "
                "becomes 0.",
     .time = "until the pulse ends (at most 131.072 ms waiting for it and as long again for "
             "it); then 250 µs",
     .example = R"(width VAR WORD
PULSIN 7, 1, width
DEBUG DEC width)",
     .run_options = "--pin 7=1@10 --pin 7=0@12",
     .output = "1000"},
    {.kind = K::INSTRUCTION, .names = "COUNT",
     .form = "COUNT pin, period, var",
     .summary = "Counts the rising edges on an input pin for a time.",
     .arguments = {{"pin", PIN},
                   {"period", "the time in ms, 0 to 65535"},
                   {"var", "receives the number of changes from low to high"}},
     .details = "The pin becomes an input.",
     .time = "period ms + 250 µs",
     .example = R"(n VAR WORD
COUNT 2, 100, n
DEBUG DEC n, " rising edges")",
     .run_options = "--pin 2=1@10 --pin 2=0@20 --pin 2=1@30 --pin 2=0@40 --pin 2=1@150",
     .output = "2 rising edges"},
    {.kind = K::INSTRUCTION, .names = "SHIFTOUT",
     .form = "SHIFTOUT dpin, cpin, mode, [value{\\bits}, ...]",
     .summary = "Sends values bit by bit on a data pin, with a clock pulse for each bit.",
     .arguments = {{"dpin", "the data pin, 0 to 15"},
                   {"cpin", "the clock pin, 0 to 15"},
                   {"mode", "LSBFIRST (0): the lowest bit first; MSBFIRST (1): the highest "
                            "bit first"},
                   {"value", "the value to send"},
                   {"bits", "how many of its low bits, 1 to 16 (default 8)"}},
     .details = "Both pins become outputs. For each bit the data pin takes the bit's level, "
                "then the clock pin is inverted for 14 µs and inverted back: the receiver "
                "takes the bit on that pulse. The clock rests at the level of its OUTS bit.",
     .time = "28 µs a bit; then 250 µs",
     .example = "SHIFTOUT 0, 1, MSBFIRST, [%1011\\4]",
     .pins = {{0, 1, 0}, {1, 0, 0}, {1, 1, 14}, {0, 0, 28}, {1, 0, 28}, {1, 1, 42},
              {0, 1, 56}, {1, 0, 56}, {1, 1, 70}, {1, 0, 84}, {1, 1, 98}, {1, 0, 112}}},
    {.kind = K::INSTRUCTION, .names = "SHIFTIN",
     .form = "SHIFTIN dpin, cpin, mode, [var{\\bits}, ...]",
     .summary = "Receives values bit by bit from a data pin, giving a clock pulse for each bit.",
     .arguments = {{"dpin", "the data pin, 0 to 15; it becomes an input"},
                   {"cpin", "the clock pin, 0 to 15; it becomes an output"},
                   {"mode", "MSBPRE (0), LSBPRE (1), MSBPOST (2) or LSBPOST (3): the highest "
                            "or the lowest bit first, read before or after the clock pulse"},
                   {"var", TARGET},
                   {"bits", "how many bits, 1 to 16 (default 8)"}},
     .details = "For each bit the clock pin is inverted for 14 µs and inverted back. A PRE "
                "mode reads the data pin before the pulse, a POST mode after it.",
     .time = "28 µs a bit; then 250 µs",
     .example = R"(v VAR BYTE
SHIFTIN 2, 3, MSBPRE, [v\4]
DEBUG BIN4 v)",
     .run_options = "--pin 2=1 --pin 2=0@0.02 --pin 2=1@0.05 --pin 2=0@0.07",
     .output = "1010",
     .pins = {{3, 0, 0}, {3, 1, 14}, {3, 0, 28}, {3, 1, 42}, {3, 0, 56}, {3, 1, 70},
              {3, 0, 84}, {3, 1, 98}, {3, 0, 112}}},
    {.kind = K::INSTRUCTION, .names = "RCTIME",
     .form = "RCTIME pin, state, var",
     .summary = "Measures how long an input pin stays at a level.",
     .arguments = {{"pin", PIN},
                   {"state", STATE},
                   {"var", "receives the time in units of 2 µs; 0 when the pin is not at "
                           "state at the start, or stays longer than 131.072 ms"}},
     .details = "The pin becomes an input. RCTIME is made for a capacitor charging or "
                "discharging through a resistor: the time tells the resistance.",
     .time = "as long as the pin stays at state (at most 131.072 ms); then 250 µs",
     .example = R"(t VAR WORD
RCTIME 4, 1, t
DEBUG DEC t)",
     .run_options = "--pin 4=1 --pin 4=0@3",
     .output = "1500"},
    {.kind = K::INSTRUCTION, .names = "BUTTON",
     .form = "BUTTON pin, downstate, delay, rate, workspace, targetstate, label",
     .summary = "Reads a push button with debounce and auto-repeat, in a loop.",
     .arguments = {{"pin", PIN},
                   {"downstate", "the level of the pin while the button is pressed, 0 or 1"},
                   {"delay", "passes the button must stay pressed before it repeats, 1 to "
                             "254; 0: an event on every pass; 255: no repeat"},
                   {"rate", "passes between two repeats"},
                   {"workspace", "a byte variable of this BUTTON alone, 0 at the start"},
                   {"targetstate", "1: go to label on an event; 0: go to label when there is "
                                   "none"},
                   {"label", LABEL}},
     .details = "BUTTON is meant to run in a loop; each pass makes the pin an input and looks "
                "at it once. Not pressed: workspace becomes 0 and there is no event. Pressed "
                "while workspace is 0: an event, and workspace becomes delay. Pressed "
                "otherwise: workspace counts down by one (255 stays), and on reaching 0 there "
                "is an event and workspace becomes rate.",
     .time = TIME_250,
     .example = R"(work VAR BYTE
i VAR BYTE
FOR i = 1 TO 6
  BUTTON 7, 1, 3, 1, work, 1, Event
  DEBUG "-"
  GOTO Again
Event:
  DEBUG "E"
Again:
NEXT)",
     .run_options = "--pin 7=1",
     .output = "E--EEE"},
    {.kind = K::INSTRUCTION, .names = "PWM",
     .form = "PWM pin, duty, cycles",
     .summary = "Drives a pin high for a share of each millisecond, then leaves it an input.",
     .arguments = {{"pin", PIN},
                   {"duty", "the high share, 0 to 255 (255 is always high; more counts as "
                            "255)"},
                   {"cycles", "how many cycles of 1 ms, 0 to 65535"}},
     .details = "Each cycle the pin is high for duty × 1000 / 255 µs and low for the rest. "
                "Through a resistor into a capacitor this gives a voltage of duty / 255 of "
                "the high level, which holds a while after the pin has become an input again.",
     .time = "cycles ms + 250 µs",
     .example = "PWM 5, 128, 2",
     .pins = {{5, 1, 0}, {5, 0, 501}, {5, 1, 1000}, {5, 0, 1501}, {5, PIN_INPUT, 2000}}},
    {.kind = K::INSTRUCTION, .names = "FREQOUT",
     .form = "FREQOUT pin, duration, freq1 {, freq2}",
     .summary = "Plays one tone, or two at once, on a pin.",
     .arguments = {{"pin", PIN},
                   {"duration", "the time in ms, 0 to 65535"},
                   {"freq1", "the frequency in Hz, 0 to 65535"},
                   {"freq2", "a second frequency in Hz, mixed with the first"}},
     .details = "A speaker (through a capacitor) on the pin plays the tone. The virtual module "
                "shows it on the pin as the sign of the sum of the sine waves: one frequency "
                "is its square wave. Afterwards the pin is an output, low.",
     .time = "duration ms + 250 µs",
     .example = "FREQOUT 2, 40, 50",
     .pins = {{2, 1, 0}, {2, 0, 10000}, {2, 1, 20000}, {2, 0, 30000}}},
    {.kind = K::INSTRUCTION, .names = "DTMFOUT",
     .form = "DTMFOUT pin, {ontime, offtime,} [tone, ...]",
     .summary = "Dials telephone tones on a pin.",
     .arguments = {{"pin", PIN},
                   {"ontime", "how long each tone sounds in ms (default 200)"},
                   {"offtime", "the silence after each tone in ms (default 50)"},
                   {"tone", "the key to dial, 0 to 9 for the digits"}},
     .details = "The virtual module does not make the sound: the pin is high while each tone "
                "sounds and low in between, and an output, low, at the end.",
     .time = "(ontime + offtime) ms per tone; then 250 µs",
     .example = "DTMFOUT 4, 100, 50, [1, 2]",
     .pins = {{4, 1, 0}, {4, 0, 100000}, {4, 1, 150000}, {4, 0, 250000}}},
    {.kind = K::INSTRUCTION, .names = "XOUT",
     .form = "XOUT mpin, zpin, [house\\keyorcommand{\\cycles}, ...]",
     .summary = "Sends X-10 power-line commands through an interface on two pins.",
     .arguments = {{"mpin", "the modulation pin, 0 to 15"},
                   {"zpin", "the zero-crossing pin, 0 to 15"},
                   {"house", "the house code, 0 to 15"},
                   {"keyorcommand", "a unit key 0 to 15, or UNITON, UNITOFF, UNITSOFF, "
                                    "LIGHTSON, DIM or BRIGHT"},
                   {"cycles", "how many times the command is sent (default 2)"}},
     .details = "The virtual module makes both pins outputs, low, and takes the time; it does "
                "not model the interface.",
     .time = "183 ms per cycle; then 250 µs",
     .example = "XOUT 0, 1, [0\\UNITON]",
     .pins = {{0, 0, 0}, {1, 0, 0}}},
    {.kind = K::INSTRUCTION, .names = "DEBUG",
     .form = "DEBUG item, ...",
     .summary = "Sends items to the PC: the DEBUG window of ft2edit, or ft2run's output.",
     .arguments = {{"item", "what to send: see \"Items of DEBUG, SEROUT and SERIN\""}},
     .details = "DEBUG is SEROUT 16, 84, [item, ...]: 9600 baud on the PC link, without "
                "brackets. After Alt-R, ft2edit opens its DEBUG window when the program has a "
                "DEBUG statement. CR starts a new line; CLS, HOME, BELL, BKSP and TAB also act "
                "in the window.",
     .time = "1.04 ms per byte; then 250 µs",
     .example = R"(x VAR BYTE
x = 65
DEBUG "x is ", DEC x, " or ", x, CR
DEBUG ? x)",
     .output = "x is 65 or A\nx = 65\n"},
    {.kind = K::INSTRUCTION, .names = "STOP",
     .form = "STOP",
     .summary = "Stops the program; the pins keep their state.",
     .details = "In the virtual module STOP and END do the same. A new download starts a "
                "program again.",
     .example = R"(HIGH 0
STOP
HIGH 1)",
     .pins = {{0, 1, 0}}},
    {.kind = K::INSTRUCTION, .names = "NAP",
     .form = "NAP period",
     .summary = "Rests for a short time: 18 ms × 2 to the power of period.",
     .arguments = {{"period", "0 to 7 (the module takes the low three bits): 18, 36, 72, "
                              "144, 288, 576, 1152 or 2304 ms"}},
     .time = "18 ms × 2^period + 250 µs",
     .example = R"(HIGH 0
NAP 2
LOW 0)",
     .pins = {{0, 1, 0}, {0, 0, 72500}}},
    {.kind = K::INSTRUCTION, .names = "SLEEP",
     .form = "SLEEP period",
     .summary = "Rests for a number of seconds.",
     .arguments = {{"period", "the time in s, 0 to 65535"}},
     .time = "period s + 250 µs",
     .example = R"(HIGH 0
SLEEP 1
LOW 0)",
     .pins = {{0, 1, 0}, {0, 0, 1000500}}},
    {.kind = K::INSTRUCTION, .names = "END",
     .form = "END",
     .summary = "Ends the program.",
     .details = "The module stops until the next download. The compiler puts an END after the "
                "last statement of every program, so a program that runs off its end stops "
                "there.",
     .example = R"(DEBUG "before"
END
DEBUG "after")",
     .output = "before"},

    // ------------------------------------------------------------ declarations
    {.kind = K::DECLARATION, .names = "CON",
     .form = "name CON constant-expression",
     .summary = "Gives a constant a name.",
     .arguments = {{"name", "a new name"},
                   {"constant-expression", "numbers and named constants with + - * / & | ^ "
                                           "<< >>, strictly from left to right"}},
     .details = "A constant takes no RAM and no EEPROM: the compiler puts its value wherever "
                "the name is used.",
     .example = R"(Led   CON 3
Speed CON 2 + 3 * 4
DEBUG DEC Speed
HIGH Led)",
     .output = "20",
     .pins = {{3, 1, 2330}}},
    {.kind = K::DECLARATION, .names = "DATA",
     .form = "{name} DATA item, ...",
     .summary = "Places bytes into the EEPROM at download time; the name is the first one's "
                "address.",
     .arguments = {{"item", "value, WORD value, value(count), WORD value(count), (count), "
                            "WORD (count), or @address"}},
     .details = "Items are placed one after another from address 0 on, across all DATA "
                "statements. A value is one byte (its low 8 bits); WORD makes it two bytes, "
                "low byte first. (count) repeats it count times; a count alone reserves bytes "
                "without a value. @address moves on to that address. A string is its "
                "characters. READ takes the bytes back.",
     .example = R"(Msg   DATA "Hi", 0
Words DATA WORD 1000, WORD 2000
c VAR BYTE
READ Msg + 1, c
DEBUG c, " ", DEC Words)",
     .output = "i 3"},
    {.kind = K::DECLARATION, .names = "VAR",
     .form = "name VAR size{(count)} | name VAR variable{.modifier ...}",
     .summary = "Declares a variable in RAM, an array of them, or a second name for a part of "
                "a variable.",
     .arguments = {{"size", "BIT, NIB, BYTE or WORD"},
                   {"count", "the number of elements of an array, 1 to 255"},
                   {"variable", "a variable already declared, or a predefined one; with "
                                "modifiers such as .HIGHBYTE it names a part of it"}},
     .details = "The variables share the 13 words W0 to W12 (208 bits). The compiler lays "
                "them out words first, from W0 up, then bytes, nibs and bits, each in the "
                "order of their declarations. So a program that declares variables should "
                "not use W0 to W12 or B0 to B25 besides. A second name (an alias) takes no "
                "RAM.",
     .example = R"(Total VAR WORD
Digits VAR NIB(4)
LowPart VAR Total.LOWBYTE
Total = 258
Digits(3) = 9
DEBUG DEC LowPart, " ", DEC Digits(3))",
     .output = "2 9"},

    // ------------------------------------------------------------ sizes
    {.kind = K::SIZE, .names = "BIT", .form = "name VAR BIT{(count)}",
     .summary = "A variable of 1 bit: 0 or 1."},
    {.kind = K::SIZE, .names = "NIB", .form = "name VAR NIB{(count)}",
     .summary = "A variable of 4 bits: 0 to 15."},
    {.kind = K::SIZE, .names = "BYTE", .form = "name VAR BYTE{(count)}",
     .summary = "A variable of 8 bits: 0 to 255."},
    {.kind = K::SIZE, .names = "WORD", .form = "name VAR WORD{(count)} | DATA WORD value",
     .summary = "A variable of 16 bits: 0 to 65535; in DATA, a value of two bytes."},

    // ------------------------------------------------------------ modifiers
    {.kind = K::MODIFIER,
     .names = "BIT0 BIT1 BIT2 BIT3 BIT4 BIT5 BIT6 BIT7 BIT8 BIT9 BIT10 BIT11 BIT12 BIT13 BIT14 "
              "BIT15",
     .form = "variable.BITn",
     .summary = "Bit n of a word, byte or nib, 0 being the lowest.",
     .example = R"(w VAR WORD
w = %100
DEBUG DEC w.BIT2, DEC w.BIT3)",
     .output = "10"},
    {.kind = K::MODIFIER, .names = "LOWBIT HIGHBIT", .form = "variable.LOWBIT",
     .summary = "The lowest or the highest bit of a variable.",
     .example = R"(b VAR BYTE
b = 128
DEBUG DEC b.HIGHBIT, DEC b.LOWBIT)",
     .output = "10"},
    {.kind = K::MODIFIER, .names = "NIB0 NIB1 NIB2 NIB3", .form = "variable.NIBn",
     .summary = "Nib n (4 bits) of a word or a byte, 0 being the lowest.",
     .example = R"(w VAR WORD
w = $1234
DEBUG HEX w.NIB1)",
     .output = "3"},
    {.kind = K::MODIFIER, .names = "LOWNIB HIGHNIB", .form = "variable.LOWNIB",
     .summary = "The lowest or the highest nib of a word or a byte.",
     .example = R"(b VAR BYTE
b = $A5
DEBUG HEX b.HIGHNIB, HEX b.LOWNIB)",
     .output = "A5"},
    {.kind = K::MODIFIER, .names = "BYTE0 BYTE1", .form = "variable.BYTEn",
     .summary = "Byte 0 (the low one) or byte 1 (the high one) of a word."},
    {.kind = K::MODIFIER, .names = "LOWBYTE HIGHBYTE", .form = "variable.LOWBYTE",
     .summary = "The low or the high byte of a word.",
     .example = R"(w VAR WORD
w = $1234
DEBUG HEX w.HIGHBYTE, " ", HEX w.LOWBYTE)",
     .output = "12 34"},

    // ------------------------------------------------------------ predefined variables
    {.kind = K::VARIABLE, .names = "INS", .form = "INS",
     .summary = "The levels of pins 0 to 15 as a word, bit n for pin n.",
     .details = "An input pin reads the level from outside; an output reads its OUTS bit. "
                "Writing to INS, or to any part of it, does nothing."},
    {.kind = K::VARIABLE, .names = "OUTS", .form = "OUTS",
     .summary = "The levels that pins 0 to 15 drive when they are outputs, bit n for pin n.",
     .details = "A write to OUTS changes the output pins at the start of its statement."},
    {.kind = K::VARIABLE, .names = "DIRS", .form = "DIRS",
     .summary = "The directions of pins 0 to 15, bit n for pin n: 1 output, 0 input.",
     .example = R"(DIRS = %1111
OUTS = %0101)",
     .pins = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 1, 250}, {2, 1, 250}}},
    {.kind = K::VARIABLE, .names = "INL INH", .form = "INL",
     .summary = "The levels of pins 0 to 7 (INL) or 8 to 15 (INH) as a byte."},
    {.kind = K::VARIABLE, .names = "OUTL OUTH", .form = "OUTL",
     .summary = "The output levels of pins 0 to 7 (OUTL) or 8 to 15 (OUTH) as a byte."},
    {.kind = K::VARIABLE, .names = "DIRL DIRH", .form = "DIRL",
     .summary = "The directions of pins 0 to 7 (DIRL) or 8 to 15 (DIRH) as a byte."},
    {.kind = K::VARIABLE, .names = "INA INB INC IND", .form = "INA",
     .summary = "The levels of pins 0 to 3 (INA), 4 to 7, 8 to 11 or 12 to 15 (IND) as a nib."},
    {.kind = K::VARIABLE, .names = "OUTA OUTB OUTC OUTD", .form = "OUTA",
     .summary = "The output levels of pins 0 to 3 (OUTA), 4 to 7, 8 to 11 or 12 to 15 (OUTD) "
                "as a nib."},
    {.kind = K::VARIABLE, .names = "DIRA DIRB DIRC DIRD", .form = "DIRA",
     .summary = "The directions of pins 0 to 3 (DIRA), 4 to 7, 8 to 11 or 12 to 15 (DIRD) as "
                "a nib."},
    {.kind = K::VARIABLE,
     .names = "IN0 IN1 IN2 IN3 IN4 IN5 IN6 IN7 IN8 IN9 IN10 IN11 IN12 IN13 IN14 IN15",
     .form = "INn", .summary = "The level of pin n as a bit.",
     .example = R"(DEBUG DEC IN3)", .run_options = "--pin 3=1", .output = "1"},
    {.kind = K::VARIABLE,
     .names = "OUT0 OUT1 OUT2 OUT3 OUT4 OUT5 OUT6 OUT7 OUT8 OUT9 OUT10 OUT11 OUT12 OUT13 OUT14 "
              "OUT15",
     .form = "OUTn", .summary = "The output level of pin n as a bit."},
    {.kind = K::VARIABLE,
     .names = "DIR0 DIR1 DIR2 DIR3 DIR4 DIR5 DIR6 DIR7 DIR8 DIR9 DIR10 DIR11 DIR12 DIR13 DIR14 "
              "DIR15",
     .form = "DIRn", .summary = "The direction of pin n as a bit: 1 output, 0 input.",
     .example = R"(OUT4 = 1
DIR4 = 1)",
     .pins = {{4, 1, 250}}},
    {.kind = K::VARIABLE, .names = "W0 W1 W2 W3 W4 W5 W6 W7 W8 W9 W10 W11 W12", .form = "Wn",
     .summary = "The 13 words of RAM for the program's variables.",
     .details = "VAR declarations take their room from W0 up: use either the names W0 to W12 "
                "or declarations."},
    {.kind = K::VARIABLE,
     .names = "B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 B10 B11 B12 B13 B14 B15 B16 B17 B18 B19 B20 B21 "
              "B22 B23 B24 B25",
     .form = "Bn",
     .summary = "The 26 bytes of W0 to W12: B0 is the low byte of W0, B1 its high byte, B2 the "
                "low byte of W1, and so on.",
     .example = R"(W0 = $0102
DEBUG DEC B0, " ", DEC B1)",
     .output = "2 1"},

    // ------------------------------------------------------------ named constants
    {.kind = K::CONSTANT, .names = "CR", .form = "CR",
     .summary = "13, the carriage return: a new line in the DEBUG window."},
    {.kind = K::CONSTANT, .names = "CLS", .form = "CLS",
     .summary = "0: clears the DEBUG window."},
    {.kind = K::CONSTANT, .names = "HOME", .form = "HOME",
     .summary = "1: the DEBUG window's cursor to the top left."},
    {.kind = K::CONSTANT, .names = "BELL", .form = "BELL", .summary = "7: a beep."},
    {.kind = K::CONSTANT, .names = "BKSP", .form = "BKSP",
     .summary = "8: the DEBUG window's cursor one place back."},
    {.kind = K::CONSTANT, .names = "TAB", .form = "TAB",
     .summary = "9: the DEBUG window's cursor to the next tab stop."},
    {.kind = K::CONSTANT, .names = "UNITON UNITOFF UNITSOFF LIGHTSON DIM BRIGHT",
     .form = "UNITON",
     .summary = "X-10 commands for XOUT: 18, 26, 28, 20, 30 and 22."},
    {.kind = K::CONSTANT, .names = "LSBFIRST MSBFIRST", .form = "LSBFIRST",
     .summary = "SHIFTOUT modes: 0, the lowest bit first; 1, the highest bit first."},
    {.kind = K::CONSTANT, .names = "MSBPRE LSBPRE MSBPOST LSBPOST", .form = "MSBPRE",
     .summary = "SHIFTIN modes 0 to 3: the highest or the lowest bit first, read before or "
                "after the clock pulse."},

    // ------------------------------------------------------------ keywords
    {.kind = K::KEYWORD, .names = "TO", .form = "FOR var = start TO end",
     .summary = "TO stands between the start and the end of a FOR loop."},
    {.kind = K::KEYWORD, .names = "STEP", .form = "FOR var = start TO end STEP step",
     .summary = "STEP gives the amount by which a FOR loop counts."},
    {.kind = K::KEYWORD, .names = "THEN", .form = "IF condition THEN label",
     .summary = "THEN stands between the condition of an IF and its label."},

    // ------------------------------------------------------------ operators
    {.kind = K::OPERATOR, .names = "SQR", .form = "SQR x",
     .summary = "The square root, rounded down.",
     .example = "DEBUG DEC SQR 99", .output = "9"},
    {.kind = K::OPERATOR, .names = "ABS", .form = "ABS x",
     .summary = "The magnitude of x taken as a signed number (x when bit 15 is clear, else "
                "65536 - x).",
     .example = "DEBUG DEC ABS -5", .output = "5"},
    {.kind = K::OPERATOR, .names = "~", .form = "~x",
     .summary = "Every bit inverted.",
     .example = "DEBUG BIN8 ~%1010", .output = "11110101"},
    {.kind = K::OPERATOR, .names = "NOT", .form = "IF NOT comparison THEN label",
     .summary = "In a condition: inverts the comparison that follows (every bit of it).",
     .example = R"(IF NOT 2 > 3 THEN Yes
END
Yes: DEBUG "not greater")",
     .output = "not greater"},
    {.kind = K::OPERATOR, .names = "-", .form = "x - y | -x",
     .summary = "x minus y, wrapping below 0; in front of an operand: its negation (65536 - x).",
     .example = R"(DEBUG DEC 5 - 7, " ", SDEC 5 - 7, " ", SDEC -3)",
     .output = "65534 -2 -3"},
    {.kind = K::OPERATOR, .names = "DCD", .form = "DCD x",
     .summary = "A word with only bit x set: 1 << (x & 15).",
     .example = "DEBUG DEC DCD 3", .output = "8"},
    {.kind = K::OPERATOR, .names = "NCD", .form = "NCD x",
     .summary = "The number of the highest 1 bit, counted from 1; 0 for 0.",
     .example = R"(DEBUG DEC NCD 8, " ", DEC NCD 0)", .output = "4 0"},
    {.kind = K::OPERATOR, .names = "SIN", .form = "SIN x",
     .summary = "127 × the sine of x's low byte in binary radians (256 a full turn): -127 to "
                "127.",
     .example = R"(DEBUG SDEC SIN 64, " ", SDEC SIN 192)", .output = "127 -127"},
    {.kind = K::OPERATOR, .names = "COS", .form = "COS x",
     .summary = "127 × the cosine of x's low byte in binary radians (256 a full turn).",
     .example = R"(DEBUG SDEC COS 0, " ", SDEC COS 128)", .output = "127 -127"},
    {.kind = K::OPERATOR, .names = "HYP", .form = "x HYP y",
     .summary = "The length of the vector (x, y), both low bytes taken as -128 to 127, rounded.",
     .example = "DEBUG DEC 3 HYP 4", .output = "5"},
    {.kind = K::OPERATOR, .names = "ATN", .form = "x ATN y",
     .summary = "The angle of the vector (x, y) in binary radians (64 a right angle), both low "
                "bytes taken as -128 to 127.",
     .example = R"(DEBUG DEC 1 ATN 1, " ", DEC 0 ATN 5)", .output = "32 64"},
    {.kind = K::OPERATOR, .names = "&", .form = "x & y", .summary = "Bitwise and.",
     .example = "DEBUG BIN4 %1100 & %1010", .output = "1000"},
    {.kind = K::OPERATOR, .names = "|", .form = "x | y", .summary = "Bitwise or.",
     .example = "DEBUG BIN4 %1100 | %1010", .output = "1110"},
    {.kind = K::OPERATOR, .names = "^", .form = "x ^ y", .summary = "Bitwise exclusive or.",
     .example = "DEBUG BIN4 %1100 ^ %1010", .output = "0110"},
    {.kind = K::OPERATOR, .names = "AND", .form = "IF condition AND condition THEN label",
     .summary = "In a condition: both hold (bitwise and of the two).",
     .example = R"(IF 1 < 2 AND 3 < 4 THEN Yes
END
Yes: DEBUG "both")",
     .output = "both"},
    {.kind = K::OPERATOR, .names = "OR", .form = "IF condition OR condition THEN label",
     .summary = "In a condition: either holds (bitwise or of the two).",
     .example = R"(IF 1 > 2 OR 3 < 4 THEN Yes
END
Yes: DEBUG "either")",
     .output = "either"},
    {.kind = K::OPERATOR, .names = "XOR", .form = "IF condition XOR condition THEN label",
     .summary = "In a condition: exactly one holds (bitwise exclusive or of the two).",
     .example = R"(IF 1 < 2 XOR 3 < 4 THEN Yes
DEBUG "not just one"
END
Yes: DEBUG "just one")",
     .output = "not just one"},
    {.kind = K::OPERATOR, .names = "MIN", .form = "x MIN y",
     .summary = "x, but at least y: the larger of the two.",
     .example = R"(DEBUG DEC 5 MIN 10, " ", DEC 50 MIN 10)", .output = "10 50"},
    {.kind = K::OPERATOR, .names = "MAX", .form = "x MAX y",
     .summary = "x, but at most y: the smaller of the two.",
     .example = R"(DEBUG DEC 5 MAX 10, " ", DEC 50 MAX 10)", .output = "5 10"},
    {.kind = K::OPERATOR, .names = "+", .form = "x + y",
     .summary = "The sum, wrapping above 65535.",
     .example = "DEBUG DEC 65535 + 2", .output = "1"},
    {.kind = K::OPERATOR, .names = "*", .form = "x * y",
     .summary = "The low 16 bits of the product.",
     .example = "DEBUG DEC 300 * 300", .output = "24464"},
    {.kind = K::OPERATOR, .names = "**", .form = "x ** y",
     .summary = "The high 16 bits of the product.",
     .example = "DEBUG DEC 300 ** 300", .output = "1"},
    {.kind = K::OPERATOR, .names = "*/", .form = "x */ y",
     .summary = "The middle 16 bits of the product: x times y / 256, for multiplying by a "
                "fraction (y = 384 is 1.5).",
     .example = "DEBUG DEC 100 */ 384", .output = "150"},
    {.kind = K::OPERATOR, .names = "/", .form = "x / y",
     .summary = "The quotient, rounded down; 65535 when y is 0.",
     .example = R"(DEBUG DEC 17 / 5, " ", DEC 17 / 0)", .output = "3 65535"},
    {.kind = K::OPERATOR, .names = "//", .form = "x // y",
     .summary = "The remainder of x / y; x when y is 0.",
     .example = "DEBUG DEC 17 // 5", .output = "2"},
    {.kind = K::OPERATOR, .names = "DIG", .form = "x DIG y",
     .summary = "Decimal digit y of x, 0 being the ones; 0 for y above 4.",
     .example = "DEBUG DEC 1234 DIG 2", .output = "2"},
    {.kind = K::OPERATOR, .names = "<<", .form = "x << y",
     .summary = "x shifted left by y bits; 0 for y above 15.",
     .example = "DEBUG DEC 1 << 4", .output = "16"},
    {.kind = K::OPERATOR, .names = ">>", .form = "x >> y",
     .summary = "x shifted right by y bits; 0 for y above 15.",
     .example = "DEBUG DEC 256 >> 4", .output = "16"},
    {.kind = K::OPERATOR, .names = "REV", .form = "x REV y",
     .summary = "The lowest y bits of x in reverse order; the bits above them 0.",
     .example = "DEBUG BIN4 %1011 REV 4", .output = "1101"},
    {.kind = K::OPERATOR, .names = "=", .form = "x = y | var = expression",
     .summary = "In a condition: x equals y. At the start of a statement: stores a value into "
                "a variable.",
     .example = R"(x VAR BYTE
x = 3
IF x = 3 THEN Yes
END
Yes: DEBUG "three")",
     .output = "three"},
    {.kind = K::OPERATOR, .names = "<> ><", .form = "x <> y",
     .summary = "In a condition: x differs from y."},
    {.kind = K::OPERATOR, .names = "<", .form = "x < y",
     .summary = "In a condition: x is below y (unsigned)."},
    {.kind = K::OPERATOR, .names = ">", .form = "x > y",
     .summary = "In a condition: x is above y (unsigned)."},
    {.kind = K::OPERATOR, .names = "<= =<", .form = "x <= y",
     .summary = "In a condition: x is at most y (unsigned)."},
    {.kind = K::OPERATOR, .names = ">= =>", .form = "x >= y",
     .summary = "In a condition: x is at least y (unsigned)."},

    // ------------------------------------------------------------ item words
    {.kind = K::ITEM_WORD, .names = "ASC", .form = "ASC ? value",
     .summary = "Output item: the name, \" = \", and the value as a character in quotation "
                "marks, then CR.",
     .example = R"(c VAR BYTE
c = "A"
DEBUG ASC ? c)",
     .output = "c = \"A\"\n"},
    {.kind = K::ITEM_WORD, .names = "STR", .form = "STR bytes{\\count} | STR bytes\\count{\\end}",
     .summary = "Output item: the bytes of a byte array up to a 0 byte (at most 32), or count "
                "of them. Input item: count bytes into the array, ending early at the byte "
                "end.",
     .details = "bytes is a byte variable, normally the first of an array. STR ? bytes\\count "
                "also sends the name first, as the ? items do.",
     .example = R"(s VAR BYTE(3)
s(0) = "H" : s(1) = "i"
DEBUG STR s\2, " ", STR ? s\2)",
     .output = "Hi s = \"Hi\"\n"},
    {.kind = K::ITEM_WORD, .names = "REP", .form = "REP character\\count",
     .summary = "Output item: the character, count times.",
     .example = R"(DEBUG REP "-"\10)", .output = "----------"},
    {.kind = K::ITEM_WORD, .names = "SKIP", .form = "SKIP count",
     .summary = "Input item: throws away count bytes.",
     .example = R"(c VAR BYTE
SERIN 16, 84, [SKIP 2, c]
DEBUG c)",
     .input = "abc", .output = "c"},
    {.kind = K::ITEM_WORD, .names = "WAITSTR", .form = "WAITSTR bytes{\\length}",
     .summary = "Input item: waits until the bytes received match the text in a byte array "
                "(up to a 0 byte, or length bytes).",
     .example = R"(s VAR BYTE(3)
c VAR BYTE
s(0) = "O" : s(1) = "K"
SERIN 16, 84, [WAITSTR s\2, c]
DEBUG c)",
     .input = "xOOK!", .output = "!"},
    {.kind = K::ITEM_WORD, .names = "WAIT", .form = "WAIT (value, ...)",
     .summary = "Input item: waits until the last bytes received are these 1 to 6 values.",
     .example = R"(c VAR BYTE
SERIN 16, 84, [WAIT("GO"), c]
DEBUG c)",
     .input = "xGGO1", .output = "1"},
    {.kind = K::ITEM_WORD, .names = "NUM SNUM", .form = "NUM var",
     .summary = "Input item: a decimal number (SNUM: with an optional \"-\") into var.",
     .details = "Bytes before the first digit are skipped; the number ends at the first byte "
                "that is not a digit, which is taken too.",
     .example = R"(n VAR WORD
SERIN 16, 84, [SNUM n]
DEBUG SDEC n)",
     .input = "t=-45;", .output = "-45"},

    // ------------------------------------------------------------ formatters
    {.kind = K::FORMATTER, .names = "DEC DEC1 DEC2 DEC3 DEC4 DEC5", .form = "DEC{n} value",
     .summary = "A number in decimal; DECn: exactly its n lowest digits, with leading zeros.",
     .example = R"(DEBUG DEC 42, " ", DEC3 7, " ", DEC1 123)", .output = "42 007 3"},
    {.kind = K::FORMATTER, .names = "SDEC SDEC1 SDEC2 SDEC3 SDEC4 SDEC5", .form = "SDEC{n} value",
     .summary = "A signed number in decimal: \"-\" and the magnitude when bit 15 is set.",
     .example = R"(DEBUG SDEC -42, " ", SDEC3 -5)", .output = "-42 -005"},
    {.kind = K::FORMATTER, .names = "HEX HEX1 HEX2 HEX3 HEX4", .form = "HEX{n} value",
     .summary = "A number in hexadecimal, upper case; HEXn: exactly n digits.",
     .example = R"(DEBUG HEX 255, " ", HEX4 255)", .output = "FF 00FF"},
    {.kind = K::FORMATTER, .names = "SHEX SHEX1 SHEX2 SHEX3 SHEX4", .form = "SHEX{n} value",
     .summary = "A signed number in hexadecimal.",
     .example = "DEBUG SHEX -255", .output = "-FF"},
    {.kind = K::FORMATTER, .names = "IHEX IHEX1 IHEX2 IHEX3 IHEX4", .form = "IHEX{n} value",
     .summary = "A number in hexadecimal after a \"$\".",
     .example = "DEBUG IHEX 255", .output = "$FF"},
    {.kind = K::FORMATTER, .names = "ISHEX ISHEX1 ISHEX2 ISHEX3 ISHEX4", .form = "ISHEX{n} value",
     .summary = "A signed number in hexadecimal: the sign, then \"$\".",
     .example = "DEBUG ISHEX -255", .output = "-$FF"},
    {.kind = K::FORMATTER,
     .names = "BIN BIN1 BIN2 BIN3 BIN4 BIN5 BIN6 BIN7 BIN8 BIN9 BIN10 BIN11 BIN12 BIN13 BIN14 "
              "BIN15 BIN16",
     .form = "BIN{n} value",
     .summary = "A number in binary; BINn: exactly n digits.",
     .example = R"(DEBUG BIN 5, " ", BIN8 5)", .output = "101 00000101"},
    {.kind = K::FORMATTER,
     .names = "SBIN SBIN1 SBIN2 SBIN3 SBIN4 SBIN5 SBIN6 SBIN7 SBIN8 SBIN9 SBIN10 SBIN11 SBIN12 "
              "SBIN13 SBIN14 SBIN15 SBIN16",
     .form = "SBIN{n} value",
     .summary = "A signed number in binary.",
     .example = "DEBUG SBIN -5", .output = "-101"},
    {.kind = K::FORMATTER,
     .names = "IBIN IBIN1 IBIN2 IBIN3 IBIN4 IBIN5 IBIN6 IBIN7 IBIN8 IBIN9 IBIN10 IBIN11 IBIN12 "
              "IBIN13 IBIN14 IBIN15 IBIN16",
     .form = "IBIN{n} value",
     .summary = "A number in binary after a \"%\".",
     .example = "DEBUG IBIN4 5", .output = "%0101"},
    {.kind = K::FORMATTER,
     .names = "ISBIN ISBIN1 ISBIN2 ISBIN3 ISBIN4 ISBIN5 ISBIN6 ISBIN7 ISBIN8 ISBIN9 ISBIN10 "
              "ISBIN11 ISBIN12 ISBIN13 ISBIN14 ISBIN15 ISBIN16",
     .form = "ISBIN{n} value",
     .summary = "A signed number in binary: the sign, then \"%\".",
     .example = "DEBUG ISBIN -5", .output = "-%101"},

    // ------------------------------------------------------------ punctuation
    {.kind = K::PUNCTUATION, .names = "?", .form = "? value",
     .summary = "Output item: the value's text as typed, \" = \", the value in decimal, then "
                "CR; after a formatter, in its base, with $ or % for HEX and BIN.",
     .example = R"(x VAR BYTE
x = 12
DEBUG ? x, HEX ? x)",
     .output = "x = 12\nx = $C\n"},
    {.kind = K::PUNCTUATION, .names = "\\", .form = "STR bytes\\count",
     .summary = "The backslash separates the parts of an item: a count, a bit count, a "
                "flow-control pin."},
    {.kind = K::PUNCTUATION, .names = "@", .form = "DATA @address",
     .summary = "In DATA, @ gives the address where the next items go."},
    {.kind = K::PUNCTUATION, .names = ".", .form = "variable.modifier",
     .summary = "The period puts a modifier after a variable."},
    {.kind = K::PUNCTUATION, .names = "( )", .form = "(expression) | array(index)",
     .summary = "Parentheses group a part of an expression; after an array they hold its "
                "index (0 the first element)."},
    {.kind = K::PUNCTUATION, .names = "[ ]", .form = "[item, ...]",
     .summary = "Brackets enclose the lists of BRANCH, LOOKUP, LOOKDOWN, SEROUT, SERIN and the "
                "like."},
};

// Each entry holds the message, what causes it, and a small program that provokes it, with \n
// between the program's lines. The messages repeat the strings the compiler passes to
// raise_compile_error character for character, so a message reworded there has to be reworded here
// too. An empty third string means that there is no example; the five such entries are limits on
// size, count or nesting. Several examples sit just past a limit: BYTE(27) needs 216 bits where
// 208 exist, and the nested sum holds nine values at once where 8 are allowed.
constexpr CompileErrorEntry COMPILE_ERRORS[] = {
    {"Expected character(s)", "An empty string \"\".", "DEBUG \"\""},
    {"Expected terminating '\"'", "A string without its closing quotation mark.",
     "DEBUG \"Hello"},
    {"Unrecognized character", "A character the language does not use, such as # or ; outside "
                               "a string.", "HIGH 1; LOW 1"},
    {"Expected hex digit", "A \"$\" not followed by a digit 0 to 9 or a letter A to F.",
     "X CON $G1"},
    {"Expected binary digit", "A \"%\" not followed by 0 or 1.", "X CON %21"},
    {"Symbol exceeds 32 characters", "A name longer than 32 characters.",
     "ThisNameIsFarTooLongForTheCompiler CON 1"},
    {"Too many elements", "A source of more than 10922 names, numbers and signs.", ""},
    {"Constant exceeds 16 digits", "A number written with more than 16 digits, leading zeros "
                                   "included.", "X CON 00000000000000001"},
    {"Constant exceeds 16 bits", "A number above 65535.", "X CON 65536"},
    {"Expected ':' or end-of-line", "Something left over at the end of a statement: a second "
                                    "value, a name after NEXT, a statement after a label "
                                    "without \":\".", "HIGH 1 LOW 1"},
    {"Expected '('", "WAIT without its parenthesis.", "SERIN 16, 84, [WAIT \"A\"]"},
    {"Expected ')'", "An opening parenthesis that is not closed.", "B VAR BYTE(3"},
    {"Expected '['", "A list that does not start with \"[\".", "Start:\nBRANCH 0, Start"},
    {"Expected ']'", "A list that does not end with \"]\".", "SEROUT 16, 84, [\"Hi\""},
    {"Expected '='", "An assignment or FOR without its \"=\".",
     "I VAR BYTE\nFOR I 1 TO 3"},
    {"Expected 'TO'", "A FOR without TO.", "I VAR BYTE\nFOR I = 1, 3"},
    {"Expected ','", "An instruction with an argument missing.", "PULSOUT 3"},
    {"Expected '\\'", "REP or XOUT without the backslash before the count or key.",
     "DEBUG REP \"-\""},
    {"Expected a byte variable", "STR or WAITSTR with a variable that is not a byte.",
     "W VAR WORD\nDEBUG STR W"},
    {"Undefined symbol", "A name that is not declared: often a typing error.", "PAUSE Perod"},
    {"Symbol is already defined", "A declaration of a name that is already taken, by a "
                                  "declaration or by the language.", "X VAR BYTE\nX VAR WORD"},
    {"Symbol table full", "More names declared than the compiler's table holds (7680 bytes).",
     ""},
    {"Expected a constant", "A constant expression with something other than numbers and "
                            "named constants: a variable, a parenthesis, a second \"-\".",
     "X CON (1)"},
    {"Cannot divide by 0", "A constant expression that divides by 0.", "X CON 8 / 0"},
    {"Expected ',', end-of-line, or ':'", "DATA items without a comma between them.",
     "DATA 1 2"},
    {"Location is out of range", "DATA placed at address 2048 or above.", "DATA @2048, 1"},
    {"Location already contains data", "Two DATA items at the same address.",
     "DATA @5, 1\nDATA @5, 2"},
    {"Array size cannot be 0", "An array declared with 0 elements.", "B VAR BYTE(0)"},
    {"Out of variable space", "Variables that need more than the 208 bits of W0 to W12.",
     "B VAR BYTE(27)"},
    {"Expected a variable", "A variable expected, something else found: VAR with a number, "
                            "a SERIN item that is no variable.", "X VAR 5"},
    {"Variable is already bit-size", "A modifier after a bit.", "F VAR IN3.BIT0"},
    {"Expected a variable modifier", "A \".\" after a variable followed by a word that is no "
                                     "modifier.", "H VAR W0.FOO"},
    {"Expected a smaller-size variable modifier", "A modifier as large as the variable, such "
                                                  "as a byte of a byte.", "H VAR B0.BYTE1"},
    {"Variable modifier is out-of-range", "A part the variable does not have, such as the "
                                          "third nib of a byte.", "H VAR B0.NIB2"},
    {"Label is already defined", "The same label twice.", "Loop:\nLoop:"},
    {"Limit of 255 GOSUBs exceeded", "More than 255 GOSUB statements in the program.", ""},
    {"Expected a label, variable, or instruction", "A statement that starts with something "
                                                   "else, such as a constant.",
     "Led CON 1\nLed = 0"},
    {"Expected a label", "GOTO, GOSUB, IF, BRANCH or BUTTON with something else than a label.",
     "GOTO 10"},
    {"Undefined label", "A label used but never defined: often a typing error.",
     "GOTO Nowhere"},
    {"Expression is too complex", "An expression that needs more than 8 values at once, or "
                                  "is very long.",
     "X VAR WORD\nX = 1+(1+(1+(1+(1+(1+(1+(1+(1))))))))"},
    {"Expected a constant, variable, unary operator, or '('", "A value missing, as after an "
                                                              "operator.",
     "X VAR BYTE\nX = X +"},
    {"Expected a binary operator or ')'", "Two values without an operator between them, a "
                                          "comparison outside an IF, or a \"(\" not closed.",
     "X VAR BYTE\nX = 1 < 2"},
    {"Limit of 16 nested FOR-NEXT loops exceeded", "More than 16 FOR loops inside one another.",
     ""},
    {"Expected 'STEP', end-of-line, or ':'", "Something after the end value of a FOR.",
     "I VAR BYTE\nFOR I = 1 TO 3, 2"},
    {"'NEXT' must be preceeded by 'FOR'", "A NEXT without an open FOR above it.", "NEXT"},
    {"Expected 'THEN'", "An IF without THEN, or with a \")\" that closes nothing.",
     "IF IN0 = 1 GOTO Done\nDone:"},
    {"Expected a comparison operator or '['", "LOOKDOWN with something else than a "
                                              "comparison or \"[\" before its list.",
     "X VAR BYTE\nLOOKDOWN 3, (1, 2), X"},
    {"Expected ',' or ']'", "List items without a comma between them.",
     "A:\nB:\nBRANCH 0, [A B]"},
    {"Expected '?'", "ASC without its \"?\".", "X VAR BYTE\nDEBUG ASC X"},
    {"Limit of 6 values exceeded", "WAIT with more than 6 values.",
     "SERIN 16, 84, [WAIT(\"ABCDEFG\")]"},
    {"EEPROM full", "A program too long for the 2048 bytes of the EEPROM.", ""},
    {"Data occupies same location as program", "DATA and program together need more than "
                                               "2048 bytes, or DATA placed near the top, where "
                                               "the program lies.", "DATA @2047, 1\nHIGH 1"},
};

// Each entry holds the message and its cause; unlike the compile errors there is no example
// program. The text "RETURN without GOSUB" is also quoted in the details of GOSUB and RETURN, so
// the three places have to change together. The limit of 8 values is the one the compile error
// "Expression is too complex" names as well.
constexpr RunErrorEntry RUN_ERRORS[] = {
    {"RETURN without GOSUB", "A RETURN reached with no GOSUB to go back to: the program ran "
                             "into a subroutine, or more than four GOSUBs were nested."},
    {"Stream runs past the end of the EEPROM", "The program's code reaches beyond the "
                                               "EEPROM."},
    {"Unknown token", "The code holds an instruction the module does not know."},
    {"Too many values on the stack", "The code needs more than 8 values at once."},
    {"Too few values on the stack", "The code gives an instruction fewer values than it "
                                    "needs."},
    {"Item of no known shape", "A SEROUT, DEBUG or SERIN item the module cannot read."},
};
// clang-format on

char upper(char c) {
    // Shifts a letter by the distance between the two alphabets: 'd' is 100, and 100 - 97 + 65
    // gives 68, which is 'D'. Digits, signs and bytes outside a to z come back unchanged. The
    // plain comparison also holds where char is signed, since a negative byte is below 'a' and
    // passes through, whereas the library's toupper must not be given a negative value other than
    // EOF.
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Compares two names without regard to the case of the letters a to z, so "High" and "HIGH" are
// the same name. Both sides go through upper(), which means neither the table nor the caller has
// to keep to one case. The whole name has to match: "DEC" is not the same as "DEC1".
bool same_name(std::string_view a, std::string_view b) {
    // The sizes have to be compared first, because this form of std::equal takes its length from a
    // alone and would read past the end of a shorter b. With the sizes equal, the && lets the
    // character comparison run over exactly the bytes both views have. Two empty names count as
    // equal.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

// Puts a level from an example's pin list into words. The values 1 and 0 are the driven levels;
// whatever else is stored falls through to "input", which is how PIN_INPUT is worded in the
// examples of REVERSE and PWM. A new special level would therefore also read "input" until it gets
// a case of its own here.
const char* level_word(int8_t level) {
    return level == 1 ? "high" : level == 0 ? "low" : "input";
}

// Text cut into lines of at most width, each after indent.
std::string wrapped(std::string_view text, std::size_t width, const std::string& indent) {
    // Fills the lines greedily: words are taken one by one and collected in line, which is moved
    // to out as soon as the next word would not fit. The width includes the indent and counts
    // bytes, so a line with "µ" or "×", which take two bytes each in UTF-8, may end a little
    // earlier than it looks. Blanks are the only separators; a newline inside the text would stay
    // within its word, which is why paragraphs() cuts the text at its blank lines before it calls
    // this. An empty text gives an empty string, without even the indent.
    std::string out;
    std::string line;
    // Moves the collected line to the output and starts a new one. The test for an empty line
    // matters for the last call after the loop: a text that is empty or holds nothing but blanks
    // must not leave a line with just the indent. The lambda works on out and line by reference,
    // so both change in the enclosing function.
    auto flush = [&] {
        if (!line.empty()) out += indent + line + "\n";
        line.clear();
    };
    // Each pass cuts one word off the front of text. The view shrinks every time, down to empty,
    // and that ends the loop; the characters themselves are not copied until a word is added to
    // the line.
    while (!text.empty()) {
        // For the last word there is no blank left and find returns npos. That is a valid length
        // for substr, which then takes everything up to the end, so the last word needs no case of
        // its own at this point.
        std::size_t blank = text.find(' ');
        std::string_view word = text.substr(0, blank);
        // Here npos does need its own case: npos + 1 wraps round to 0, so substr would return the
        // same text again and the loop would not end. Setting an empty view instead makes the last
        // word the end of the loop. Otherwise the + 1 steps over the blank that was found.
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        // Two blanks in a row, or one at the start, give a word of length 0. Skipping it makes a
        // run of blanks count as a single one, so the entries can be split over several string
        // literals without care for a doubled blank at a seam.
        if (word.empty()) continue;
        // The 1 stands for the blank that would go before the word. With an indent of 10 and a
        // line of 60 characters, a word of 7 makes 10 + 60 + 1 + 7 = 78 and still fits a width of
        // 78; a word of 8 makes 79 and starts a new line. The test for an empty line keeps a word
        // that is longer than the whole width from causing a flush of nothing: it gets a line to
        // itself and sticks out.
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) flush();
        // This has to be tested again after the flush above, which may just have emptied the line.
        // A word that starts a line gets no blank in front, so the text begins exactly at the
        // indent. explain_text() counts on that when it replaces the first indent by an argument's
        // name.
        if (!line.empty()) line += ' ';
        line += word;
    }
    // The loop flushes only when a further word does not fit, so the last line is still waiting in
    // line when the text runs out. Without this call, the end of each text, and the whole of a
    // short one, would be lost.
    flush();
    return out;
}

// Each line of text after four blanks.
std::string indented_lines(std::string_view text) {
    // Used for program text and for what a program receives or prints, where the line breaks carry
    // meaning. The lines are therefore not wrapped, however long they are, and the blanks inside
    // and at the start of a line stay, so a loop body keeps its own indentation below the four
    // added blanks. An empty line in the middle is kept as a line of four blanks.
    std::string out;
    while (!text.empty()) {
        // The last line may come with or without its newline, and both give the same result. For
        // "Hi\n" the newline is found at 2, "Hi" is written and the rest is empty, so no further
        // line follows; for "Hi" nothing is found and substr takes all of it. The output
        // "hello\nhello\n" of the GOSUB example thus shows as two lines and not three.
        std::size_t end = text.find('\n');
        out += "    " + std::string(text.substr(0, end)) + "\n";
        // The case without a newline is kept apart because npos + 1 would be 0 and hand the same
        // line back again without end. With a newline, the + 1 drops it from the front of the
        // rest; the code above writes a newline of its own for each line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return out;
}

// Cuts a text at its blank lines and wraps each piece on its own, so that the paragraph breaks
// written as "\n\n" in the details of FOR, SEROUT and others survive the wrapping. A single
// newline is not treated as a break. The result ends with one newline, as the last wrapped line
// does, and an empty text gives an empty string.
std::string paragraphs(std::string_view text, const std::string& indent) {
    std::string out;
    while (!text.empty()) {
        std::size_t end = text.find("\n\n");
        // The blank line goes before each paragraph except the first, which is recognised by out
        // still being empty. In this way the result neither starts nor ends with a blank line, and
        // the caller can decide on the space around it.
        if (!out.empty()) out += "\n";
        // The width is the same 78 that explain_text() uses for summaries and arguments; the two
        // have to change together if the text is to keep one right margin. When no "\n\n" is left,
        // substr takes the rest of the text as the last paragraph.
        out += wrapped(text.substr(0, end), 78, indent);
        // The break is two characters long, hence the + 2. As in the other loops over text, npos
        // is handled apart: adding 2 to it would wrap to 1 and the loop would start over from the
        // second character.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    }
    return out;
}

}  // namespace

// Gives a read-only view of the whole table, in the order in which it is written: instructions
// first, punctuation last. The span takes its length from the array, so a new entry needs no count
// to be changed. The array has static storage, so callers may keep the span or pointers into it.
std::span<const ReferenceEntry> reference_entries() {
    return ENTRIES;
}

// The same kind of view over the compile errors, with the messages roughly in the order in which
// the table lists the lexer's, the declarations' and the instructions' errors. A caller that wants
// the entry of one message has to search the span itself, as find_reference() covers the language
// entries alone.
std::span<const CompileErrorEntry> compile_error_entries() {
    return COMPILE_ERRORS;
}

// The same kind of view over the run errors, the messages for a program that compiled but was
// stopped while it ran. These entries have a type of their own, without an example, so they cannot
// be passed to code written for the compile errors.
std::span<const RunErrorEntry> run_error_entries() {
    return RUN_ERRORS;
}

// Looks a name up in the language entries, ignoring case, and tries each of the names an entry
// lists: "hex4" leads to the entry titled HEX, and "><" to the one titled "<>". The search runs
// from the top and the first entry that matches wins, so a name listed in two entries would lead
// to the upper one alone. The result points into the constant table, so it must not be freed. It
// is null for an unknown name, and the caller has to test for that before using it.
const ReferenceEntry* find_reference(std::string_view name) {
    for (const ReferenceEntry& entry : ENTRIES) {
        // Starts afresh for each entry. It is declared outside the lambda because the lambda is
        // run once per name and has to leave its result behind for the test after the call.
        bool found = false;
        // The lambda cannot stop the walk over the names, so a match has to be remembered: "found
        // ||" keeps it true when the names after the matching one differ. Looking for "DEC2" in
        // "DEC DEC1 DEC2 DEC3", a plain assignment would be overwritten with false by DEC3. The ||
        // also spares the comparison once a match is there.
        for_each_reference_name(entry,
                                [&](std::string_view n) { found = found || same_name(n, name); });
        // The loop variable is a reference, so this is the address of the entry in the table. With
        // a copy in the loop it would be the address of a local object that is gone once the
        // function returns.
        if (found) return &entry;
    }
    // Reached after the whole table has been tried without a match. Names a program declares
    // itself end here, as do the error messages, which live in the other two tables.
    return nullptr;
}

// The title is the first of the entry's names, so the order within names matters: the name to be
// shown as the heading has to stand first, as DEC does before DEC1 to DEC5. By the same rule the
// entries "( )" and "[ ]" get the titles "(" and "[".
std::string_view reference_title(const ReferenceEntry& entry) {
    std::string_view names = entry.names;
    // An entry with a single name has no blank, and find then returns npos, with which substr
    // gives the whole name. The result is a view into the entry's own text and not a copy, so it
    // may be used as long as that text exists; for entries of the table that is the whole run.
    return names.substr(0, names.find(' '));
}

// Turns microseconds into milliseconds with up to three decimals and no needless zeros: 100500
// becomes "100.5", 250 becomes "0.25", 14 becomes "0.014" and 0 becomes "0". The unit is not part
// of the result; the caller adds it.
std::string format_milliseconds(uint32_t at_us) {
    char text[32];
    // Whole numbers do the work, so there is no rounding: the quotient is the milliseconds and the
    // remainder, 0 to 999, the decimals. The %03u is needed to keep leading zeros; without it, 14
    // µs would read "0.14" instead of "0.014". The largest 32-bit time gives "4294967.295", which
    // is 11 characters and leaves plenty of room in the buffer.
    std::snprintf(text, sizeof text, "%u.%03u", at_us / 1000, at_us % 1000);
    std::string s = text;
    // The zeros can be removed without looking at where the decimals start, because the text
    // contains a period at this point and the loop stops there at the latest. So 10000 goes from
    // "10.000" to "10." and keeps the zero of its 10. For the same reason the string cannot run
    // empty, which back() would not allow.
    while (s.back() == '0')
        s.pop_back();
    // A period is left at the end when all three decimals were zeros, as in "10." for 10000 or
    // "0." for 0. This has to come after the loop: with the period gone first, the loop would eat
    // into the whole number and make "1" of "10".
    if (s.back() == '.') s.pop_back();
    return s;
}

// Words the pin changes of an example, one line per pin. The table lists the changes of all pins
// together, mostly by time, while the text groups them by pin; for SHIFTOUT the first line becomes
// "Pin 0: high at 0 ms, low at 0.028 ms, high at 0.056 ms." Two passes do this: the first collects
// the pins, the second goes through the changes once for each of them. Entries without pin changes
// give an empty string.
std::string describe_pin_changes(const ReferenceEntry& entry) {
    // The pins in the order of their first change, each once. It sets the order of the lines in
    // the text, so the pin that an example lists first is also described first, whatever its
    // number: the HIGH example gives pin 2 and then pin 3.
    std::vector<uint8_t> order;
    for (const PinChangeNote& change : entry.pins) {
        // The list in an entry has a fixed number of places, and the first one with NO_PIN ends
        // it. Nothing after it is looked at, so the changes must stand together at the front. When
        // every place is taken, the range loop ends at the last one and no end mark is needed.
        if (change.pin == NO_PIN) break;
        // A pin that changes several times must get into the list only once, or its whole line
        // would be repeated for each change. Searching from the start is cheap enough here, as
        // there can be no more different pins than changes in one example.
        if (std::find(order.begin(), order.end(), change.pin) == order.end())
            order.push_back(change.pin);
    }
    std::string text;
    for (uint8_t pin : order) {
        // std::to_string is given the pin as a number and yields its digits. Adding the uint8_t to
        // the string directly would compile as well, but append the character with that code, so
        // pin 10 would come out as a line break.
        text += "Pin " + std::to_string(pin) + ":";
        // A blank follows the colon before the first change, a comma and a blank go before each
        // later one. The pointer is set anew for each pin, so each line starts with the blank
        // again.
        const char* separator = " ";
        // Goes through the complete list again for this pin and picks out its changes. They keep
        // the order of the table, which for one pin is the order in time, so nothing has to be
        // sorted: in the DIRS example pin 0 is low at 0 ms and then high at 0.25 ms, with the
        // changes of pins 1 to 3 in between left out.
        for (const PinChangeNote& change : entry.pins) {
            if (change.pin == NO_PIN) break;
            // This continue has to be kept apart from the break before it: the end mark finishes
            // the list, while a change of another pin is merely passed over, since more changes of
            // this pin may follow.
            if (change.pin != pin) continue;
            text += separator;
            text += level_word(change.level);
            // The times count from the start of the example program and are stored in whole
            // microseconds, so they include the run time of the statements before: the second HIGH
            // of the HIGH example takes effect at 250, shown as 0.25 ms.
            text += " at " + format_milliseconds(change.at_us) + " ms";
            separator = ", ";
        }
        // Each pin in the list has at least one change, as that is how it got there, so the period
        // does not follow a bare "Pin 3:". The newline ends the line, and the caller can append
        // the result without adding one.
        text += ".\n";
    }
    return text;
}

// Builds the full help text of one entry: the form, the summary, the arguments in two columns, the
// details, the time, and the example with what it needs and what it does. Each later part brings
// its own blank line in front, so a part that is missing leaves no gap. The strings of an entry
// are tested by reading their first character, which means that a part left out must be an empty
// string and not a null pointer; an argument without a name is the exception and is marked by
// null.
std::string explain_text(const ReferenceEntry& entry) {
    // The form is the syntax line and is printed as it stands. It does not go through wrapped(),
    // because that would break a long form such as BUTTON's at a blank once it passed the width,
    // and would also join runs of blanks.
    std::string text = std::string(entry.form) + "\n";
    text += wrapped(entry.summary, 78, "");
    // The length of the longest argument name, from which the column of the meanings is worked
    // out. It stays 0 for an entry without arguments, and the code below uses that as the sign to
    // leave the blank line out.
    std::size_t width = 0;
    // The names have to be measured in a pass of their own before the first one is printed, since
    // the first line already needs the final column. Unused places in the array have a null name,
    // which must not be turned into a string_view, so the test comes first. Each name printed
    // below has to be counted here too, as the padding relies on it.
    for (const ReferenceArgument& a : entry.arguments)
        if (a.name) width = std::max(width, std::string_view(a.name).size());
    if (width > 0) text += "\n";
    // Two blanks before the name and at least two after it. For FOR the longest name is "start"
    // with 5 letters, so the meanings start after 9 characters; for BUTTON "targetstate" with 11
    // letters makes it 15. The same string serves as the indent of continuation lines, which puts
    // them right below the first line of the meaning.
    const std::string indent(width + 4, ' ');
    for (const ReferenceArgument& a : entry.arguments) {
        // The first place without a name ends the list, so the arguments have to fill the array
        // from the front without a gap. They are printed in the order of the table, which is that
        // of the statement's form.
        if (!a.name) break;
        std::string head = "  " + std::string(a.name);
        // Pads the name to the width of the indent: "  var" has 5 characters and gets 4 blanks to
        // reach the 9 of the FOR entry. The difference cannot be less than 2, as head is the name
        // plus 2 and the indent the longest name plus 4. That matters because the sizes are
        // unsigned; a name longer than the measured width would turn the difference into a huge
        // count.
        head += std::string(indent.size() - head.size(), ' ');
        // The meaning is wrapped as if each line, including the first, started with the indent.
        // This way the first line is given the right room, since the name that will take the place
        // of its indent is exactly as wide.
        std::string lines = wrapped(a.meaning, 78, indent);
        // Cuts the indent off the first line and puts the padded name there instead; the further
        // lines keep theirs. An empty meaning wraps to an empty string, and substr with a start
        // beyond the end would throw std::out_of_range, so in that case the name is printed alone
        // on its line.
        text += lines.empty() ? head + "\n" : head + lines.substr(indent.size());
    }
    // The details are the one part that may have several paragraphs, hence paragraphs() and not
    // wrapped(). The test guards the newline as well: without it an entry with no details, such as
    // GOTO, would get an extra blank line.
    if (*entry.details) text += "\n" + paragraphs(entry.details, "");
    // Printed on one line whatever its length, so a long text such as PULSIN's goes past the 78
    // columns. STOP and END have no time, and neither do the entries that are not instructions;
    // for them the line is left out.
    if (*entry.time) text += "\nTime: " + std::string(entry.time) + "\n";
    // The run options, the input, the output and the pin changes all describe the example, so they
    // are printed only along with it. An entry that gave an output but no example would show
    // neither.
    if (*entry.example) {
        text += "\nExample:\n" + indented_lines(entry.example);
        // Shows the options that give the example its surroundings, such as "--pin 7=1" for a pin
        // held high. They are printed right after the program name as they stand in the table, so
        // they must be written just as they would be typed.
        if (*entry.run_options) text += "Run with: ft2run " + std::string(entry.run_options) + "\n";
        // What the example receives over the PC link, as for SERIN and WAIT. A newline at the end
        // of the input, as in "42\n", ends the line and is not visible in the help; an input
        // without one, such as "xOOK!", looks just the same.
        if (*entry.input) text += "The PC sends:\n" + indented_lines(entry.input);
        // The output is shown line by line with its blanks kept, so "10 7 4 1 " still has its last
        // blank, although the reader cannot see it. A trailing newline does not show either: "Hi"
        // and "Hi\n" give the same help text.
        if (*entry.output) text += "It prints:\n" + indented_lines(entry.output);
        // Needs no test, since an example without pin changes gives an empty string and adds
        // nothing. The lines already end with a newline, and an example can have both an output
        // and pin changes, as SHIFTIN's and CON's do; the pins then come last.
        text += describe_pin_changes(entry);
    }
    return text;
}
