// What the undo journal costs on a text of 65534 bytes: a typed character with and without its
// journal step, undo and redo of a cut of the whole text, and changes once the journal is full.
#include <benchmark/benchmark.h>

#include "editor/clipboard.h"
#include "editor/editor_loop.h"
#include "editor/text_buffer.h"
#include "editor/undo.h"

namespace {

constexpr uint16_t FULL_TEXT = 65534;

// A text of `length` bytes in lines of 40, the cursor in its middle.
void fill_text(uint16_t length) {
    reset_text_buffer();
    reset_journal();
    reset_clipboard();
    uint16_t p = 0;
    for (uint16_t i = 0; i < length; ++i)
        p = insert_char(p, i % 40 == 39 ? 0 : 'a' + i % 26);
    editor_state.cursor = length / 2;
}

// The bare buffer: a character in and out again in the middle of the text.
void BM_InsertDeleteWithoutJournal(benchmark::State& state) {
    fill_text(FULL_TEXT - 1);
    for (auto _ : state) {
        insert_char(editor_state.cursor, 'x');
        delete_char(editor_state.cursor);
        benchmark::DoNotOptimize(text_buffer.length);
    }
}
BENCHMARK(BM_InsertDeleteWithoutJournal);

// A typed character journalled, then undone: what a keystroke and its Ctrl-Z cost.
void BM_TypeAndUndo(benchmark::State& state) {
    fill_text(FULL_TEXT - 1);
    for (auto _ : state) {
        type_char('x');
        undo_change();
        benchmark::DoNotOptimize(text_buffer.length);
    }
}
BENCHMARK(BM_TypeAndUndo);

// Cutting all 65534 bytes (journalled), undoing and redoing the cut.
void BM_CutWholeTextUndoRedo(benchmark::State& state) {
    fill_text(FULL_TEXT);
    for (auto _ : state) {
        editor_state.mark = 0;
        editor_state.cursor = text_buffer.length;
        editor_state.selection_age = 1;
        cut_text();
        undo_change();
        redo_change();
        undo_change();
        benchmark::DoNotOptimize(text_buffer.length);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FULL_TEXT * 4);
}
BENCHMARK(BM_CutWholeTextUndoRedo);

// One-character steps with the record area full, so each one drops the oldest step.
void BM_StepIntoAFullJournal(benchmark::State& state) {
    fill_text(FULL_TEXT - 1);
    uint8_t ch = 'x';
    for (uint32_t i = 0; i < JOURNAL_STEPS; ++i)
        journal_change(false, editor_state.cursor, 0, &ch, 1);
    for (auto _ : state) {
        journal_change(false, editor_state.cursor, 0, &ch, 1);
        benchmark::DoNotOptimize(undo_journal.first);
    }
}
BENCHMARK(BM_StepIntoAFullJournal);

}  // namespace

BENCHMARK_MAIN();
