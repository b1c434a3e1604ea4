// The BIOS serial-port service (int 14h), functions 00h to 03h. Like the BIOS routine it stands
// for, it reaches the UART only through port I/O on the base address from the BIOS data area, so
// it drives whichever 8250 the machine's set-up placed there.
//
// Unlike the BIOS of the time, it drives no modem line and waits for none: the module's cable has
// no CTS, and a DTR change is the module's attention signal. Sending waits only for the
// transmitter, receiving only for data, each with a time-out.
#include <cstdint>

#include "machine/devices.h"
#include "machine/machine_core.h"
#include "machine/uart_8250.h"
#include "machine/vpc.h"

namespace vpc {

namespace {

// The BIOS reports its time-out in the bit that the UART never sets.
constexpr uint8_t BIOS_SERIAL_TIME_OUT = 0x80;

// Bits 7..5 of the initialisation byte choose the rate: 110, 150, 300, 600, 1200, 2400, 4800
// and 9600 baud as divisors of the 1.8432 MHz UART clock.
constexpr uint16_t BAUD_DIVISORS[8] = {1047, 768, 384, 192, 96, 48, 24, 12};

// Bits 4..0 of the initialisation byte are the line control register as the 8250 defines it:
// word length, stop bits, parity enable, even parity.
constexpr uint8_t INIT_LINE_CONTROL_MASK = 0x1F;

// About the second that the BIOS's default time-out counts allow.
constexpr uint64_t TIME_OUT_NS = 1'000'000'000;

// The base address of COM(port + 1), 0 when the port is absent.
uint16_t port_base(uint8_t port) {
    if (port > 3) return 0;
    return peek16(BIOS_DATA_SEGMENT, uint16_t(BDA_COM_PORTS + 2 * port));
}

// Polls the line status until one of `bits` is set; false on the time-out. `status` is the
// last value read.
bool wait_line_status(uint16_t base, uint8_t bits, uint8_t& status) {
    const uint64_t deadline = clock_ns() + TIME_OUT_NS;
    for (;;) {
        status = in8(base + UART_LSR);
        if (status & bits) return true;
        if (clock_ns() >= deadline) return false;
    }
}

uint16_t port_status(uint16_t base) {
    const uint8_t line = in8(base + UART_LSR);
    const uint8_t modem = in8(base + UART_MSR);
    return uint16_t(line << 8 | modem);
}

}  // namespace

uint16_t bios_serial_init(uint8_t port, uint8_t parameters) {
    const uint16_t base = port_base(port);
    if (base == 0) return 0;
    const uint16_t divisor = BAUD_DIVISORS[parameters >> 5];
    out8(base + UART_LCR, LCR_DIVISOR_LATCH);
    out8(base + UART_RBR_THR, uint8_t(divisor));
    out8(base + UART_IER, uint8_t(divisor >> 8));
    out8(base + UART_LCR, parameters & INIT_LINE_CONTROL_MASK);
    // The service polls; the UART raises no interrupt.
    out8(base + UART_IER, 0);
    return port_status(base);
}

uint16_t bios_serial_send(uint8_t port, uint8_t ch) {
    const uint16_t base = port_base(port);
    if (base == 0) return uint16_t(BIOS_SERIAL_TIME_OUT << 8 | ch);
    uint8_t status = 0;
    if (!wait_line_status(base, LSR_THR_EMPTY, status)) {
        return uint16_t((status | BIOS_SERIAL_TIME_OUT) << 8 | ch);
    }
    out8(base + UART_RBR_THR, ch);
    return uint16_t(status << 8 | ch);
}

uint16_t bios_serial_receive(uint8_t port) {
    const uint16_t base = port_base(port);
    if (base == 0) return uint16_t(BIOS_SERIAL_TIME_OUT << 8);
    uint8_t status = 0;
    if (!wait_line_status(base, LSR_DATA_READY, status)) {
        return uint16_t((status | BIOS_SERIAL_TIME_OUT) << 8);
    }
    const uint8_t ch = in8(base + UART_RBR_THR);
    // A character taken is input, as a key is: a program that polls the port and the keyboard
    // in turn is busy, not idle, while characters keep coming. Otherwise the machine would
    // sleep on the device's descriptor with the rest of a burst already read from it.
    core::machine.input_since_poll = true;
    // As the BIOS does, only the error bits come back with the character.
    return uint16_t((status & LSR_ERRORS) << 8 | ch);
}

uint16_t bios_serial_status(uint8_t port) {
    const uint16_t base = port_base(port);
    if (base == 0) return 0;
    return port_status(base);
}

}  // namespace vpc
