// The cost the virtual PC adds to every port access and interrupt: the instruction boundary
// (device pumps, PIC check) that the serial driver pays on each of its register accesses.
#include <benchmark/benchmark.h>

#include "machine/devices.h"
#include "machine/headless.h"
#include "machine/pic_8259.h"
#include "machine/vpc.h"

namespace {

struct Register : vpc::PortDevice {
    uint8_t value = 0;
    uint8_t read(uint16_t) override { return value; }
    void write(uint16_t, uint8_t v) override { value = v; }
};

Register device;

void BM_PortReadUnmapped(benchmark::State& state) {
    vpc::headless::reset();
    for (auto _ : state)
        benchmark::DoNotOptimize(vpc::in8(0x300));
}
BENCHMARK(BM_PortReadUnmapped);

// The timer and one device attached, as during a download.
void BM_PortReadDevice(benchmark::State& state) {
    vpc::headless::reset();
    vpc::attach_port_device(0x3F8, 8, &device);
    for (auto _ : state)
        benchmark::DoNotOptimize(vpc::in8(0x3FD));
}
BENCHMARK(BM_PortReadDevice);

void BM_PortWriteDevice(benchmark::State& state) {
    vpc::headless::reset();
    vpc::attach_port_device(0x3F8, 8, &device);
    for (auto _ : state)
        vpc::out8(0x3F8, 0x55);
}
BENCHMARK(BM_PortWriteDevice);

void on_irq4() {
    vpc::set_irq_line(4, false);
    vpc::out8(vpc::PIC_COMMAND, vpc::PIC_NON_SPECIFIC_EOI);
}

// One received byte's worth of interrupt: request, delivery at the boundary, EOI.
void BM_InterruptDelivery(benchmark::State& state) {
    vpc::headless::reset();
    vpc::dos_set_vector(0x0C, on_irq4);
    vpc::out8(vpc::PIC_DATA, 0x00);
    for (auto _ : state) {
        vpc::set_irq_line(4, true);
        vpc::enable_interrupts();
    }
}
BENCHMARK(BM_InterruptDelivery);

void BM_CliSti(benchmark::State& state) {
    vpc::headless::reset();
    for (auto _ : state) {
        vpc::disable_interrupts();
        vpc::enable_interrupts();
    }
}
BENCHMARK(BM_CliSti);

}  // namespace

BENCHMARK_MAIN();
