// The debugging engine on programs compiled with the real compiler: steps into, over and out of
// nested GOSUBs, breakpoints (moved lines, conditions, hit counts), run to cursor, stepping back
// across inputs and a WRITE, reverse continue, a press seen by BUTTON, and runs with and without
// the debugger giving the same bytes, pin changes and times.
#include <memory>

#include "compiler/codegen.h"
#include "compiler/symbols.h"
#include "module/debug_engine.h"
#include "tests/module/module_fixture.h"

using namespace module_test;
using vpc::DebugStopReason;

namespace {

struct Debugger {
    std::unique_ptr<vpc::DebugEngine> owner = std::make_unique<vpc::DebugEngine>();
    vpc::DebugEngine& e = *owner;

    vpc::DebugStop load(std::string_view source, const vpc::DebugSettings& settings = {}) {
        front::use_code_page(437);
        front::compile_ok(source);
        std::vector<vpc::DebugStatement> map;
        for (uint16_t i = 0; i < codegen.statement_count; ++i)
            map.push_back({codegen.statements[i].bit_address, codegen.statements[i].line});
        return vpc::debug_load(e, eeprom_image.image, map.data(), map.size(), settings);
    }
    int line() const { return vpc::debug_current_line(e); }
    uint16_t address_of_line(uint16_t line) const {
        vpc::DebugPlace place = vpc::debug_statement_at_line(e, line);
        EXPECT_TRUE(place.found) << line;
        return place.bit_address;
    }
    uint16_t w(int n) const { return vpc::debug_ram_word(e, 3 + n); }
    std::string debug() const { return vpc::debug_output_tail(e, vpc::MODULE_PC_PIN, 4096); }
    // Return lines of the GOSUB stack, oldest first.
    std::vector<int> stack_lines() const {
        vpc::DebugFrame frames[vpc::MODULE_GOSUB_STACK];
        int n = vpc::debug_gosub_stack(e, frames);
        std::vector<int> lines;
        for (int i = 0; i < n; ++i)
            lines.push_back(frames[i].line);
        return lines;
    }
};

using Step = vpc::DebugStop (*)(vpc::DebugEngine&, const vpc::DebugLimit&);

// Five levels of GOSUB, each printing its letter on the way in and in upper case on the way out;
// with `fifth`, d calls e, which drops the oldest return.
std::string nested_gosubs(bool fifth) {
    return std::string(
               "GOSUB a\nDEBUG \"Z\"\nEND\n"                     // 1-3
               "a: DEBUG \"a\"\nGOSUB b\nDEBUG \"A\"\nRETURN\n"  // 4-7
               "b: DEBUG \"b\"\nGOSUB c\nDEBUG \"B\"\nRETURN\n"  // 8-11
               "c: DEBUG \"c\"\nGOSUB d\nDEBUG \"C\"\nRETURN\n"  // 12-15
               "d: DEBUG \"d\"\n") +                             // 16
           (fifth ? "GOSUB e\n" : "") +                          // 17
           "DEBUG \"D\"\nRETURN\ne: DEBUG \"e\"\nRETURN\n";
}

struct StepCase {
    Step step;
    int line;                      // where it stops
    std::vector<int> stack_lines;  // the return lines then
    const char* output;            // the DEBUG output then
};

void expect_steps(Debugger& d, const std::vector<StepCase>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const StepCase& s = steps[i];
        vpc::DebugStop stop = s.step(d.e, {});
        EXPECT_EQ(stop.reason, DebugStopReason::Step) << "step " << i;
        EXPECT_EQ(d.line(), s.line) << "step " << i;
        EXPECT_EQ(stop.line, s.line) << "step " << i;
        EXPECT_EQ(d.stack_lines(), s.stack_lines) << "step " << i;
        EXPECT_EQ(d.debug(), s.output) << "step " << i;
    }
}

TEST(DebugSteps, IntoOverAndOutOfFourNestedGosubs) {
    Debugger d;
    EXPECT_EQ(d.load(nested_gosubs(false)).reason, DebugStopReason::Entry);
    EXPECT_EQ(d.line(), 1);
    const Step into = vpc::debug_step_into, over = vpc::debug_step_over, out = vpc::debug_step_out;
    expect_steps(d, {
                        {into, 4, {2}, ""},
                        {into, 5, {2}, "a"},
                        {into, 8, {2, 6}, "a"},
                        {over, 9, {2, 6}, "ab"},
                        {over, 10, {2, 6}, "abcdDC"},  // c and d run, four deep
                        {out, 6, {2}, "abcdDCB"},
                        {out, 2, {}, "abcdDCBA"},
                        {over, 3, {}, "abcdDCBAZ"},
                    });
    EXPECT_EQ(vpc::debug_step_over(d.e, {}).reason, DebugStopReason::Stopped);

    // Four deep in d, then out of everything at once.
    d.load(nested_gosubs(false));
    uint16_t in_d = d.address_of_line(16);
    EXPECT_EQ(vpc::debug_run_to(d.e, &in_d, 1, {}).reason, DebugStopReason::Reached);
    EXPECT_EQ(d.stack_lines(), (std::vector<int>{2, 6, 10, 14}));
    expect_steps(d, {{out, 14, {2, 6, 10}, "abcdD"}, {out, 10, {2, 6}, "abcdDC"}});
}

