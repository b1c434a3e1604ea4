// Test helpers for the serial link: a headless machine with the interrupt hooks installed, the
// virtual module on unpaced lines, a log of the driver's accesses to a UART, download records.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "compiler/instructions.h"
#include "editor/command_error.h"
#include "link/debug_terminal.h"
#include "machine/devices.h"
#include "machine/headless.h"
#include "machine/uart_8250.h"
#include "machine/vpc.h"
#include "module/virtual_module.h"
#include "serial/serial_link.h"
#include "tests/screen/video_cells.h"

namespace link_test {

// Sits in front of a COM port's UART and writes down every access the program makes, as
// "W3=80" for a write of 80h to register 3 and "R6" for a read of register 6.
struct PortLog : vpc::PortDevice {
    vpc::PortDevice* uart = nullptr;
    std::string log;

    uint8_t read(uint16_t offset) override {
        uint8_t value = uart->read(offset);
        note("R" + std::to_string(offset));
        return value;
    }
    void write(uint16_t offset, uint8_t value) override {
        char text[16];
        std::snprintf(text, sizeof text, "W%u=%02X", unsigned(offset), unsigned(value));
        note(text);
        uart->write(offset, value);
    }
    void note(const std::string& entry) {
        if (!log.empty()) log += ' ';
        log += entry;
    }
};

// Placed in front of COMn before its UART is attached, so that it sees every access.
inline void log_port(PortLog& log, int n) {
    log.uart = &vpc::com_uarts[n - 1];
    log.log.clear();
    vpc::attach_port_device(vpc::COM_PORT_BASES[n - 1], 8, &log);
}

// A fresh machine after start-up: screen taken over, hooks installed, no COM ports.
inline void start_link(int columns = 80, int rows = 25) {
    test_screen::start_direct_screen(test_screen::screen_options(columns, rows));
    reset_serial_link();
    reset_debug_terminal();
    clear_image();
    program_uses_debug = false;
    compile_command = CompileCommand::Run;
    install_irq_hooks();
}

// The module's side of the cable without a module: a line whose far end never answers.
inline vpc::InProcessLine& attach_dead_line(int n, bool rts_to_dsr) {
    vpc::VirtualModule& module = vpc::attach_virtual_module(n, false);
    module.faults.silent = true;
    vpc::InProcessLine& line = vpc::virtual_module_line(n);
    line.rts_to_dsr = rts_to_dsr;
    return line;
}

// n download records, for blocks 0, 1, ..., each byte holding a DATA value from its address.
inline void make_records(int n) {
    clear_image();
    for (int a = 0; a < n * EEPROM_BLOCK_SIZE; ++a) {
        eeprom_image.image[a] = uint8_t(a * 7 + 1);
        eeprom_image.occupancy[a] = OCC_DATA_VALUE;
    }
    build_records();
}

// The message of the link error a command raised, or "" when it returned.
template <typename Command>
std::string link_error_of(Command command) {
    try {
        command();
    } catch (const CompileError& error) {
        EXPECT_FALSE(error.has_span);
        return error.message;
    }
    return "";
}

// The UART's interrupt output and modem lines are off: the link is closed at the chip too.
inline void expect_link_closed(int n) {
    EXPECT_EQ(serial_link.link_open, 0);
    EXPECT_EQ(vpc::com_uarts[n - 1].ier, 0);
    EXPECT_EQ(vpc::com_uarts[n - 1].mcr, 0);
}

// Runs instruction boundaries until the test clock has moved on by ns.
inline void run_for_ns(uint64_t ns) {
    uint64_t end = vpc::headless::now_ns() + ns;
    while (vpc::headless::now_ns() < end) {
        vpc::headless::advance_ns(1000);
        vpc::in8(0x80);
    }
}

}  // namespace link_test
