// ft2dap's values against the module itself: every expression and condition the debugger
// evaluates gives what the module computes when the program runs it, and the same program run
// by ft2run, by the debugging engine and by the engine in ft2dap's slices gives the same output
// and module time.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "compiler/codegen.h"
#include "compiler/eeprom_image.h"
#include "module/debug_engine.h"
#include "tests/agreement_programs.h"
#include "tests/compiler/front_fixture.h"
#include "tools/dap_session.h"
#include "tools/dap_values.h"
#include "tools/module_run.h"

namespace {

// The RAM these expressions look at, set by the program before it computes one.
const std::string PREAMBLE =
    "Tally VAR BYTE\nFlags VAR NIB(3)\nLimit CON 250\n"
    "Tally = 200\nFlags(1) = 9\nW5 = 4660\nB0 = 7\nHIGH 3\n";

// One debugging engine on the heap with a short name for it. The order of the members matters: e
// is bound to *owner, so owner must be initialised first.
struct Engine {
    std::unique_ptr<vpc::DebugEngine> owner = std::make_unique<vpc::DebugEngine>();
    vpc::DebugEngine& e = *owner;

    // Compiles and runs the program to its end; the symbols stay the program's.
    void run(const std::string& source) {
        // Compiling fills the global codegen and eeprom_image, and the symbols stay behind for
        // compile_value. The latest run therefore decides which names an expression can use.
        front::use_code_page(437);
        front::compile_ok(source);
        std::vector<vpc::DebugStatement> map;
        // Pairs the bit address of a statement in the EEPROM image with its source line, as the
        // engine's statement map needs.
        for (uint16_t i = 0; i < codegen.statement_count; ++i)
            map.push_back({codegen.statements[i].bit_address, codegen.statements[i].line});
        vpc::debug_load(e, eeprom_image.image, map.data(), map.size());
        // A failed ASSERT leaves only this method; the calling test goes on with its own checks.
        ASSERT_EQ(vpc::debug_continue(e, {}).reason, vpc::DebugStopReason::Stopped) << source;
    }
    // The three port words INS, OUTS and DIRS come before W0 in RAM, so W12 is word 3 + 12 = 15.
    uint16_t w12() const { return vpc::debug_ram_word(e, 15); }
};

// Needs an earlier Engine::run for the symbols. A text that does not compile is reported with its
// error, but the code is still returned.
ValueCode compiled(const std::string& text) {
    ValueCode code;
    std::string error;
    EXPECT_TRUE(compile_value(text, code, error)) << text << ": " << error;
    return code;
}

TEST(DapValues, ExpressionsGiveWhatTheModuleComputes) {
    // No expected values are written down: the module's own result is the measure, also for odd
    // cases such as division by zero. For example, W5 is 4660 = $1234, so W5 >> 4 & $F gives $123
    // & $F = 3.
    const char* expressions[] = {
        "Tally + 1",
        "Tally * 300",
        "Flags(1)",
        "Flags(Tally - 199)",
        "W5 >> 4 & $F",
        "-B0",
        "SQR 1000",
        "ABS -5",
        "~B0",
        "DCD 3",
        "NCD 300",
        "SIN 64",
        "COS 0",
        "3 HYP 4",
        "100 ATN 100",
        "W5 DIG 2",
        "W5 REV 4",
        "Tally MIN 250",
        "Tally MAX Limit",
        "Tally */ $0180",
        "W5 ** 100",
        "W5 // 7",
        "W5 / 0",
        "IN3 + OUT3 * 2",
        "W5.HIGHBYTE",
        "(B0 + 1) * (Tally - 190)",
    };
    for (const char* text : expressions) {
        Engine m;
        // The program computes the expression into W12, then the debugger evaluates the same text
        // on the RAM left behind. That works because no expression reads W12, the one word changed
        // after the preamble.
        m.run(PREAMBLE + "W12 = " + text + "\n");
        EXPECT_EQ(evaluate_value(m.e, compiled(text)), m.w12()) << text;
    }
}

TEST(DapValues, ConditionsHoldWhereIfTakesTheBranch) {
    const char* conditions[] = {
        "Tally > 100 AND B0 = 7",
        "NOT Tally = 200",
        "Tally < 100 OR Flags(1) = 9",
        "IN3 = 1",
        "B0 <> 7 XOR Tally >= 200",
        "Tally",
        "W5 & 1",
        "Tally - 200",
    };
    for (const char* text : conditions) {
        Engine m;
        // W12 ends as 1 only if the branch is taken; otherwise END stops the program with W12
        // still 0. A plain value counts as true when it is not zero, so W5 & 1 fails, since 4660
        // is even.
        m.run(PREAMBLE + "W12 = 0\nIF " + text + " THEN Yes\nEND\nYes: W12 = 1\n");
        ValueCode code = compiled(text);
        EXPECT_EQ(condition_holds(m.e, &code), m.w12() == 1) << text;
    }
}

TEST(DapValues, WhatDoesNotCompileSaysWhy) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The message quotes the token where compiling stopped. When the text ends too early, as in
    // "Tally +", there is no token to quote.
    const Case cases[] = {
        {"Nope = 1", "Undefined symbol at \"Nope\""},
        {"", "Expected a value"},
        {"Tally +", "Expected a constant, variable, unary operator, or '('"},
        {"Tally 3", "Expected a binary operator or ')' at \"3\""},
        {"Tally = 1 : B0 = 2", "Expected end of the value at \"B0\""},
        {"Tally\nB0", "one line only"},
        {"HIGH 3", "Expected a constant, variable, unary operator, or '(' at \"HIGH\""},
    };
    // Run only for its symbols: the cases need Tally and Flags defined, and nothing is evaluated.
    Engine m;
    m.run(PREAMBLE);
    for (const Case& c : cases) {
        ValueCode code;
        std::string error;
        EXPECT_FALSE(compile_value(c.text, code, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Gives an empty string when the file cannot be opened, without reporting a failure here.
std::string example(const char* name) {
    std::ifstream in(std::string(FT2_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string lines;  // the text buffer's form
    for (char c : text)
        if (c != '\r') lines += c;
    return lines;
}

// Collects what take_output is handed, piece by piece; it has to be cleared before the next
// program.
std::string ft2run_output;
void take_output(const std::string& text) {
    ft2run_output += text;
}

std::string pc_bytes(const vpc::DebugEngine& e) {
    std::string bytes = vpc::debug_output_tail(e, vpc::MODULE_PC_PIN, 1 << 20);
    std::string lines;  // as ft2run writes them: CR as a newline
    for (char c : bytes)
        lines += c == '\r' ? '\n' : c;
    return lines;
}

TEST(DapValues, Ft2runTheEngineAndTheSlicesOfFt2dapAgreeOnOutputAndTime) {
    const std::vector<std::string> programs = agreement_programs(example);
    for (const std::string& source : programs) {
        Engine direct;
        // Has to come first: the module run below takes the image that this compile leaves in
        // eeprom_image.
        direct.run(source);

        ft2run_output.clear();
        RunSetup setup;
        setup.limit_us = RUN_UNLIMITED;
        setup.feed_input = false;
        setup.write_output = take_output;
        const RunResult run = run_in_virtual_module(eeprom_image.image, setup);
        ASSERT_EQ(run.end, RunEnd::Stopped) << source;

        Engine sliced;
        vpc::DebugEngine& e = sliced.e;
        // Loads the program and statement map that direct already holds, so both engines run the
        // same image without a second compile.
        vpc::debug_load(e, direct.e.program, direct.e.statements.data(),
                        direct.e.statements.size());
        // The time limit is a point on the module's clock, not a length: the first slice ends at
        // DAP_SLICE_US, and later ones add it to the time already reached.
        vpc::DebugStop stop = vpc::debug_continue(e, {DAP_SLICE_US, DAP_SLICE_STATEMENTS, true});
        int slices = 1;
        // Counting starts at 1 for the slice above, so at most 999 resumes follow. A program still
        // running then leaves the reason at Limit and fails the next check.
        while (stop.reason == vpc::DebugStopReason::Limit && slices++ < 1000)
            stop = vpc::debug_resume(e, {e.time_us + DAP_SLICE_US, DAP_SLICE_STATEMENTS, true});
        EXPECT_EQ(stop.reason, vpc::DebugStopReason::Stopped) << source;

        EXPECT_EQ(pc_bytes(direct.e), ft2run_output) << source;
        EXPECT_EQ(pc_bytes(e), ft2run_output) << source;
        // Times must match exactly, so cutting a run into slices may not add or lose any module
        // time.
        EXPECT_EQ(direct.e.time_us, run.module_us) << source;
        EXPECT_EQ(e.time_us, run.module_us) << source;
        EXPECT_EQ(e.cpu.statements_run, run.statements) << source;
    }
}

}  // namespace