TEST(DebugSteps, TheFifthGosubDropsTheOldestReturn) {
    Debugger d;
    d.load(nested_gosubs(true));
    uint16_t gosub_e = d.address_of_line(17);
    vpc::debug_run_to(d.e, &gosub_e, 1, {});
    EXPECT_EQ(d.stack_lines(), (std::vector<int>{2, 6, 10, 14}));
    const Step into = vpc::debug_step_into, over = vpc::debug_step_over, out = vpc::debug_step_out;
    // Over the fifth GOSUB: the stack stays four deep inside e, yet the step ends after it.
    expect_steps(d, {{over, 18, {6, 10, 14}, "abcde"}, {out, 14, {6, 10}, "abcdeD"}});
    // Into it, the oldest return is gone.
    d.load(nested_gosubs(true));
    vpc::debug_run_to(d.e, &gosub_e, 1, {});
    expect_steps(d, {{into, 20, {6, 10, 14, 18}, "abcd"}});
    expect_steps(d, {{out, 18, {6, 10, 14}, "abcde"},
                     {out, 14, {6, 10}, "abcdeD"},
                     {out, 10, {6}, "abcdeDC"},
                     {out, 6, {}, "abcdeDCB"}});
    // a's RETURN finds the stack empty: the step out ends in the run error.
    vpc::DebugStop stop = vpc::debug_step_out(d.e, {});
    EXPECT_EQ(stop.reason, DebugStopReason::RunError);
    EXPECT_STREQ(stop.error, "RETURN without GOSUB");
    EXPECT_EQ(stop.line, 7);
    EXPECT_EQ(stop.error_address, d.address_of_line(7));
    EXPECT_EQ(d.debug(), "abcdeDCBA");
}

TEST(DebugSteps, ForNextAndBranchStatementByStatement) {
    Debugger d;
    d.load(
        "FOR B0 = 1 TO 2\n"            // 1
        "  W1 = W1 + B0\n"             // 2
        "NEXT\n"                       // 3
        "BRANCH B0 - 2, [one, two]\n"  // 4: B0 is 3 after the loop
        "one: W2 = 1\n"                // 5
        "two: W2 = 2\n");              // 6, then the END the compiler appends
    std::vector<int> lines;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(vpc::debug_step_into(d.e, {}).reason, DebugStopReason::Step);
        lines.push_back(d.line());
        if (d.line() == 3) {  // W1 just changed: only its bits show as changed
            EXPECT_EQ(d.e.changed[4], d.w(1) ^ (d.w(1) - (d.w(0) & 0xFF)));
            EXPECT_EQ(d.e.changed[5], 0);
        }
    }
    EXPECT_EQ(lines, (std::vector<int>{2, 3, 2, 3, 4, 6, 0}));  // 0: the appended END
    EXPECT_EQ(d.w(1), 3);
    EXPECT_EQ(d.w(2), 2);
    EXPECT_EQ(vpc::debug_step_into(d.e, {}).reason, DebugStopReason::Stopped);
}

