// The 8250 UART of a COM port, used without a FIFO: divisor latch, line control with break,
// modem control with DTR, RTS and OUT2, line and modem status, interrupt identification, one
// received byte held at a time. A SerialHost stands behind it.
#pragma once

#include <cstdint>

#include "host/serial_host.h"
#include "machine/devices.h"

namespace vpc {

enum UartRegister : uint16_t {
    UART_RBR_THR = 0,  // receive buffer / transmit holding; divisor low with DLAB
    UART_IER = 1,      // interrupt enable; divisor high with DLAB
    UART_IIR_FCR = 2,
    UART_LCR = 3,
    UART_MCR = 4,
    UART_LSR = 5,
    UART_MSR = 6,
    UART_SCR = 7,
};

enum InterruptEnable : uint8_t {
    IER_RECEIVED_DATA = 0x01,
    IER_TRANSMITTER_EMPTY = 0x02,
    IER_LINE_STATUS = 0x04,
    IER_MODEM_STATUS = 0x08,
};

enum InterruptIdentification : uint8_t {
    IIR_MODEM_STATUS = 0x00,
    IIR_NONE_PENDING = 0x01,
    IIR_TRANSMITTER_EMPTY = 0x02,
    IIR_RECEIVED_DATA = 0x04,
    IIR_LINE_STATUS = 0x06,
};

enum LineControl : uint8_t {
    LCR_WORD_LENGTH = 0x03,
    LCR_TWO_STOP_BITS = 0x04,
    LCR_PARITY_ENABLE = 0x08,
    LCR_EVEN_PARITY = 0x10,
    LCR_STICK_PARITY = 0x20,
    LCR_BREAK = 0x40,
    LCR_DIVISOR_LATCH = 0x80,
};

enum ModemControl : uint8_t {
    MCR_DTR = 0x01,
    MCR_RTS = 0x02,
    MCR_OUT1 = 0x04,
    MCR_OUT2 = 0x08,  // gates the UART's interrupt output onto the bus
    MCR_LOOP = 0x10,
};

enum LineStatus : uint8_t {
    LSR_DATA_READY = 0x01,
    LSR_OVERRUN = 0x02,
    LSR_PARITY = 0x04,
    LSR_FRAMING = 0x08,
    LSR_BREAK = 0x10,
    LSR_ERRORS = 0x1E,
    LSR_THR_EMPTY = 0x20,
    LSR_TRANSMITTER_EMPTY = 0x40,
};

enum ModemStatus : uint8_t {
    MSR_DELTA_CTS = 0x01,
    MSR_DELTA_DSR = 0x02,
    MSR_TRAILING_RI = 0x04,
    MSR_DELTA_DCD = 0x08,
    MSR_DELTAS = 0x0F,
    MSR_CTS = 0x10,
    MSR_DSR = 0x20,
    MSR_RI = 0x40,
    MSR_DCD = 0x80,
};

struct Uart8250 : PortDevice {
    SerialHost* host = nullptr;
    int irq_line = 4;
    bool touched = false;  // the host is not woken before the program first reaches the UART
    uint8_t rbr = 0;
    uint8_t thr = 0;
    bool thr_full = false;
    bool thre_pending = false;
    uint8_t ier = 0;
    uint8_t lcr = 0;
    uint8_t mcr = 0;
    uint8_t lsr = LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY;
    uint8_t msr = 0;
    uint8_t scr = 0;
    uint16_t divisor = 0;
    uint64_t shift_busy_until_ns = 0;  // the character on the wire ends here
    // Since when, and for how many instruction boundaries, the received byte has waited unread.
    uint64_t unread_since_ns = 0;
    uint32_t unread_boundaries = 0;
    bool used_under_interrupt = false;  // its interrupt output was on since the last release
    bool receiver_used = false;         // received data or line status read since then
    uint64_t last_access_ns = 0;        // of a port the program only tested

    uint8_t read(uint16_t offset) override;
    void write(uint16_t offset, uint8_t value) override;
    void pump() override;
    int poll_fd() override;
    void waited(bool readable) override;
    void shutdown() override;

    uint8_t interrupt_identification() const;
    bool interrupt_output() const;
};

constexpr uint16_t COM_PORT_BASES[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int COM_PORT_IRQS[4] = {4, 3, 4, 3};

// The four UARTs of COM1..COM4.
extern Uart8250 com_uarts[4];

// Puts a UART behind COMn (n = 1..4) at its base and IRQ line with the given host, and enters the
// base in the BIOS table of COM ports.
void attach_com_port(int n, SerialHost* host);
// Every UART back to power-on state with no host (test resets; the port bus is reset apart).
void reset_com_uarts();

}  // namespace vpc
