// The debugging engine's costs: a step, a step over a subroutine, a step back, a breakpoint hit,
// a reverse continue over the whole history, and fast running with and without breakpoints. The
// targets: stepping, stepping back and a hit far below a 16 ms frame; 10 breakpoints cost at
// most 10% of the statements per second (BM_ContinueBreakpointCost prints the ratio).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "compiler/codegen.h"
#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "editor/command_error.h"
#include "editor/text_buffer.h"
#include "module/debug_engine.h"
#include "screen/case_tables.h"

namespace {

// A compute loop, a subroutine of about 100 statements it calls every 1000 rounds, and ten
// statements after the END that never run, for breakpoints that cost without stopping.
const char* const PROGRAM =
    "Total VAR WORD\nIndex VAR BYTE\nTable VAR BYTE(8)\nRounds VAR WORD\n"
    "Start: FOR Index = 0 TO 7\n"                               // 5
    "  Table(Index) = Index * 3 + 1\n"                          // 6
    "  Total = Total + Table(Index) * 5 // 7\n"                 // 7
    "  IF Total > 60000 THEN Reset\n"                           // 8
    "NEXT\n"                                                    // 9
    "Rounds = Rounds + 1\n"                                     // 10
    "IF Rounds // 1000 <> 0 THEN Start\n"                       // 11
    "GOSUB Busy\n"                                              // 12
    "GOTO Start\n"                                              // 13
    "Reset: Total = 0\nGOTO Start\n"                            // 14-15
    "Busy: FOR W10 = 1 TO 50\nW11 = W11 + W10\nNEXT\nRETURN\n"  // 16-19
    "END\n"                                                     // 20
    "W0 = 1\nW0 = 2\nW0 = 3\nW0 = 4\nW0 = 5\n"                  // 21-25
    "W0 = 6\nW0 = 7\nW0 = 8\nW0 = 9\nW0 = 10\n";                // 26-30

constexpr uint16_t LINE_FIRST_UNUSED = 21;
constexpr uint16_t LINE_GOSUB = 12;
constexpr uint16_t LINE_ROUND = 10;

vpc::DebugEngine engine;
std::vector<vpc::DebugStatement> statement_map;
uint8_t image[vpc::MODULE_EEPROM_BYTES];

bool compile() {
    build_case_tables_for(case_pairs_for_code_page(437));
    reset_text_buffer();
    uint16_t p = 0;
    for (const char* c = PROGRAM; *c; ++c)
        p = insert_char(p, *c == '\n' ? 0 : uint8_t(*c));
    try {
        compile_source();
    } catch (const CompileError&) {
        return false;
    }
    std::copy(std::begin(eeprom_image.image), std::end(eeprom_image.image), image);
    statement_map.clear();
    for (uint16_t i = 0; i < codegen.statement_count; ++i)
        statement_map.push_back({codegen.statements[i].bit_address, codegen.statements[i].line});
    return true;
}

bool load(benchmark::State& state) {
    if (!compile()) {
        state.SkipWithError("the program does not compile");
        return false;
    }
    vpc::debug_load(engine, image, statement_map.data(), statement_map.size());
    return true;
}

uint16_t address_of(uint16_t line) {
    return vpc::debug_statement_at_line(engine, line).bit_address;
}

void set_unused_breakpoints(int count) {
    vpc::debug_clear_breakpoints(engine);
    for (int i = 0; i < count; ++i)
        vpc::debug_set_breakpoint(engine, address_of(uint16_t(LINE_FIRST_UNUSED + i)));
}

void BM_StepInto(benchmark::State& state) {
    if (!load(state)) return;
    vpc::debug_clear_breakpoints(engine);
    for (auto _ : state)
        benchmark::DoNotOptimize(vpc::debug_step_into(engine, {}));
}
BENCHMARK(BM_StepInto)->Unit(benchmark::kMicrosecond);

// Over the GOSUB of the 102-statement subroutine, then on to the next GOSUB.
void BM_StepOverSubroutine(benchmark::State& state) {
    if (!load(state)) return;
    vpc::debug_clear_breakpoints(engine);
    uint16_t gosub = address_of(LINE_GOSUB);
    for (auto _ : state) {
        state.PauseTiming();
        vpc::debug_run_to(engine, &gosub, 1, {});
        state.ResumeTiming();
        benchmark::DoNotOptimize(vpc::debug_step_over(engine, {}));
    }
}
BENCHMARK(BM_StepOverSubroutine)->Unit(benchmark::kMicrosecond);

// One statement back from a full history; at its start the module runs forward again.
void BM_StepBack(benchmark::State& state) {
    if (!load(state)) return;
    vpc::debug_clear_breakpoints(engine);
    vpc::debug_continue(engine, {vpc::MODULE_NEVER, 300'000});
    for (auto _ : state) {
        vpc::DebugStop stop = vpc::debug_step_back(engine);
        if (stop.reason != vpc::DebugStopReason::Step) {
            state.PauseTiming();
            vpc::debug_continue(engine, {vpc::MODULE_NEVER, 300'000});
            state.ResumeTiming();
        }
    }
    state.counters["history_bytes"] = double(vpc::debug_history_bytes(engine.settings));
}
BENCHMARK(BM_StepBack)->Unit(benchmark::kMicrosecond);

// A continue that ends at a breakpoint once a round (35 statements).
void BM_BreakpointHit(benchmark::State& state) {
    if (!load(state)) return;
    set_unused_breakpoints(0);
    vpc::debug_set_breakpoint(engine, address_of(LINE_ROUND));
    for (auto _ : state)
        benchmark::DoNotOptimize(vpc::debug_continue(engine, {}));
}
BENCHMARK(BM_BreakpointHit)->Unit(benchmark::kMicrosecond);

// Back over the whole history (at least 130,048 statements) to a hit at its start.
void BM_ReverseContinueOverTheHistory(benchmark::State& state) {
    if (!load(state)) return;
    set_unused_breakpoints(0);
    vpc::debug_continue(engine, {vpc::MODULE_NEVER, 400'000});
    for (auto _ : state) {
        state.PauseTiming();
        vpc::debug_clear_breakpoints(engine);
        vpc::debug_continue(engine, {vpc::MODULE_NEVER, 200'000});
        // The statement at the oldest snapshot is the only hit within the history.
        const vpc::DebugSnapshot& oldest = engine.snapshots[engine.snapshot_first];
        uint16_t a = oldest.cpu.next_address;
        vpc::debug_set_breakpoint(
            engine, a,
            [](const vpc::DebugEngine& e, void* at) {
                return e.cpu.statements_run == *static_cast<uint64_t*>(at);
            },
            const_cast<uint64_t*>(&oldest.cpu.statements_run));
        state.ResumeTiming();
        vpc::DebugStop stop = vpc::debug_reverse_continue(engine);
        if (stop.reason != vpc::DebugStopReason::Breakpoint) {
            state.SkipWithError("no hit at the start of the history");
            return;
        }
    }
    vpc::debug_clear_breakpoints(engine);
}
BENCHMARK(BM_ReverseContinueOverTheHistory)->Unit(benchmark::kMillisecond);

constexpr uint64_t SLICE = 1'000'000;  // statements per continue

void run_continue(benchmark::State& state) {
    uint64_t statements = 0;
    for (auto _ : state) {
        vpc::DebugStop stop = vpc::debug_continue(engine, {vpc::MODULE_NEVER, SLICE});
        if (stop.reason != vpc::DebugStopReason::Limit) {
            state.SkipWithError("the program stopped");
            return;
        }
        statements += SLICE;
    }
    state.counters["statements_per_second"] =
        benchmark::Counter(double(statements), benchmark::Counter::kIsRate);
}

// Fast running with state.range(0) breakpoints on statements that do not run.
void BM_Continue(benchmark::State& state) {
    if (!load(state)) return;
    set_unused_breakpoints(int(state.range(0)));
    run_continue(state);
}
BENCHMARK(BM_Continue)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

// The same with a breakpoint in the loop whose condition never holds: each pass leaves the
// interpreter's loop to ask it (the front end's predicate costs on top).
void BM_ContinueFalseConditionInTheLoop(benchmark::State& state) {
    if (!load(state)) return;
    set_unused_breakpoints(0);
    vpc::debug_set_breakpoint(engine, address_of(LINE_ROUND),
                              [](const vpc::DebugEngine&, void*) { return false; });
    run_continue(state);
}
BENCHMARK(BM_ContinueFalseConditionInTheLoop)->Unit(benchmark::kMillisecond);

// The interpreter alone, as ft2run drives it, for comparison.
void BM_RunModuleAlone(benchmark::State& state) {
    if (!compile()) {
        state.SkipWithError("the program does not compile");
        return;
    }
    static vpc::ModuleCpu cpu;
    struct QuietWorld : vpc::ModuleWorld {
        void byte_sent(int, uint8_t, uint64_t) override {}
    } world;
    std::copy(std::begin(image), std::end(image), cpu.eeprom);
    vpc::power_up(cpu, 0);
    uint64_t statements = 0;
    for (auto _ : state) {
        vpc::run_module(cpu, world, vpc::MODULE_NEVER - 1, SLICE);
        statements += SLICE;
    }
    state.counters["statements_per_second"] =
        benchmark::Counter(double(statements), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunModuleAlone)->Unit(benchmark::kMillisecond);

// 0 and 10 breakpoints by turns, so that the load of the machine falls on both alike.
void BM_ContinueBreakpointCost(benchmark::State& state) {
    if (!load(state)) return;
    using Clock = std::chrono::steady_clock;
    Clock::duration spent[2] = {};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            set_unused_breakpoints(k == 0 ? 0 : 10);
            Clock::time_point start = Clock::now();
            vpc::debug_continue(engine, {vpc::MODULE_NEVER, SLICE});
            spent[k] += Clock::now() - start;
        }
    }
    double without = std::chrono::duration<double>(spent[0]).count();
    double with = std::chrono::duration<double>(spent[1]).count();
    double slices = double(state.iterations());
    state.counters["per_second_0"] = slices * SLICE / without;
    state.counters["per_second_10"] = slices * SLICE / with;
    state.counters["cost_of_10"] = with / without;
}
BENCHMARK(BM_ContinueBreakpointCost)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