// A front end that runs in real time steps in slices: the step over goes on where it was cut.
TEST(DebugSteps, OverAGosubInTimeSlices) {
    Debugger d;
    d.load("PAUSE 10\nGOSUB sub\nDEBUG \"after\"\nEND\nsub: PAUSE 20\nRETURN\n");
    EXPECT_EQ(vpc::debug_continue(d.e, {5'000}).reason, DebugStopReason::Limit);
    EXPECT_EQ(d.line(), 1);  // inside the PAUSE: the GOSUB starts only at 10.25 ms
    // A step from inside a statement that takes time ends where the next one starts, however
    // the slices fall.
    auto in_slices = [&](vpc::DebugStop stop) {
        int slices = 1;
        while (stop.reason == DebugStopReason::Limit) {
            stop = vpc::debug_resume(d.e, {d.e.time_us + 3'000});
            ++slices;
        }
        EXPECT_EQ(stop.reason, DebugStopReason::Step);
        return slices;
    };
    EXPECT_EQ(in_slices(vpc::debug_step_into(d.e, {d.e.time_us + 3'000})), 2);
    EXPECT_EQ(d.line(), 2);
    EXPECT_EQ(d.e.time_us, 10'250u);
    EXPECT_GT(in_slices(vpc::debug_step_over(d.e, {d.e.time_us + 3'000})), 5);
    EXPECT_EQ(d.line(), 3);
    EXPECT_EQ(d.e.time_us, 10'250u + 250 + 20'000 + 250 + 250);
}

// --- Breakpoints ------------------------------------------------------------------------------

constexpr const char* FIVE_ROUNDS =
    "FOR W0 = 1 TO 5\n"  // 1
    "  W1 = W1 + W0\n"   // 2
    "  ' doubled\n"      // 3
    "\n"                 // 4
    "  W2 = W0 * 2\n"    // 5
    "NEXT\n";            // 6

bool w0_is_four(const vpc::DebugEngine& e, void*) {
    return vpc::debug_read_variable(e, variable_reference(SIZE_WORD, 3)) == 4;
}

TEST(DebugBreakpoints, ALineWithoutStatementTakesTheNextOne) {
    Debugger d;
    d.load(FIVE_ROUNDS);
    vpc::DebugPlace place = vpc::debug_statement_at_line(d.e, 3);
    ASSERT_TRUE(place.found);
    EXPECT_EQ(place.line, 5);
    EXPECT_EQ(place.bit_address, d.address_of_line(5));
    EXPECT_FALSE(vpc::debug_statement_at_line(d.e, 7).found);

    // A step always moves, also from a breakpoint not yet reported.
    int first = vpc::debug_set_breakpoint(d.e, d.address_of_line(1));
    EXPECT_EQ(vpc::debug_step_into(d.e, {}).reason, DebugStopReason::Step);
    EXPECT_EQ(d.line(), 2);
    vpc::debug_clear_breakpoint(d.e, first);

    int b = vpc::debug_set_breakpoint(d.e, place.bit_address);
    for (uint16_t round = 1; round <= 2; ++round) {
        vpc::DebugStop stop = vpc::debug_continue(d.e, {});
        EXPECT_EQ(stop.reason, DebugStopReason::Breakpoint);
        EXPECT_EQ(stop.breakpoint, b);
        EXPECT_EQ(stop.line, 5);
        EXPECT_EQ(d.w(0), round);
    }
    EXPECT_EQ(d.e.breakpoints[b].hits, 2u);
    vpc::debug_clear_breakpoint(d.e, b);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).reason, DebugStopReason::Stopped);
    EXPECT_EQ(d.w(2), 10);
}

// A run goes on from the stop the user sees, also at the first statement (after the load or
// stepped back to it); a start that shows no stop there asks for that statement's breakpoints.
TEST(DebugBreakpoints, ARunPassesTheBreakpointsOfTheStopItStartsFrom) {
    Debugger d;
    EXPECT_EQ(d.load(FIVE_ROUNDS).reason, DebugStopReason::Entry);
    int b = vpc::debug_set_breakpoint(d.e, d.address_of_line(1));
    EXPECT_EQ(vpc::debug_continue(d.e, {}).reason, DebugStopReason::Stopped);

    d.load(FIVE_ROUNDS);
    EXPECT_EQ(vpc::debug_step_into(d.e, {}).line, 2);
    EXPECT_EQ(vpc::debug_step_back(d.e).reason, DebugStopReason::Entry);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).reason, DebugStopReason::Stopped);

    d.load(FIVE_ROUNDS);
    vpc::debug_watch_breakpoints_here(d.e);
    vpc::DebugStop stop = vpc::debug_continue(d.e, {});
    EXPECT_EQ(stop.reason, DebugStopReason::Breakpoint);
    EXPECT_EQ(stop.breakpoint, b);
    EXPECT_EQ(d.e.cpu.statements_run, 0u);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).reason, DebugStopReason::Stopped);
}

TEST(DebugBreakpoints, ConditionsAndHitCounts) {
    Debugger d;
    d.load(FIVE_ROUNDS);
    uint16_t line2 = d.address_of_line(2);
    int b = vpc::debug_set_breakpoint(d.e, line2, w0_is_four);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).breakpoint, b);
    EXPECT_EQ(d.w(0), 4);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).reason, DebugStopReason::Stopped);

    // From the third hit on; a second breakpoint at the same statement answers on every hit.
    d.load(FIVE_ROUNDS);
    vpc::debug_clear_breakpoints(d.e);
    int third = vpc::debug_set_breakpoint(d.e, line2, nullptr, nullptr, 3);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).breakpoint, third);
    EXPECT_EQ(d.w(0), 3);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).breakpoint, third);
    EXPECT_EQ(d.w(0), 4);
    int every = vpc::debug_set_breakpoint(d.e, line2);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).breakpoint, third);
    EXPECT_EQ(d.e.breakpoints[every].hits, 1u);
    EXPECT_EQ(d.e.breakpoints[third].hits, 5u);
}

TEST(DebugBreakpoints, RunToCursorStopsAtABreakpointOnTheWay) {
    Debugger d;
    d.load(FIVE_ROUNDS);
    uint16_t next = d.address_of_line(6);
    vpc::DebugStop stop = vpc::debug_run_to(d.e, &next, 1, {});
    EXPECT_EQ(stop.reason, DebugStopReason::Reached);
    EXPECT_EQ(stop.line, 6);
    EXPECT_EQ(d.w(2), 2);
    // From there the cursor is the next round's NEXT; a breakpoint before it comes first.
    int b = vpc::debug_set_breakpoint(d.e, d.address_of_line(5));
    EXPECT_EQ(vpc::debug_run_to(d.e, &next, 1, {}).breakpoint, b);
    EXPECT_EQ(vpc::debug_run_to(d.e, &next, 1, {}).reason, DebugStopReason::Reached);
    EXPECT_EQ(d.w(2), 4);
}

// --- Back in time -----------------------------------------------------------------------------

struct Seen {
    uint64_t time_us;
    int line;
    uint8_t eeprom10;
    vpc::DebugPin pin3;
    uint16_t b0;
    std::string output;
};

Seen seen(const Debugger& d) {
    return {d.e.time_us,
            d.line(),
            d.e.cpu.eeprom[10],
            vpc::debug_pin(d.e, 3),
            vpc::debug_read_variable(d.e, variable_reference(SIZE_BYTE, 6)),
            d.debug()};
}

void expect_seen(const Seen& a, const Seen& b, int step) {
    EXPECT_EQ(a.time_us, b.time_us) << step;
    EXPECT_EQ(a.line, b.line) << step;
    EXPECT_EQ(a.eeprom10, b.eeprom10) << step;
    EXPECT_EQ(a.pin3.output, b.pin3.output) << step;
    EXPECT_EQ(a.pin3.level, b.pin3.level) << step;
    EXPECT_EQ(a.b0, b.b0) << step;
    EXPECT_EQ(a.output, b.output) << step;
}

