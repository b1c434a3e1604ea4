// ft2run's virtual-module run, as `ft2run --time T` runs it but without the process around it:
// module seconds simulated per wall second for a program that mostly pauses, and statements
// per second for a loop that only computes. Both are printed as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "editor/command_error.h"
#include "editor/text_buffer.h"
#include "screen/case_tables.h"
#include "tools/module_run.h"
#include "tools/program_file.h"

namespace {

void load_text(const std::string& source) {
    reset_text_buffer();
    uint16_t p = 0;
    for (char c : source)
        p = insert_char(p, c == '\n' ? 0 : uint8_t(c));
}

// The EEPROM the module gets from the download of the compiled source.
bool compile_into(const std::string& source, uint8_t* eeprom) {
    build_case_tables();
    load_text(source);
    try {
        compile_source();
    } catch (const CompileError&) {
        return false;
    }
    std::fill(eeprom, eeprom + vpc::MODULE_EEPROM_BYTES, 0);
    write_download_list(eeprom_image.download_list, eeprom_image.download_length, eeprom);
    return true;
}

void ignore(const std::string&) {}

// One run of limit_s module seconds; returns the wall seconds and the statements it took.
double run_for(const uint8_t* eeprom, uint64_t limit_s, uint64_t& statements) {
    RunSetup setup;
    setup.limit_us = limit_s * 1'000'000;
    setup.feed_input = false;
    setup.write_output = ignore;
    auto start = std::chrono::steady_clock::now();
    RunResult result = run_in_virtual_module(eeprom, setup);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    statements = result.statements;
    return wall;
}

// A blinking LED with a report every minute: an hour of module time per run.
const char PAUSING[] =
    "Seconds VAR WORD\n"
    "Again:\n"
    "  TOGGLE 0\n"
    "  PAUSE 1000\n"
    "  Seconds = Seconds + 1\n"
    "  IF Seconds // 60 <> 0 THEN Again\n"
    "  DEBUG DEC Seconds, CR\n"
    "  GOTO Again\n";

void BM_PauseHeavyModuleSecondsPerWallSecond(benchmark::State& state) {
    static uint8_t eeprom[vpc::MODULE_EEPROM_BYTES];
    if (!compile_into(PAUSING, eeprom)) state.SkipWithError("the program does not compile");
    const uint64_t hour = 3600;
    double wall = 0;
    for (auto _ : state) {
        uint64_t statements = 0;
        wall += run_for(eeprom, hour, statements);
    }
    state.counters["module_s_per_wall_s"] = double(hour) * double(state.iterations()) / wall;
}
BENCHMARK(BM_PauseHeavyModuleSecondsPerWallSecond)->Unit(benchmark::kMillisecond);

// Arithmetic, a comparison and a jump, never waiting: 4000 statements per module second.
const char COMPUTING[] =
    "x VAR WORD\n"
    "y VAR WORD\n"
    "Again:\n"
    "  x = x + 1\n"
    "  y = y ^ x * 3 + (x >> 2)\n"
    "  IF x & 1 = 0 THEN Again\n"
    "  GOTO Again\n";

void BM_ComputeLoopStatementsPerSecond(benchmark::State& state) {
    static uint8_t eeprom[vpc::MODULE_EEPROM_BYTES];
    if (!compile_into(COMPUTING, eeprom)) state.SkipWithError("the program does not compile");
    double wall = 0;
    uint64_t total = 0;
    for (auto _ : state) {
        uint64_t statements = 0;
        wall += run_for(eeprom, 500, statements);
        total += statements;
    }
    state.counters["statements_per_s"] = double(total) / wall;
}
BENCHMARK(BM_ComputeLoopStatementsPerSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
