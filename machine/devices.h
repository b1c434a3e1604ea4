// Inside the virtual PC: the interfaces between the machine core and its devices (the clock,
// the port bus, the interrupt lines). Code above the machine never includes this.
#pragma once

#include <cstdint>

#include "host/display_host.h"

namespace vpc {

// ---------------------------------------------------------------- clock

// Nanoseconds of the machine's clock: the monotonic clock, or the test clock of the headless
// host, which advances as the program reads it and jumps to the next scheduled event when the
// program only waits.
uint64_t clock_ns();
// Devices tell the machine when something will happen without host input (a byte finishing on a
// paced line): the idle wait does not sleep past it, and the test clock jumps to it.
void schedule_event(uint64_t at_ns);
// Waits until the host's clock has caught up with the machine's, which the CPU's own loops may
// have carried ahead (empty_loop): what a device outside the machine is told must not come
// early by the host's clock.
void catch_up_host_clock();

// ---------------------------------------------------------------- port bus and interrupt lines

struct PortDevice {
    virtual ~PortDevice() = default;
    virtual uint8_t read(uint16_t offset) = 0;
    virtual void write(uint16_t offset, uint8_t value) = 0;
    // Called at every instruction boundary: take what the host has ready, update interrupt lines.
    virtual void pump() {}
    // A descriptor the idle wait should watch for input, or -1.
    virtual int poll_fd() { return -1; }
    // A wait of the machine watched poll_fd; `readable` says whether it found input there.
    virtual void waited(bool) {}
    // Give the host device back (modem lines low, device released); called at exit.
    virtual void shutdown() {}
};

// Ports base .. base + count - 1 go to the device. A device stays attached for the whole run.
void attach_port_device(uint16_t base, uint16_t count, PortDevice* device);
void detach_port_devices();  // for test resets

// Interrupt request lines 0..7 into the 8259 (level: raised until lowered).
void set_irq_line(int line, bool raised);

// Writes a word of the BIOS data area (the machine's own set-up fills the COM port table).
void poke_bios_data16(uint16_t offset, uint16_t value);

}  // namespace vpc