TEST(DebugHistory, StepBackAcrossInputAPinAndAWrite) {
    Debugger d;
    d.load(
        "SERIN 16, 84, [B0]\n"  // 1
        "HIGH 3\n"              // 2
        "WRITE 10, B0\n"        // 3
        "DEBUG B0\n"            // 4
        "END\n");               // 5
    std::vector<Seen> forward{seen(d)};
    EXPECT_EQ(vpc::debug_step_into(d.e, {}).reason, DebugStopReason::Waiting);
    const uint8_t x = 'x';
    vpc::debug_send_bytes(d.e, &x, 1);
    EXPECT_EQ(vpc::debug_resume(d.e, {}).reason, DebugStopReason::Step);
    forward.push_back(seen(d));
    for (int i = 0; i < 3; ++i) {
        vpc::debug_step_into(d.e, {});
        forward.push_back(seen(d));
    }
    EXPECT_EQ(forward[4].line, 5);
    EXPECT_EQ(forward[4].output, "x");
    EXPECT_EQ(forward[3].eeprom10, 'x');
    EXPECT_EQ(forward[2].pin3.level, 1);
    const uint64_t pin_changes = d.e.pin_changes.end;

    // Back to the start: the EEPROM, the pin, the variable and the output as they were.
    for (int i = 3; i >= 0; --i) {
        vpc::DebugStop stop = vpc::debug_step_back(d.e);
        EXPECT_EQ(stop.reason, i == 0 ? DebugStopReason::Entry : DebugStopReason::Step);
        expect_seen(seen(d), forward[size_t(i)], i);
    }
    EXPECT_EQ(vpc::debug_step_back(d.e).reason, DebugStopReason::Entry);
    // Forward again the recorded byte comes by itself, and everything happens as before.
    for (int i = 1; i <= 4; ++i) {
        vpc::debug_step_into(d.e, {});
        expect_seen(seen(d), forward[size_t(i)], i);
    }
    EXPECT_EQ(d.e.pin_changes.end, pin_changes);

    // A new input in the past replaces the recorded future.
    vpc::debug_step_back(d.e);
    vpc::debug_step_back(d.e);
    vpc::debug_step_back(d.e);
    EXPECT_EQ(d.line(), 2);
    EXPECT_TRUE(vpc::debug_write_variable(d.e, variable_reference(SIZE_BYTE, 6), 'y'));
    EXPECT_EQ(vpc::debug_continue(d.e, {}).reason, DebugStopReason::Stopped);
    EXPECT_EQ(d.debug(), "y");
    EXPECT_EQ(d.e.cpu.eeprom[10], 'y');
}

struct Moment {
    uint64_t time_us;
    uint64_t statements;
    std::vector<uint16_t> ram;  // INS as read
    std::string output;
};

Moment moment(const Debugger& d) {
    Moment m{d.e.time_us, d.e.cpu.statements_run, {}, d.debug()};
    for (int w = 0; w < vpc::MODULE_RAM_WORDS; ++w)
        m.ram.push_back(vpc::debug_ram_word(d.e, w));
    return m;
}

void expect_moment(const Moment& a, const Moment& b, size_t at) {
    EXPECT_EQ(a.time_us, b.time_us) << at;
    EXPECT_EQ(a.statements, b.statements) << at;
    EXPECT_EQ(a.ram, b.ram) << at;
    EXPECT_EQ(a.output, b.output) << at;
}

// Inputs of every kind along a hundred statements, snapshots every 16: each step back finds the
// moment as it was, inputs included; a new input in the past drops the recorded ones after it.
TEST(DebugHistory, StepBackThroughSnapshotsAndInputs) {
    Debugger d;
    vpc::DebugSettings settings;
    settings.snapshot_interval = 16;
    d.load(
        "loop: W0 = W0 + 1\n"
        "W1 = W1 + IN5\n"
        "SERIN 16, 84, 1, loop, [B4]\n"
        "W3 = W3 + B4\n"
        "DEBUG B4\n"
        "GOTO loop\n",
        settings);
    const uint8_t bytes[] = {'A', 'B'};
    std::vector<Moment> seen{moment(d)};
    for (size_t i = 1; i <= 100; ++i) {
        vpc::debug_step_into(d.e, {});
        if (i == 10) vpc::debug_send_bytes(d.e, bytes, 2);
        if (i == 25) vpc::debug_set_pin(d.e, 5, 1);
        if (i == 40) vpc::debug_write_variable(d.e, variable_reference(SIZE_WORD, 8), 77);
        if (i == 50) vpc::debug_set_pin(d.e, 5, 0);
        if (i == 60) vpc::debug_press_pin(d.e, 5, 4'000);
        if (i == 70) {
            const vpc::DebugLevelChange ahead[] = {{d.e.time_us + 2'000, 5, 0},
                                                   {d.e.time_us + 5'000, 5, 1}};
            vpc::debug_schedule_levels(d.e, ahead, 2);
        }
        seen.push_back(moment(d));
    }
    EXPECT_EQ(seen.back().output, "AB");
    EXPECT_EQ(seen.back().ram[8], 77);
    EXPECT_GT(seen.back().ram[4], seen[50].ram[4]);  // IN5 was high for a while
    for (size_t i = 100; i-- > 0;) {
        vpc::debug_step_back(d.e);
        expect_moment(moment(d), seen[i], i);
    }
    vpc::debug_continue(d.e, {vpc::MODULE_NEVER, 100});
    expect_moment(moment(d), seen[100], 100);

    for (size_t i = 100; i-- > 20;)
        vpc::debug_step_back(d.e);
    vpc::debug_write_variable(d.e, variable_reference(SIZE_WORD, 9), 5);
    vpc::debug_continue(d.e, {vpc::MODULE_NEVER, 80});
    Moment now = moment(d);
    EXPECT_EQ(now.ram[4], 0);  // IN5 stayed low
    EXPECT_EQ(now.ram[8], 0);  // W5 was not written
    EXPECT_EQ(now.ram[9], 5);
    EXPECT_EQ(now.output, "AB");  // the bytes came before the point
    // The snapshots of the dropped future are gone too.
    vpc::debug_step_back(d.e);
    vpc::debug_step_into(d.e, {});
    expect_moment(moment(d), now, 100);
}

// While a SERIN waits, each input comes after what the module has done: the first byte's target
// reads IN5 before the pin was set, in the run and in its replay.
TEST(DebugHistory, InputsGivenWhileSerinWaitsReplayInTheirOrder) {
    Debugger d;
    d.load("SERIN 16, 84, [B2(IN5), B4]\nDEBUG B2, B3, B4\n");
    const uint8_t a = 'a', b = 'b';
    EXPECT_EQ(vpc::debug_continue(d.e, {}).reason, DebugStopReason::Waiting);
    vpc::debug_send_bytes(d.e, &a, 1);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).reason, DebugStopReason::Waiting);
    vpc::debug_set_pin(d.e, 5, 1);
    vpc::debug_send_bytes(d.e, &b, 1);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).reason, DebugStopReason::Stopped);
    EXPECT_EQ(d.debug(), std::string("a\0b", 3));
    EXPECT_EQ(vpc::debug_reverse_continue(d.e).reason, DebugStopReason::Entry);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).reason, DebugStopReason::Stopped);
    EXPECT_EQ(d.debug(), std::string("a\0b", 3));
}

