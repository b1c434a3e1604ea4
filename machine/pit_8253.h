// Channel 2 of the 8253/8254 interval timer with its gate in port 61h: the counter the serial
// driver measures milliseconds with. Clocked at 1,193,182 Hz from the machine's clock.
#pragma once

#include <cstdint>

#include "machine/devices.h"

namespace vpc {

constexpr uint64_t PIT_CLOCK_HZ = 1193182;
constexpr uint16_t PIT_CHANNEL_2 = 0x42;
constexpr uint16_t PIT_CONTROL = 0x43;
constexpr uint16_t PIT_SYSTEM_PORT_B = 0x61;

enum SystemPortB : uint8_t {
    PORT_B_TIMER_2_GATE = 0x01,
    PORT_B_SPEAKER_DATA = 0x02,
    PORT_B_TIMER_2_OUT = 0x20,  // read only
};

enum PitAccess : uint8_t {
    PIT_ACCESS_LATCH = 0,
    PIT_ACCESS_LOW = 1,
    PIT_ACCESS_HIGH = 2,
    PIT_ACCESS_LOW_HIGH = 3,
};

struct Pit8253 : PortDevice {
    // Channel 2.
    uint8_t access = PIT_ACCESS_LOW_HIGH;
    uint8_t mode = 3;
    uint32_t reload = 65536;     // a count of 0 means 65536
    uint16_t pending_count = 0;  // low byte written, waiting for the high byte
    bool write_high_next = false;
    bool read_high_next = false;
    bool latched = false;
    uint16_t latch = 0;
    bool loaded = true;       // a count is loaded (the BIOS leaves one behind)
    bool counting = false;    // gate high and a count loaded
    uint64_t started_ns = 0;  // when the count was loaded or the gate went high
    uint16_t frozen = 0;      // the count while it does not run
    uint8_t port_b = 0;

    uint8_t read(uint16_t offset) override;
    void write(uint16_t offset, uint8_t value) override;

    uint16_t count_now() const;
    bool output_now() const;
    void set_gate(bool high);
};

extern Pit8253 pit_8253;

// Attaches the timer at 40h..43h and the system port at 61h, in power-on state (machine set-up
// and test resets).
void attach_pit_8253();

}  // namespace vpc
