// Copy and paste of a 60000-byte selection, and the same text pasted into the terminal.
#include <benchmark/benchmark.h>

#include <string>

#include "editor/clipboard.h"
#include "editor/text_buffer.h"
#include "editor/undo.h"
#include "machine/headless.h"
#include "screen/keyboard.h"

namespace {

constexpr uint16_t SELECTION = 60000;

// All of the text selected.
void select_whole_text() {
    editor_state.mark = 0;
    editor_state.cursor = text_buffer.length;
    editor_state.selection_age = 1;
}

// A text of SELECTION bytes in lines of 40.
void fill_text() {
    reset_text_buffer();
    reset_clipboard();
    uint16_t p = 0;
    for (uint16_t i = 0; i < SELECTION; ++i)
        p = insert_char(p, i % 40 == 39 ? 0 : 'a' + i % 26);
}

void BM_Copy(benchmark::State& state) {
    fill_text();
    for (auto _ : state) {
        select_whole_text();
        copy_text();
        benchmark::DoNotOptimize(clipboard.clipboard_length);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SELECTION);
}
BENCHMARK(BM_Copy);

// Paste over the selection: 60000 bytes deleted, 60000 inserted.
void BM_PasteOverSelection(benchmark::State& state) {
    fill_text();
    select_whole_text();
    copy_text();
    for (auto _ : state) {
        select_whole_text();
        paste_text();
        benchmark::DoNotOptimize(text_buffer.length);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SELECTION);
}
BENCHMARK(BM_PasteOverSelection);

// Paste into an emptied text: 60000 bytes inserted.
void BM_PasteIntoEmptyText(benchmark::State& state) {
    fill_text();
    select_whole_text();
    copy_text();
    for (auto _ : state) {
        state.PauseTiming();
        reset_text_buffer();
        reset_journal();
        state.ResumeTiming();
        paste_text();
        benchmark::DoNotOptimize(text_buffer.length);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SELECTION);
}
BENCHMARK(BM_PasteIntoEmptyText);

// The same text pasted into the terminal, as the terminal sends it (lines ended by CR): the
// machine announces it, the editor takes it and inserts it. Against BM_PasteIntoEmptyText.
void BM_TerminalPasteIntoEmptyText(benchmark::State& state) {
    vpc::headless::reset();
    std::string pasted;
    for (uint16_t i = 0; i < SELECTION; ++i)
        pasted += i % 40 == 39 ? '\r' : char('a' + i % 26);
    for (auto _ : state) {
        state.PauseTiming();
        reset_text_buffer();
        reset_journal();
        vpc::headless::push_paste(pasted);
        vpc::headless::deliver_keys();
        state.ResumeTiming();
        if (read_key() == KEY_PASTE) paste_terminal_text();
        benchmark::DoNotOptimize(text_buffer.length);
    }
    if (text_buffer.length != SELECTION) state.SkipWithError("the paste was not inserted");
    state.SetBytesProcessed(int64_t(state.iterations()) * SELECTION);
}
BENCHMARK(BM_TerminalPasteIntoEmptyText);

}  // namespace

BENCHMARK_MAIN();
