// Statements per second of the module's interpreter on compute loops without real waiting: the
// module clock only runs as the statements say, and the world does nothing. The target is at
// least 10 million a second, 2500 times the module's nominal 4000.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "editor/command_error.h"
#include "editor/text_buffer.h"
#include "module/interpreter.h"
#include "screen/case_tables.h"

namespace {

struct QuietWorld : vpc::ModuleWorld {
    void byte_sent(int, uint8_t, uint64_t) override {}
};

bool compile(const std::string& source, vpc::ModuleCpu& cpu) {
    build_case_tables_for(case_pairs_for_code_page(437));
    reset_text_buffer();
    uint16_t p = 0;
    for (char c : source)
        p = insert_char(p, c == '\n' ? 0 : uint8_t(c));
    try {
        compile_source();
    } catch (const CompileError&) {
        return false;
    }
    std::memcpy(cpu.eeprom, eeprom_image.image, sizeof cpu.eeprom);
    return true;
}

void run_program(benchmark::State& state, const std::string& source) {
    static vpc::ModuleCpu cpu;
    QuietWorld world;
    if (!compile(source, cpu)) {
        state.SkipWithError("the program does not compile");
        return;
    }
    vpc::start_program(cpu, 0);
    constexpr uint64_t BATCH = 1000000;
    uint64_t statements = 0;
    for (auto _ : state) {
        vpc::run_module(cpu, world, vpc::MODULE_NEVER - 1, BATCH);
        if (cpu.state != vpc::RunState::Running) {
            state.SkipWithError("the program stopped");
            return;
        }
        statements += BATCH;
    }
    state.counters["statements_per_second"] =
        benchmark::Counter(double(statements), benchmark::Counter::kIsRate);
}

// Arithmetic, a byte array, a condition and a FOR loop.
void BM_ComputeLoop(benchmark::State& state) {
    run_program(state,
                "Total VAR WORD\nIndex VAR BYTE\nTable VAR BYTE(8)\n"
                "Start: FOR Index = 0 TO 7\n"
                "  Table(Index) = Index * 3 + 1\n"
                "  Total = Total + Table(Index) * 5 // 7\n"
                "  IF Total > 60000 THEN Reset\n"
                "NEXT\nGOTO Start\n"
                "Reset: Total = 0\nGOTO Start\n");
}
BENCHMARK(BM_ComputeLoop)->Unit(benchmark::kMillisecond);

// The smallest loop: one assignment and a jump.
void BM_CountLoop(benchmark::State& state) {
    run_program(state, "Start: W0 = W0 + 1\nGOTO Start\n");
}
BENCHMARK(BM_CountLoop)->Unit(benchmark::kMillisecond);

// Subroutines, lookups and the generator.
void BM_GosubLookupLoop(benchmark::State& state) {
    run_program(state,
                "Start: GOSUB Pick\nLOOKDOWN W1, <= [100, 1000, 10000, 65535], W2\n"
                "BRANCH W2, [Start, Start, Start, Start]\n"
                "Pick: RANDOM W0\nLOOKUP W0 & 3, [10, 200, 3000, 40000], W1\nRETURN\n");
}
BENCHMARK(BM_GosubLookupLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
