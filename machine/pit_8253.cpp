#include "machine/pit_8253.h"

namespace vpc {

Pit8253 pit_8253;

namespace {

uint64_t clocks_since(uint64_t start_ns) {
    uint64_t ns = clock_ns() - start_ns;
    return ns / 1'000'000'000ull * PIT_CLOCK_HZ +
           ns % 1'000'000'000ull * PIT_CLOCK_HZ / 1'000'000'000ull;
}

// Mode 3 counts down by two per clock and reloads; the other modes by one.
uint64_t units_since_start(const Pit8253& pit) {
    uint64_t clocks = clocks_since(pit.started_ns);
    return pit.mode == 3 ? 2 * clocks : clocks;
}

// Port 61h: the gate of channel 2, the speaker data bit, and channel 2's output read back.
struct SystemPortB : PortDevice {
    uint8_t read(uint16_t) override {
        return uint8_t((pit_8253.port_b & 0x0F) | (pit_8253.output_now() ? PORT_B_TIMER_2_OUT : 0));
    }
    void write(uint16_t, uint8_t value) override {
        pit_8253.port_b = value;
        pit_8253.set_gate((value & PORT_B_TIMER_2_GATE) != 0);
    }
};

SystemPortB system_port_b;

void load_count(Pit8253& pit, uint16_t count) {
    pit.reload = count == 0 ? 65536 : count;
    pit.loaded = true;
    pit.frozen = count;
    pit.started_ns = clock_ns();
    pit.counting = (pit.port_b & PORT_B_TIMER_2_GATE) != 0;
}

void write_control(Pit8253& pit, uint8_t value) {
    if ((value >> 6) != 2) return;  // channels 0 and 1 and the read-back command are not modelled
    uint8_t access = uint8_t((value >> 4) & 3);
    if (access == PIT_ACCESS_LATCH) {
        if (!pit.latched) {
            pit.latch = pit.count_now();
            pit.latched = true;
            pit.read_high_next = false;
        }
        return;
    }
    pit.frozen = pit.count_now();
    pit.access = access;
    pit.mode = uint8_t((value >> 1) & 7);
    if (pit.mode > 5) pit.mode = uint8_t(pit.mode - 4);  // 6 and 7 are modes 2 and 3
    pit.write_high_next = false;
    pit.read_high_next = false;
    pit.latched = false;
    pit.loaded = false;  // waits for a new count
    pit.counting = false;
}

void write_count(Pit8253& pit, uint8_t value) {
    switch (pit.access) {
        case PIT_ACCESS_LOW:
            load_count(pit, value);
            break;
        case PIT_ACCESS_HIGH:
            load_count(pit, uint16_t(value << 8));
            break;
        default:
            if (!pit.write_high_next) {
                pit.pending_count = value;
                pit.write_high_next = true;
            } else {
                pit.write_high_next = false;
                load_count(pit, uint16_t(pit.pending_count | value << 8));
            }
            break;
    }
}

uint8_t read_count(Pit8253& pit) {
    uint16_t value = pit.latched ? pit.latch : pit.count_now();
    bool high;
    switch (pit.access) {
        case PIT_ACCESS_LOW:
            high = false;
            break;
        case PIT_ACCESS_HIGH:
            high = true;
            break;
        default:
            high = pit.read_high_next;
            pit.read_high_next = !pit.read_high_next;
            break;
    }
    if (high || pit.access == PIT_ACCESS_LOW) pit.latched = false;
    return high ? uint8_t(value >> 8) : uint8_t(value);
}

}  // namespace

uint16_t Pit8253::count_now() const {
    if (!counting) return frozen;
    uint64_t done = units_since_start(*this) % reload;
    return uint16_t(reload - done);
}

bool Pit8253::output_now() const {
    if (!counting) return true;
    return (units_since_start(*this) / reload) % 2 == 0;
}

void Pit8253::set_gate(bool high) {
    if (high == counting) return;
    if (!high) {
        frozen = count_now();
        counting = false;
    } else if (loaded) {
        // A rising gate restarts modes 1, 2, 3 and 5 from the full count.
        started_ns = clock_ns();
        counting = true;
    }
}

uint8_t Pit8253::read(uint16_t offset) {
    return offset == 2 ? read_count(*this) : 0;
}

void Pit8253::write(uint16_t offset, uint8_t value) {
    if (offset == 3) write_control(*this, value);
    if (offset == 2) write_count(*this, value);
}

void attach_pit_8253() {
    pit_8253 = Pit8253{};
    attach_port_device(0x40, 4, &pit_8253);
    attach_port_device(PIT_SYSTEM_PORT_B, 1, &system_port_b);
}

}  // namespace vpc
