// CPU time of the compiler's front end: the lexer on the largest text of ordinary statements,
// and the declaration passes on declarations that nearly fill the symbol table and DATA.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/compile_driver.h"
#include "compiler/declarations.h"
#include "compiler/eeprom_image.h"
#include "compiler/lexer.h"
#include "compiler/symbols.h"
#include "editor/text_buffer.h"
#include "screen/case_tables.h"

namespace {

void load_text(const std::string& source) {
    reset_text_buffer();
    uint16_t p = 0;
    for (char c : source)
        p = insert_char(p, c == '\n' ? 0 : uint8_t(c));
}

// 65534 bytes of assignments, six elements in each line of 36 bytes: close to 10922 elements.
std::string ordinary_statements() {
    std::string source;
    const std::string line = "TotalCount = TotalCount + Increment\n";
    while (source.size() + line.size() <= 65534)
        source += line;
    source.append(65534 - source.size(), ' ');
    return source;
}

// 106 DATA names of 32 characters with 19 bytes each (2014 bytes of DATA), one name of 16
// characters: the user symbols take the store to its limit of 7642 bytes. Some CONs and VARs.
std::string full_declarations() {
    std::string source;
    for (int i = 0; i < 106; ++i) {
        source += "T" + std::to_string(1000 + i) + std::string(27, 'X') + " DATA ";
        source += "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, WORD 16 (2)\n";
    }
    source += "Sixteen_Chars___ CON T1000XXXXXXXXXXXXXXXXXXXXXXXXXXX + 2 * 3\n";
    return source;
}

void BM_LexLargestSource(benchmark::State& state) {
    build_case_tables_for(case_pairs_for_code_page(437));
    load_text(ordinary_statements());
    init_symbols();
    for (auto _ : state) {
        lex_source();
        benchmark::DoNotOptimize(element_list.end);
    }
    state.counters["elements"] = element_list.end;
    state.counters["bytes"] = text_buffer.length;
}
BENCHMARK(BM_LexLargestSource)->Unit(benchmark::kMicrosecond);

void BM_DeclarationPasses(benchmark::State& state) {
    build_case_tables_for(case_pairs_for_code_page(437));
    load_text(full_declarations());
    for (auto _ : state) {
        state.PauseTiming();
        clear_image();
        init_symbols();
        lex_source();
        state.ResumeTiming();
        con_pass(false);
        data_pass(false);
        con_pass(true);
        data_pass(true);
        var_pass(false);
        var_pass(true);
    }
    state.counters["fill_level"] = symbol_table.fill_level;
    unsigned data_bytes = 0;
    for (uint8_t o : eeprom_image.occupancy)
        data_bytes += (o & OCC_CLASS_MASK) != OCC_FREE;
    state.counters["data_bytes"] = data_bytes;
}
BENCHMARK(BM_DeclarationPasses)->Unit(benchmark::kMicrosecond);

void BM_CompileDeclarations(benchmark::State& state) {
    build_case_tables_for(case_pairs_for_code_page(437));
    load_text(full_declarations());
    for (auto _ : state) {
        compile_source();
        benchmark::DoNotOptimize(eeprom_image.download_length);
    }
}
BENCHMARK(BM_CompileDeclarations)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