// A run in slices of module time: a SERIN that waits for ever stops the slice where it waits
// when asked to, and the byte sent then is read at that time; otherwise the module idles to the
// slice's end.
TEST(DebugHistory, AWaitStopsASliceOnlyWhenAsked) {
    Debugger d;
    d.load("PAUSE 10\nSERIN 16, 84, [B2]\nDEBUG B2\n");
    const vpc::DebugLimit slice{5'000'000, UINT64_MAX, true};
    EXPECT_EQ(vpc::debug_continue(d.e, slice).reason, DebugStopReason::Waiting);
    const uint64_t waited_at = d.e.time_us;
    EXPECT_LT(waited_at, 20'000u);
    EXPECT_EQ(vpc::debug_resume(d.e, slice).reason, DebugStopReason::Waiting);
    EXPECT_EQ(d.e.time_us, waited_at);  // time stands still while nothing comes
    EXPECT_EQ(vpc::debug_resume(d.e, {5'000'000}).reason, DebugStopReason::Limit);
    EXPECT_EQ(d.e.time_us, 5'000'000u);
    const uint8_t x = 'x';
    vpc::debug_send_bytes(d.e, &x, 1);
    EXPECT_EQ(vpc::debug_resume(d.e, {10'000'000, UINT64_MAX, true}).reason,
              DebugStopReason::Stopped);
    EXPECT_EQ(d.debug(), "x");
}

TEST(DebugHistory, ARunErrorStopsAndCanBeSteppedBackFrom) {
    Debugger d;
    d.load("W0 = 1\nRETURN\n");
    vpc::DebugStop stop = vpc::debug_continue(d.e, {});
    EXPECT_EQ(stop.reason, DebugStopReason::RunError);
    EXPECT_STREQ(stop.error, "RETURN without GOSUB");
    EXPECT_EQ(stop.error_address, 0x28);
    EXPECT_EQ(stop.line, 2);
    EXPECT_STREQ(vpc::run_error_text(d.e.cpu), "RETURN without GOSUB at bit address 0028h");
    stop = vpc::debug_step_back(d.e);
    EXPECT_EQ(stop.reason, DebugStopReason::Step);
    EXPECT_EQ(d.e.cpu.state, vpc::RunState::Running);
    EXPECT_EQ(stop.line, 2);
    EXPECT_EQ(d.w(0), 1);
    EXPECT_EQ(vpc::debug_step_into(d.e, {}).reason, DebugStopReason::RunError);
}

TEST(DebugHistory, RestartForgetsInputsAndKeepsBreakpoints) {
    Debugger d;
    d.load("SERIN 16, 84, [B0]\nWRITE 0, B0\nDEBUG B0, IN5 + 48\nEND\n");
    int b = vpc::debug_set_breakpoint(d.e, d.address_of_line(3));
    const uint8_t bytes[] = {'a', 'b'};
    vpc::debug_send_bytes(d.e, bytes, 2);
    vpc::debug_set_pin(d.e, 5, 1);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).breakpoint, b);
    vpc::debug_continue(d.e, {});
    EXPECT_EQ(d.debug(), "a1");
    EXPECT_EQ(d.e.cpu.eeprom[0], 'a');

    vpc::DebugStop stop = vpc::debug_restart(d.e);
    EXPECT_EQ(stop.reason, DebugStopReason::Entry);
    EXPECT_EQ(stop.line, 1);
    EXPECT_EQ(d.e.time_us, 0u);
    EXPECT_EQ(d.e.cpu.statements_run, 0u);
    EXPECT_EQ(d.e.cpu.eeprom[0], eeprom_image.image[0]);
    EXPECT_EQ(d.debug(), "");
    EXPECT_EQ(vpc::debug_pin(d.e, 5).external, 0);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).reason, DebugStopReason::Waiting);  // nothing sent
    vpc::debug_send_bytes(d.e, bytes + 1, 1);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).breakpoint, b);
    EXPECT_EQ(d.e.breakpoints[b].hits, 1u);
    vpc::debug_continue(d.e, {});
    EXPECT_EQ(d.debug(), "b0");
}

