// What stands behind an 8250 on the virtual PC: a real serial device through termios, or an
// in-process line to the virtual module. The UART tells the host its line settings and modem
// control outputs and hands it each byte as it starts on the wire; the host gives back received
// bytes with their line errors, and the modem status inputs.
#pragma once

#include <cstdint>

namespace vpc {

// Line status bits 1 to 4 of the 8250, as a host reports them with a received byte.
enum SerialLineError : uint8_t {
    SERIAL_OVERRUN = 0x02,
    SERIAL_PARITY = 0x04,
    SERIAL_FRAMING = 0x08,
    SERIAL_BREAK = 0x10,  // the byte is 00h
};

// Modem status inputs in the positions of the 8250's modem status register.
enum SerialModemInput : uint8_t {
    SERIAL_CTS = 0x10,
    SERIAL_DSR = 0x20,
    SERIAL_RI = 0x40,
    SERIAL_DCD = 0x80,
};

// Modem control outputs in the positions of the 8250's modem control register.
enum SerialModemOutput : uint8_t {
    SERIAL_DTR = 0x01,
    SERIAL_RTS = 0x02,
};

struct SerialByte {
    uint8_t byte;
    uint8_t errors;  // SerialLineError bits, 0 for a good byte
};

// Divisor latch and line control as the UART holds them.
struct SerialLineSettings {
    uint16_t divisor;      // 1.8432 MHz / 16 / divisor baud; 0 acts as 65536
    uint8_t line_control;  // word length, stop bits, parity, break (bit 6)
};

constexpr uint32_t UART_CLOCK_HZ = 1843200;

// Bits on the wire for one character: start, data, parity, stop.
int frame_bits(uint8_t line_control);
// Nanoseconds that one character takes at these settings.
uint64_t frame_ns(const SerialLineSettings& settings);

struct SerialHost {
    virtual ~SerialHost() = default;
    // Line settings changed (divisor, word length, parity, stop bits, break on or off).
    virtual void set_line(const SerialLineSettings& settings) = 0;
    // DTR and RTS as the modem control register now says.
    virtual void set_modem_control(uint8_t outputs) = 0;
    virtual uint8_t modem_status() = 0;
    // A byte starts on the wire.
    virtual void send(uint8_t byte) = 0;
    // The next received byte, when one has arrived.
    virtual bool receive(SerialByte& received) = 0;
    // A descriptor that becomes readable when something arrives, or -1.
    virtual int poll_fd() { return -1; }
    // A wait of the machine watched poll_fd; `readable` says whether it found input there.
    virtual void waited(bool) {}
    // A device outside the machine (a real serial device): what the UART tells it must not reach
    // it before the host's clock says so, however far the machine's clock has run ahead. The
    // in-process line lives on the machine's clock.
    virtual bool outside_machine() const { return false; }
    // Called at every instruction boundary, also before the program first touches the UART and
    // while it leaves a byte unread: a host with a life of its own (the virtual module) runs.
    virtual void pump() {}
    // A real wire does not wait for the UART: a byte that arrives while the UART still holds
    // one the program left unread lands on top of it (an overrun), as in the chip. The
    // in-process line keeps its characters back until the UART has room.
    virtual bool overwrites_unread() const { return false; }
    // The program has closed its link (the UART switched off after use): give the device back
    // until the UART is touched again. False when there is nothing to give back.
    virtual bool release() { return false; }
    // A device is open that release() would give back.
    virtual bool holds_device() const { return false; }
    // Modem lines low, device released (exit).
    virtual void shutdown() {}
};

}  // namespace vpc
