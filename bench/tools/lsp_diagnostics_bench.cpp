// The language server's time from a one-character didChange to the diagnostics it publishes:
// the message as it comes off standard input (framed, through the reader and the JSON parser),
// the change applied, the text converted to the code page, scanned and compiled, the findings
// made into the JSON text of publishDiagnostics. The debounce delay is not counted: the clock
// is moved past it. Two documents: the largest example, and a program of 65534 bytes (the
// largest file the editor loads) whose code fills the EEPROM to within a few bytes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "editor/command_error.h"
#include "screen/case_tables.h"
#include "tools/json_rpc.h"
#include "tools/lsp_analysis.h"
#include "tools/lsp_server.h"

namespace {

namespace fs = std::filesystem;

const char URI[] = "file:///bench/PROGRAM.FT2";

std::size_t published_bytes = 0;
int64_t clock_ms = 0;

void count_message(const std::string& text) {
    published_bytes += text.size();
}

int64_t bench_clock() {
    return clock_ms;
}

// The largest program among the examples (beside them lie the scenarios of ft2run's checks).
std::string largest_example() {
    fs::path largest;
    for (const auto& entry : fs::directory_iterator(fs::path(FT2_SOURCE_DIR) / "examples")) {
        if (entry.path().extension() != ".FT2") continue;
        if (largest.empty() || entry.file_size() > fs::file_size(largest)) largest = entry.path();
    }
    std::ifstream in(largest, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool compiles(const std::string& text) {
    Analysis a;
    analyse(text, a);
    return a.compiled;
}

// Rounds of statements, each with its comment, while the program compiles; then comments fill
// the file to 65534 bytes.
std::string full_file() {
    std::string text =
        "' A program whose code fills the EEPROM and whose file is as long as the editor loads.\r\n"
        "Total   VAR WORD\r\nLimit   CON 1000\r\nTable   DATA 1, 2, 3, 4\r\nIndex   VAR BYTE\r\n";
    for (int k = 0;; ++k) {
        const std::string n = std::to_string(k);
        const std::string round =
            "Step" + n + ":  ' round " + n + " of the total\r\n" + "  Total = Total + " + n +
            " * 3 / 2  ' a step of the total\r\n" +
            "  READ Table + Index, Index  ' the next index from the table\r\n" +
            "  DEBUG DEC Total, CR  ' report it\r\n" + "  IF Total > Limit THEN Step" + n +
            "  ' until the limit\r\n";
        if (!compiles(text + round)) break;
        text += round;
    }
    const std::string line = "' " + std::string(76, '-') + "\r\n";
    while (text.size() + line.size() <= SOURCE_FILE_LIMIT)
        text += line;
    text += "'" + std::string(SOURCE_FILE_LIMIT - text.size() - 3, '=') + "\r\n";
    return text;
}

std::string change_message(int version, uint32_t line, uint32_t character, char c) {
    const nlohmann::json change = {{"jsonrpc", "2.0"},
                                   {"method", "textDocument/didChange"},
                                   {"params",
                                    {{"textDocument", {{"uri", URI}, {"version", version}}},
                                     {"contentChanges",
                                      {{{"range",
                                         {{"start", {{"line", line}, {"character", character}}},
                                          {"end", {{"line", line}, {"character", character + 1}}}}},
                                        {"text", std::string(1, c)}}}}}}};
    return frame_message(change.dump());
}

// The line and column of the first digit of a number added in the code, from the middle of
// the text on: the change alternates it.
void middle_digit(const std::string& text, uint32_t& line, uint32_t& character) {
    auto find_from = [&](std::size_t from) {
        for (std::size_t at = text.find(" + ", from); at != std::string::npos;
             at = text.find(" + ", at + 1))
            if (at + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 3])))
                return at + 3;
        return std::string::npos;
    };
    std::size_t at = find_from(text.size() / 3);
    if (at == std::string::npos) at = find_from(0);
    if (at == std::string::npos) at = 0;  // no such number: the first character
    line = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < at; ++i)
        if (text[i] == '\n') {
            ++line;
            start = i + 1;
        }
    character = uint32_t(at - start);
}

void change_to_diagnostics(benchmark::State& state, const std::string& text) {
    LspServer server;
    server.send = count_message;
    server.now_ms = bench_clock;
    handle_message(server, {{"jsonrpc", "2.0"},
                            {"id", 1},
                            {"method", "initialize"},
                            {"params", {{"capabilities", nlohmann::json::object()}}}});
    handle_message(server,
                   {{"jsonrpc", "2.0"},
                    {"method", "textDocument/didOpen"},
                    {"params",
                     {{"textDocument",
                       {{"uri", URI}, {"languageId", "ft2"}, {"version", 1}, {"text", text}}}}}});
    publish_due(server, clock_ms);
    uint32_t line, character;
    middle_digit(text, line, character);
    const char digit = text[server.documents[URI].text.line_starts[line] + character];
    // Two messages made beforehand: the digit changed and changed back.
    const std::string there = change_message(0, line, character, digit == '1' ? '2' : '1');
    const std::string back = change_message(0, line, character, digit);
    MessageReader reader;
    int version = 1;
    for (auto _ : state) {
        const std::string& message = version % 2 ? there : back;
        feed_bytes(reader, message.data(), message.size());
        handle_frame(server, next_frame(reader));
        clock_ms += DIAGNOSTICS_DELAY_MS;
        publish_due(server, clock_ms);
        ++version;
    }
    const Analysis& a = server.documents[URI].analysis;
    state.counters["file_bytes"] = double(a.text.file_size);
    state.counters["compiled"] = a.compiled ? 1 : 0;
    int program = 0;
    for (uint8_t occupancy : eeprom_image.occupancy)
        program += (occupancy & OCC_CLASS_MASK) == OCC_PROGRAM;
    state.counters["program_bytes"] = program;
}

void BM_LargestExample(benchmark::State& state) {
    build_case_tables_for(case_pairs_for_code_page(437));
    change_to_diagnostics(state, largest_example());
}

void BM_FullFile(benchmark::State& state) {
    build_case_tables_for(case_pairs_for_code_page(437));
    static const std::string text = full_file();
    change_to_diagnostics(state, text);
}

}  // namespace

BENCHMARK(BM_LargestExample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