TEST(DebugHistory, ReverseContinueToEarlierHitsAndTheStart) {
    Debugger d;
    d.load("FOR W0 = 1 TO 3\n  W1 = W0\nNEXT\n");
    int b = vpc::debug_set_breakpoint(d.e, d.address_of_line(2));
    while (vpc::debug_continue(d.e, {}).reason != DebugStopReason::Stopped) {
    }
    for (uint16_t round = 3; round >= 1; --round) {
        vpc::DebugStop stop = vpc::debug_reverse_continue(d.e);
        EXPECT_EQ(stop.reason, DebugStopReason::Breakpoint);
        EXPECT_EQ(stop.breakpoint, b);
        EXPECT_EQ(stop.line, 2);
        EXPECT_EQ(d.w(0), round);
        EXPECT_EQ(d.w(1), round - 1);
    }
    EXPECT_EQ(vpc::debug_reverse_continue(d.e).reason, DebugStopReason::Entry);
    EXPECT_EQ(d.e.cpu.statements_run, 0u);
    // Forward again from the start the first hit comes first; a condition counts backwards too.
    EXPECT_EQ(vpc::debug_continue(d.e, {}).breakpoint, b);
    EXPECT_EQ(d.w(0), 1);
    vpc::debug_clear_breakpoints(d.e);
    vpc::debug_continue(d.e, {});
    vpc::debug_set_breakpoint(d.e, d.address_of_line(2), w0_is_four);
    EXPECT_EQ(vpc::debug_reverse_continue(d.e).reason, DebugStopReason::Entry);
}

