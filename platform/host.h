// Inside the virtual PC: the interfaces between the machine core, its devices and the hosts
// behind them. Part code above platform/ never includes this.
#pragma once

#include <cstdint>

namespace vpc {

// ---------------------------------------------------------------- clock

// Nanoseconds of the machine's clock: the monotonic clock, or the test clock of the headless
// host, which advances as the program reads it and jumps to the next scheduled event when the
// program only waits.
uint64_t clock_ns();
// Devices tell the machine when something will happen without host input (a byte finishing on a
// paced line): the idle wait does not sleep past it, and the test clock jumps to it.
void schedule_event(uint64_t at_ns);

// ---------------------------------------------------------------- port bus and interrupt lines

struct PortDevice {
    virtual ~PortDevice() = default;
    virtual uint8_t read(uint16_t offset) = 0;
    virtual void write(uint16_t offset, uint8_t value) = 0;
    // Called at every instruction boundary: take what the host has ready, update interrupt lines.
    virtual void pump() {}
    // A descriptor the idle wait should watch for input, or -1.
    virtual int poll_fd() { return -1; }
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

// ---------------------------------------------------------------- display and keyboard host

struct BiosKey {
    uint8_t ch;
    uint8_t scan;
    uint8_t shift_flags;  // bits as bios_shift_flags() reports them, sampled when the key was typed
};

struct DisplayHost {
    virtual ~DisplayHost() = default;
    // Terminal size before clamping, and whether it shows colours (at least 8).
    virtual void size(int& columns, int& rows) = 0;
    virtual bool has_colours() = 0;
    // Take over the terminal (alternate screen, raw input, hidden cursor) / give it back exactly.
    virtual void take_over() = 0;
    virtual void give_back() = 0;
    // Show the top-left columns x rows cells of text-mode video memory (cell (r, c) at offset
    // 2 * (r * columns + c)), clipped or padded to the terminal; only changed cells are sent.
    virtual void present(const uint8_t* video, int columns, int rows) = 0;
    // Descriptor that becomes readable when input arrives, or -1.
    virtual int input_fd() = 0;
    // Decode what has arrived into BIOS keys; returns false when nothing (more) is ready.
    virtual bool next_key(BiosKey& key) = 0;
    // The terminal was resized: redraw everything at the next present.
    virtual void resized() = 0;
};

// The plain scrolling console of the DOS run-time library (ft2term): raw input, no takeover.
struct ConsoleHost {
    virtual ~ConsoleHost() = default;
    virtual void start() = 0;    // raw input mode
    virtual void restore() = 0;  // the terminal modes exactly as found (also from signals)
    virtual int input_fd() = 0;
    // Decodes what has arrived into getch bytes (an extended key gives 00h, then its scan code);
    // false when nothing is ready.
    virtual bool next_byte(uint8_t& byte) = 0;
    // CR, LF, BEL and BS act; every other byte is shown as its code-page-437 glyph.
    virtual void put_char(uint8_t ch) = 0;
};

}  // namespace vpc
