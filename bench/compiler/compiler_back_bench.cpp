// CPU time of a whole compile_source on a program of every kind of statement that fills the
// EEPROM to within a few bits. With --write-program FILE the program is written as a source
// file instead (CR LF line ends), for bench/tools/ft2c_vs_cat.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/codegen.h"
#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "editor/command_error.h"
#include "editor/text_buffer.h"
#include "screen/case_tables.h"

namespace {

void load_text(const std::string& source) {
    reset_text_buffer();
    uint16_t p = 0;
    for (char c : source)
        p = insert_char(p, c == '\n' ? 0 : uint8_t(c));
}

bool compiles(const std::string& source) {
    load_text(source);
    try {
        compile_source();
        return true;
    } catch (const CompileError&) {
        return false;
    }
}

const char HEAD[] =
    "' a program of every kind of statement, repeated until the EEPROM is full\n"
    "Tally VAR WORD\nTotal VAR WORD\nIndex VAR BYTE\nChar VAR BYTE\nBuffer VAR BYTE(4)\n"
    "Flag VAR BIT\nLimit CON 100\nTable DATA 1, 2, 3, 4, 5, 6, 7, 8\nGOTO Start\n"
    "Report: DEBUG \"Total \", DEC ? Total, CR\nRETURN\nStart:\n";

// One round of statements; labels are numbered so that rounds do not clash.
std::string round_of(int n) {
    std::string k = std::to_string(n);
    return "Loop" + k + ":\n" + "FOR Index = 1 TO Limit STEP 2\n" +
           "  Total = Total + Index * 3 / 2 - (Tally & $FF)\n" +
           "  IF Total > 1000 AND Flag = 0 OR Index = 7 THEN Done" + k + "\n" + "NEXT\n" + "Done" +
           k + ": GOSUB Report\n" + "READ Table + Index, Char\n" +
           "LOOKUP Index, [10, 20, 30, 40], Tally\n" + "LOOKDOWN Char, <= [5, 10, 15], Index\n" +
           "BRANCH Index, [Loop" + k + ", Done" + k + "]\n" +
           "SEROUT 1, 84, [\"N=\", DEC Tally, STR Buffer\\4]\n" + "SERIN 2, 84, Loop" + k +
           ", 500, Done" + k + ", [WAIT(\"GO\"), DEC Tally]\n" +
           "PULSOUT 3, Tally.LOWBYTE\nHIGH 4\nLOW 4\nPAUSE 250\n" + "Buffer(Index) = Char\n";
}

// Whole rounds while they fit, then single statements of 15 bits and less.
std::string full_program() {
    std::string source = HEAD;
    int n = 0;
    while (compiles(source + round_of(n)))
        source += round_of(n++);
    for (const char* filler : {"PAUSE 255\n", "PAUSE 3\n", "HIGH 1\n", "END\n"}) {
        while (compiles(source + filler))
            source += filler;
    }
    return source;
}

void BM_CompileFullEeprom(benchmark::State& state) {
    build_case_tables_for(case_pairs_for_code_page(437));
    std::string source = full_program();
    load_text(source);
    for (auto _ : state) {
        compile_source();
        benchmark::DoNotOptimize(eeprom_image.download_length);
    }
    int data_bytes = 0;
    for (uint8_t occupancy : eeprom_image.occupancy) {
        uint8_t kind = occupancy & OCC_CLASS_MASK;
        data_bytes += kind == OCC_DATA_VALUE || kind == OCC_DATA_RESERVED;
    }
    state.counters["program_bits"] = stream_end();
    state.counters["data_bytes"] = data_bytes;
    // DATA takes whole bytes from the bottom; what is left above it and below the program.
    state.counters["free_bits"] = EEPROM_BITS - 8 * data_bytes - stream_end();
    state.counters["statements"] = codegen.statement_count;
    state.counters["source_bytes"] = double(source.size());
}
BENCHMARK(BM_CompileFullEeprom)->Unit(benchmark::kMicrosecond);

int write_program(const char* path) {
    build_case_tables_for(case_pairs_for_code_page(437));
    std::string source = full_program();
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return 1;
    for (char c : source) {
        if (c == '\n') std::fputc('\r', file);
        std::fputc(c, file);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-program") == 0) return write_program(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