// The history reaches back more than 100,000 statements, and says where it ends.
TEST(DebugHistory, ReachesBackOverAHundredThousandStatements) {
    Debugger d;
    const char* source =
        "W1 = 7\n"                                      // 1: once, at the start
        "again: W0 = W0 + 1\n"                          // 2
        "IF W0 < 55000 THEN again\n"                    // 3: 110,000 statements so far
        "W2 = W2 + 1\nW0 = 0\nIF W2 < 3 THEN again\n";  // 4-6: twice more with `long`
    d.load(source);
    uint16_t end_of_first = d.address_of_line(4);
    vpc::debug_run_to(d.e, &end_of_first, 1, {});
    EXPECT_GT(d.e.cpu.statements_run, 110'000u);
    int b = vpc::debug_set_breakpoint(d.e, d.address_of_line(1));
    EXPECT_EQ(vpc::debug_reverse_continue(d.e).breakpoint, b);
    EXPECT_EQ(d.e.cpu.statements_run, 0u);

    // Three rounds are beyond the history: going back ends where it starts, and no further.
    vpc::debug_clear_breakpoint(d.e, b);
    EXPECT_EQ(vpc::debug_continue(d.e, {}).reason, DebugStopReason::Stopped);
    const uint64_t end = d.e.cpu.statements_run;
    const vpc::DebugSettings settings;
    vpc::DebugStop stop = vpc::debug_reverse_continue(d.e);
    EXPECT_EQ(stop.reason, DebugStopReason::HistoryStart);
    const uint64_t start = d.e.cpu.statements_run;
    EXPECT_GE(end - start, uint64_t(settings.snapshots - 1) * settings.snapshot_interval);
    EXPECT_GE(end - start, 100'000u);
    EXPECT_EQ(vpc::debug_step_back(d.e).reason, DebugStopReason::HistoryStart);
    EXPECT_EQ(d.e.cpu.statements_run, start);
    vpc::debug_step_into(d.e, {});
    EXPECT_EQ(vpc::debug_step_back(d.e).reason, DebugStopReason::Step);
    EXPECT_EQ(d.e.cpu.statements_run, start);
}

// --- Inputs and state -------------------------------------------------------------------------

TEST(DebugInputs, APressIsSeenByButton) {
    Debugger d;
    d.load(source_file("examples/PRESSES.FT2"));
    vpc::DebugPlace pressed = vpc::debug_statement_at_line(d.e, 11);  // Pressed:
    EXPECT_EQ(pressed.line, 12);                                      // Presses = Presses + 1
    vpc::debug_set_breakpoint(d.e, pressed.bit_address);
    EXPECT_EQ(vpc::debug_continue(d.e, {100'000}).reason, DebugStopReason::Limit);
    EXPECT_EQ(d.e.time_us, 100'000u);
    vpc::debug_press_pin(d.e, 7, 50'000);
    EXPECT_EQ(vpc::debug_pin(d.e, 7).level, 1);
    EXPECT_EQ(vpc::debug_resume(d.e, {200'000}).reason, DebugStopReason::Breakpoint);
    EXPECT_LT(d.e.time_us, 106'000u);  // the next BUTTON after the press
    EXPECT_EQ(vpc::debug_continue(d.e, {1'000'000}).reason, DebugStopReason::Limit);
    EXPECT_EQ(d.debug(), "Presses: 1\r");  // let go after 50 ms: no repeat
    EXPECT_EQ(vpc::debug_pin(d.e, 7).level, 0);
    EXPECT_FALSE(vpc::debug_pin(d.e, 7).output);
    // A press while the last one holds (a key that repeats) lets go as well.
    vpc::debug_clear_breakpoints(d.e);
    vpc::debug_press_pin(d.e, 7, 50'000);
    EXPECT_EQ(vpc::debug_continue(d.e, {d.e.time_us + 20'000}).reason, DebugStopReason::Limit);
    vpc::debug_press_pin(d.e, 7, 50'000);
    EXPECT_EQ(vpc::debug_pin(d.e, 7).level, 1);
    EXPECT_EQ(vpc::debug_continue(d.e, {d.e.time_us + 1'000'000}).reason, DebugStopReason::Limit);
    EXPECT_EQ(vpc::debug_pin(d.e, 7).level, 0);
}

struct VariableCase {
    uint16_t reference;
    uint16_t value;
    bool written;
    uint16_t w1;    // after W1 = 1234h
    uint16_t read;  // the variable then
};

constexpr VariableCase VARIABLE_CASES[] = {
    {variable_reference(SIZE_WORD, 4), 0xBEEF, true, 0xBEEF, 0xBEEF},
    {variable_reference(SIZE_BYTE, 9), 0x1FF, true, 0xFF34, 0xFF},  // the high byte of W1
    {variable_reference(SIZE_NIB, 16), 0xA, true, 0x123A, 0xA},     // the lowest nib of W1
    {variable_reference(SIZE_BIT, 64 + 15), 1, true, 0x9234, 1},    // its highest bit
    {variable_reference(SIZE_WORD, 0), 0xFFFF, false, 0x1234, 0},   // INS is not written
    {variable_reference(SIZE_BIT, 3), 1, false, 0x1234, 0},         // nor any view of it
    {uint16_t(4 << 8), 1, false, 0x1234, 0},                        // no size 4
};

TEST(DebugInputs, VariablesByReference) {
    Debugger d;
    d.load("W1 = $1234\nDEBUG DEC W1\n");
    vpc::debug_step_into(d.e, {});
    for (const VariableCase& c : VARIABLE_CASES) {
        vpc::debug_write_variable(d.e, variable_reference(SIZE_WORD, 4), 0x1234);
        EXPECT_EQ(vpc::debug_write_variable(d.e, c.reference, c.value), c.written) << c.reference;
        EXPECT_EQ(d.w(1), c.w1) << c.reference;
        if (c.written) {
            EXPECT_EQ(vpc::debug_read_variable(d.e, c.reference), c.read) << c.reference;
        }
    }
    vpc::debug_step_into(d.e, {});
    EXPECT_EQ(d.debug(), "4660");  // W1 as the last write left it
    // INS reads the pins: an output's OUTS, an input's external level.
    vpc::debug_set_pin(d.e, 2, 1);
    vpc::debug_write_variable(d.e, variable_reference(SIZE_WORD, 1), 0x0001);  // OUTS
    vpc::debug_write_variable(d.e, variable_reference(SIZE_WORD, 2), 0x0003);  // DIRS: 0, 1 out
    vpc::debug_set_pin(d.e, 1, 1);
    EXPECT_EQ(vpc::debug_ram_word(d.e, 0), 0x0005);
    EXPECT_EQ(vpc::debug_read_variable(d.e, variable_reference(SIZE_BIT, 2)), 1);
    vpc::DebugPin p1 = vpc::debug_pin(d.e, 1);
    EXPECT_TRUE(p1.output);
    EXPECT_EQ(p1.external, 1);
    EXPECT_EQ(p1.level, 0);
}

// --- With and without the debugger --------------------------------------------------------------

struct Level {
    uint64_t at_us;
    uint8_t pin;
    uint8_t level;
};

struct RunCase {
    const char* name;
    std::string source;
    uint64_t limit_us;
    std::vector<Level> levels;
    std::string sent;  // by the PC at time 0
};

std::vector<RunCase> run_cases() {
    return {
        {"COUNTER", source_file("examples/COUNTER.FT2"), 10'000'000, {}, ""},
        {"BLINK", source_file("examples/BLINK.FT2"), 2'500'000, {}, ""},
        {"MELODY", source_file("examples/MELODY.FT2"), 10'000'000, {}, ""},
        {"PRESSES",
         source_file("examples/PRESSES.FT2"),
         2'000'000,
         {{100'000, 7, 1}, {1'600'000, 7, 0}},
         ""},
        {"ECHO", source_file("examples/ECHO.FT2"), 1'000'000, {}, "hi\r"},
        {"pins",
         "W1 = 1000\n"
         "loop: SEROUT 5, 396, [\"ok\", DEC W1]\n"
         "PULSOUT 6, W1\n"
         "COUNT 4, 20, W2\n"
         "PULSIN 4, 1, W3\n"
         "SHIFTOUT 8, 9, 1, [W2\\8, W3\\12]\n"
         "RANDOM W1\n"
         "WRITE W0, W1\n"
         "READ W0, W4\n"
         "LOOKUP W0 & 3, [1, 2, 3, 4], W5\n"
         "GOSUB sub\n"
         "W0 = W0 + 1\n"
         "IF W0 < 6 THEN loop\n"
         "END\n"
         "sub: TOGGLE 10\nDEBUG DEC W2, \" \", DEC W3, \" \", HEX W4, CR\nRETURN\n",
         10'000'000,
         {{1'000, 4, 1},
          {3'000, 4, 0},
          {5'000, 4, 1},
          {12'000, 4, 0},
          {40'000, 4, 1},
          {41'000, 4, 0},
          {90'000, 4, 1},
          {150'000, 4, 0}},
         ""},
    };
}

struct Trace {
    std::vector<SentByte> bytes;
    std::vector<PinChange> changes;
    uint64_t time_us;
    uint64_t statements;
};

bool same_bytes(const std::vector<SentByte>& a, const std::vector<SentByte>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const SentByte& x, const SentByte& y) {
                          return x.pin == y.pin && x.byte == y.byte && x.at_us == y.at_us;
                      });
}

void expect_same(const Trace& a, const Trace& b, const std::string& what) {
    EXPECT_TRUE(same_bytes(a.bytes, b.bytes))
        << what << ": bytes " << a.bytes.size() << " and " << b.bytes.size();
    EXPECT_TRUE(a.changes == b.changes)
        << what << ": pin changes " << a.changes.size() << " and " << b.changes.size();
    EXPECT_EQ(a.time_us, b.time_us) << what;
    EXPECT_EQ(a.statements, b.statements) << what;
}

// As ft2run runs a program without standard input: slices of 200,000 statements up to the limit.
Trace run_without_debugger(const RunCase& c) {
    Module m;
    for (const Level& l : c.levels)
        m.world.schedule[l.pin][l.at_us] = l.level;
    m.load(c.source);
    m.send(c.sent, 0);
    Trace t;
    for (;;) {
        uint64_t next = vpc::run_module(m.cpu, m.world, c.limit_us, 200'000);
        if (m.cpu.state != vpc::RunState::Running) {
            t.time_us = m.cpu.clock_us;
            break;
        }
        if (next == vpc::MODULE_NEVER || next >= c.limit_us) {
            t.time_us = c.limit_us;
            break;
        }
    }
    t.bytes = m.world.bytes;
    t.changes = m.world.changes;
    t.statements = m.cpu.statements_run;
    return t;
}

Trace trace_of(const vpc::DebugEngine& e) {
    Trace t;
    EXPECT_EQ(e.output.first, 0u);
    EXPECT_EQ(e.pin_changes.first, 0u);
    for (uint64_t n = e.output.first; n < e.output.end; ++n) {
        const vpc::DebugByte& b = e.output.at(n);
        t.bytes.push_back({b.pin, b.byte, b.at_us});
    }
    for (uint64_t n = e.pin_changes.first; n < e.pin_changes.end; ++n) {
        const vpc::DebugPinChange& p = e.pin_changes.at(n);
        t.changes.push_back({p.pin, p.level, p.at_us});
    }
    t.time_us = e.time_us;
    t.statements = e.cpu.statements_run;
    return t;
}

bool never(const vpc::DebugEngine&, void*) {
    return false;
}

// Runs the case in the debugger: in one call, or in slices of 3 ms and 500 statements.
Trace run_with_debugger(Debugger& d, const RunCase& c, bool sliced, int breakpoints) {
    vpc::DebugSettings settings;
    settings.output_log = 1 << 16;
    settings.pin_log = 1 << 16;
    settings.snapshot_interval = 256;  // snapshots inside these short runs
    d.load(c.source, settings);
    std::vector<vpc::DebugLevelChange> levels;
    for (const Level& l : c.levels)
        levels.push_back({l.at_us, l.pin, l.level});
    vpc::debug_schedule_levels(d.e, levels.data(), levels.size());
    vpc::debug_send_bytes(d.e, reinterpret_cast<const uint8_t*>(c.sent.data()), c.sent.size());
    for (int i = 0; i < breakpoints; ++i) {
        uint16_t line = uint16_t(1 + i % 12);
        vpc::DebugPlace place = vpc::debug_statement_at_line(d.e, line);
        if (place.found) vpc::debug_set_breakpoint(d.e, place.bit_address, never);
    }
    vpc::DebugStop stop =
        vpc::debug_continue(d.e, {sliced ? 3'000 : c.limit_us, sliced ? 500 : UINT64_MAX});
    while (stop.reason == DebugStopReason::Limit && d.e.time_us < c.limit_us) {
        uint64_t until = sliced ? std::min(d.e.time_us + 3'000, c.limit_us) : c.limit_us;
        stop = vpc::debug_resume(d.e, {until, sliced ? 500 : UINT64_MAX});
    }
    EXPECT_NE(stop.reason, DebugStopReason::RunError) << c.name;
    return trace_of(d.e);
}

TEST(DebugRuns, TheSameWithAndWithoutTheDebugger) {
    for (const RunCase& c : run_cases()) {
        Trace reference = run_without_debugger(c);
        ASSERT_FALSE(reference.bytes.empty() && reference.changes.empty()) << c.name;
        Debugger d;
        expect_same(reference, run_with_debugger(d, c, false, 0), std::string(c.name) + " fast");
        expect_same(reference, run_with_debugger(d, c, true, 0), std::string(c.name) + " sliced");
        expect_same(reference, run_with_debugger(d, c, false, 10),
                    std::string(c.name) + " breakpoints");
        // Back to the start and forward again: the recorded inputs replay the same run.
        vpc::debug_clear_breakpoints(d.e);
        vpc::debug_reverse_continue(d.e);
        for (int i = 0; i < 3; ++i)
            vpc::debug_step_into(d.e, {});
        vpc::debug_step_back(d.e);
        vpc::debug_continue(d.e, {c.limit_us});
        expect_same(reference, trace_of(d.e), std::string(c.name) + " replayed");
    }
}

}  // namespace
