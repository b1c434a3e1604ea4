// The module's output queue: 1 MB of DEBUG output queued on a paced 9600-baud line at once, then
// delivered through COM1's UART to a program that reads it, the test clock jumping from one
// character to the next as it does while the program only waits. Reports the time per byte of
// queueing and of delivery; both must stay flat as the queue grows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "machine/headless.h"
#include "machine/machine_core.h"
#include "machine/uart_8250.h"
#include "machine/vpc.h"
#include "module/virtual_module.h"

namespace {

constexpr uint16_t COM1 = 0x3F8;

void BM_QueueAndDeliver(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0));
    std::vector<uint8_t> output(bytes);
    for (size_t i = 0; i < bytes; ++i)
        output[i] = uint8_t(i * 31 + 7);
    double queue_ns = 0, deliver_ns = 0;
    for (auto _ : state) {
        vpc::headless::reset();
        vpc::VirtualModule& module = vpc::attach_virtual_module(1, true);
        vpc::InProcessLine& line = vpc::virtual_module_line(1);
        vpc::out8(COM1 + vpc::UART_LCR, 0x80);  // 9600 baud, 8N1
        vpc::out8(COM1 + vpc::UART_RBR_THR, 12);
        vpc::out8(COM1 + vpc::UART_IER, 0);
        vpc::out8(COM1 + vpc::UART_LCR, 0x03);

        auto start = std::chrono::steady_clock::now();
        module.send_output(line, output);
        auto queued = std::chrono::steady_clock::now();
        size_t received = 0;
        bool intact = true;
        while (received < bytes) {
            if (vpc::in8(COM1 + vpc::UART_LSR) & vpc::LSR_DATA_READY) {
                intact = intact && vpc::in8(COM1 + vpc::UART_RBR_THR) == output[received];
                ++received;
                continue;
            }
            bool found = false;
            uint64_t next = vpc::core::next_event_after(vpc::headless::now_ns(), found);
            if (!found) break;
            vpc::core::machine.test_clock_ns = next;
        }
        auto done = std::chrono::steady_clock::now();
        queue_ns += std::chrono::duration<double, std::nano>(queued - start).count();
        deliver_ns += std::chrono::duration<double, std::nano>(done - queued).count();
        if (received != bytes || !intact) state.SkipWithError("the output did not arrive intact");
    }
    double per = double(state.iterations()) * double(bytes);
    state.counters["queue_ns_per_byte"] = queue_ns / per;
    state.counters["deliver_ns_per_byte"] = deliver_ns / per;
}
BENCHMARK(BM_QueueAndDeliver)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
