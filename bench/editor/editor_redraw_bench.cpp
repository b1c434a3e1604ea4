// CPU time of one full redraw of the editor screen: a keystroke must cost O(screen), so a
// 65534-byte text should redraw about as fast as a 1 KB one of the same shape.
#include <benchmark/benchmark.h>

#include "editor/redraw.h"
#include "editor/text_buffer.h"
#include "machine/headless.h"
#include "screen/screen.h"
#include "startup/startup.h"

namespace {

// Lines of 39 letters and a line end, the cursor in the middle of the text and of a line.
void make_text(uint16_t size) {
    vpc::headless::reset({});
    reset_screen();
    reset_frame();
    start_ft2edit();
    set_text_area_size();
    reset_text_buffer();
    uint16_t p = 0;
    for (uint16_t i = 0; i < size; ++i)
        p = insert_char(p, i % 40 == 39 ? 0 : 'a' + i % 26);
    editor_state.cursor = uint16_t(size / 2 / 40 * 40 + 20);
    move_gap(editor_state.cursor);
    redraw_editor();  // the view settles around the cursor once
}

void BM_Redraw(benchmark::State& state) {
    make_text(uint16_t(state.range(0)));
    for (auto _ : state) {
        redraw_editor();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Redraw)->Arg(1024)->Arg(65534);

}  // namespace

BENCHMARK_MAIN();
