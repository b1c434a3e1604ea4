// A download of 128 records to the virtual module on a line paced by the real clock at 9600
// baud. Reports the wall time against the line's own time (ten bit times for every byte in the
// protocol's order: the attention, each byte sent and its echo, each reply) and the processor
// time the download used; and the accuracy and cost of a plain time-out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "compiler/eeprom_image.h"
#include "link/download.h"
#include "machine/machine.h"
#include "machine/uart_8250.h"
#include "module/virtual_module.h"
#include "screen/screen.h"
#include "serial/serial_link.h"

namespace {

constexpr int RECORDS = 128;

// Every block of the EEPROM holds DATA values, so every block gets a record.
void make_records() {
    clear_image();
    for (int a = 0; a < EEPROM_SIZE; ++a) {
        eeprom_image.image[a] = uint8_t(a * 7 + 1);
        eeprom_image.occupancy[a] = OCC_DATA_VALUE;
    }
    build_records();
}

// What the line itself needs: the attention (1 + 50 + 1 ms), each handshake byte with its echo
// and answer, each record byte with its echo, each status reply, the end byte with its echo.
double line_ms() {
    double frame_ms = double(vpc::frame_ns({12, 0x03})) / 1e6;
    double frames = 4 * 3 + RECORDS * (DOWNLOAD_RECORD_SIZE * 2 + 1) + 2;
    return 52.0 + frames * frame_ms;
}

void BM_Download128Records(benchmark::State& state) {
    char name[] = "download_bench";
    char* argv[] = {name, nullptr};
    vpc::start_batch_machine(1, argv);
    reset_screen();
    screen.columns = 80;
    screen.rows = 25;
    screen.video_segment = vpc::VIDEO_COLOUR_SEGMENT;
    build_row_offsets();
    set_route(OutputRoute::Direct);
    reset_serial_link();
    install_irq_hooks();
    vpc::VirtualModule& module = vpc::attach_virtual_module(1, true);
    make_records();

    double wall_ms = 0, cpu_ms = 0;
    for (auto _ : state) {
        module.programs_started = 0;
        set_forced_port(1);
        auto wall_start = std::chrono::steady_clock::now();
        std::clock_t cpu_start = std::clock();
        download_image();
        cpu_ms += double(std::clock() - cpu_start) * 1000.0 / CLOCKS_PER_SEC;
        wall_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start)
                .count();
        close_link(0);
        if (module.programs_started != 1) state.SkipWithError("the module did not get the program");
    }
    double n = double(state.iterations());
    state.counters["wall_ms"] = wall_ms / n;
    state.counters["line_ms"] = line_ms();
    state.counters["added_pct"] = (wall_ms / n / line_ms() - 1.0) * 100.0;
    state.counters["cpu_pct"] = cpu_ms / wall_ms * 100.0;
}
BENCHMARK(BM_Download128Records)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A time-out with nothing on the line: how late delay_ms(20) ends by the real clock, and the
// processor time it costs while the machine sleeps through the timer polls.
void BM_DelayMs20(benchmark::State& state) {
    char name[] = "download_bench";
    char* argv[] = {name, nullptr};
    vpc::start_batch_machine(1, argv);
    reset_serial_link();
    install_irq_hooks();
    double late_us = 0, cpu_ms = 0, wall_ms = 0;
    for (auto _ : state) {
        auto wall_start = std::chrono::steady_clock::now();
        std::clock_t cpu_start = std::clock();
        delay_ms(20);
        cpu_ms += double(std::clock() - cpu_start) * 1000.0 / CLOCKS_PER_SEC;
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start)
                .count();
        wall_ms += ms;
        late_us += (ms - 20.0) * 1000.0;
    }
    double n = double(state.iterations());
    state.counters["late_us"] = late_us / n;
    state.counters["cpu_pct"] = cpu_ms / wall_ms * 100.0;
}
BENCHMARK(BM_DelayMs20)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
