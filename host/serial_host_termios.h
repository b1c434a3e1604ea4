// A real serial device behind a UART, through termios. The device is opened when the UART is
// first touched, exclusively, with DTR and RTS cleared at once and HUPCL off (a DTR pulse is the
// module's attention signal, so nothing may wiggle it behind the driver's back), and whatever
// the kernel received before is thrown away. It is given back when the program closes its link
// and opened again when the UART is next touched, so other programs may use it in between; a
// device that could not be opened or went away is tried again then. Line errors come in the
// data as PARMRK marks; overruns from the driver's counters.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "host/serial_host.h"

namespace vpc {

// Splits a PARMRK-marked input stream into bytes with line errors: FF FF is a data byte FFh,
// FF 00 00 a break, FF 00 x a byte x received with a parity or framing error (the mark does
// not say which: with parity enabled it counts as a parity error, otherwise as framing).
struct ParmrkDecoder {
    uint8_t marks = 0;  // 0, or 1 after FF, or 2 after FF 00
    bool parity_enabled = false;
};
void decode_parmrk(ParmrkDecoder& decoder, const uint8_t* data, std::size_t length,
                   std::deque<SerialByte>& out);

// The termios speed nearest to 115200 / divisor baud.
speed_t speed_for_divisor(uint16_t divisor);
// Raw mode with the UART's word length, parity and stop bits, marked line errors, no flow
// control, no hang-up on close.
void apply_line_control(termios& tio, const SerialLineSettings& settings);

// Whether the user may open the device for reading and writing: 0, or the errno that says why
// not. And whether anything stands under that name.
int device_access_error(const std::string& path);
bool device_exists(const std::string& path);
// The device is the terminal the program runs in: /dev/tty, or the terminal of its standard
// input, output or error. Its keys would be taken for serial input, its modes lost.
bool device_is_own_terminal(const std::string& path);
constexpr char OWN_TERMINAL_PROBLEM[] = "the terminal this program runs in, not a serial device";

struct TermiosSerialHost : SerialHost {
    std::string label;  // "COM1 (/dev/ttyUSB0)" for messages
    std::string path;
    int fd = -1;
    bool failed = false;        // could not be opened, or disappeared
    uint64_t failed_at_ns = 0;  // not tried again within the same command
    std::string last_report;    // a failure that repeats is reported once
    termios saved{};
    SerialLineSettings settings{12, 0x03};  // the last whole format, and the break
    SerialLineSettings applied{12, 0x03};   // the format the device was given
    bool format_applied = false;
    uint8_t outputs = 0;
    bool breaking = false;
    ParmrkDecoder decoder;
    std::deque<SerialByte> pending;
    // The device is read when a wait saw it readable, and otherwise at most every
    // READ_INTERVAL_NS since it was last read or watched: a read that finds nothing is a system
    // call for nothing.
    bool readable = false;
    uint64_t last_read_ns = 0;
    bool have_counters = false;
    uint32_t overruns = 0;
    bool overrun_pending = false;

    void set_line(const SerialLineSettings& settings) override;
    void set_modem_control(uint8_t outputs) override;
    uint8_t modem_status() override;
    void send(uint8_t byte) override;
    bool receive(SerialByte& received) override;
    int poll_fd() override;
    void waited(bool readable) override;
    bool outside_machine() const override { return true; }
    bool overwrites_unread() const override { return true; }
    bool release() override;
    bool holds_device() const override { return fd >= 0; }
    void shutdown() override;
};

}  // namespace vpc
