/*
 * Decides what stands behind each of COM1 to COM4, from environment variables or, without one,
 * from a USB device node. setup_com_ports clears the shared reports and flags, then hands each
 * value that is set to map_com_port, which tries the virtual module first and takes the rest as a
 * device path. Failures are kept in setup_reports and a success sets any_port_mapped; the
 * functions that speak after the exit read both.
 */
#include "platform/com_ports.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine_core.h"
#include "platform/module/virtual_module.h"
#include "platform/serial_host_termios.h"
#include "platform/uart_8250.h"

namespace vpc {

namespace {

// Entry n - 1 serves COMn. Static storage keeps the address given to attach_com_port good for the
// whole run.
TermiosSerialHost termios_hosts[4];

// What the set-up reported before the banner; the screen hides it until the exit.
std::vector<std::string> setup_reports;
bool any_port_mapped = false;
bool hint_given = false;

const char NO_PORT_HINT[] =
    "No serial port mapped: set FT2_COM1=/dev/ttyUSB0, or FT2_COM1=module for the virtual module";

void report_setup(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    setup_reports.push_back(line);
}

// "module" or "module,eeprom=PATH": the virtual module, with its EEPROM kept in a file. A file
// that cannot be used is reported in one line and leaves the port absent, so that a download
// never overwrites something that was not the module's EEPROM. False when the value names no
// module.
bool attach_module(int n, const std::string& value) {
    // rfind from position 0 can match only at the start, so this is a prefix test: "module,x" is
    // claimed here, "module2" goes on as a device path.
    if (value != "module" && value.rfind("module,", 0) != 0) return false;
    std::string path;
    if (value != "module") {
        const std::string option = "module,eeprom=";
        if (value.rfind(option, 0) != 0 || value.size() == option.size()) {
            report_setup("COM" + std::to_string(n) + " (" + value +
                         "): the module takes only eeprom=PATH - the port is absent");
            // True although nothing is attached: false would make map_com_port try the same text
            // as a device.
            return true;
        }
        path = value.substr(option.size());
    }
    uint8_t eeprom[MODULE_EEPROM_SIZE];
    std::string error;
    // The file is read before the module is attached, so a failure leaves nothing to undo.
    if (!path.empty() && !load_eeprom_file(path, eeprom, error)) {
        report_setup("COM" + std::to_string(n) + ": module EEPROM " + path + ": " + error +
                     " - the port is absent");
        return true;
    }
    VirtualModule& module = attach_virtual_module(n, true);
    any_port_mapped = true;
    if (path.empty()) return true;
    module.eeprom_path = path;
    power_up_module(module, eeprom);
    return true;
}

void attach_device(int n, const std::string& path) {
    if (access(path.c_str(), R_OK | W_OK) != 0) {
        // Saved at once, since building the strings below may change errno.
        const int error = errno;
        report_setup("COM" + std::to_string(n) + " (" + path + "): " + std::strerror(error) +
                     (error == EACCES ? " (is the user in the dialout group?)" : "") +
                     " - the port is absent");
        return;
    }
    TermiosSerialHost& host = termios_hosts[n - 1];
    host = TermiosSerialHost{};
    host.path = path;
    host.label = "COM" + std::to_string(n) + " (" + path + ")";
    attach_com_port(n, &host);
    any_port_mapped = true;
}

}  // namespace

void reset_com_port_reports() {
    setup_reports.clear();
    any_port_mapped = false;
    hint_given = false;
}

void setup_com_ports() {
    reset_com_port_reports();
    for (int n = 1; n <= 4; ++n) {
        std::string name = "FT2_COM" + std::to_string(n);
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            std::string usb = "/dev/ttyUSB" + std::to_string(n - 1);
            // A node that does not exist is passed over in silence; one that exists but cannot be
            // used is reported by attach_device.
            if (access(usb.c_str(), F_OK) == 0) attach_device(n, usb);
            continue;
        }
        map_com_port(n, value);
    }
}

void map_com_port(int n, const char* value) {
    if (*value == '\0') return;
    if (attach_module(n, value)) return;
    attach_device(n, value);
}

void repeat_setup_reports_after_exit() {
    for (const std::string& line : setup_reports)
        report_after_exit(line.c_str());
}

void note_com_port_lookup() {
    // A kept report already tells the user what went wrong, so the hint would only add noise.
    if (any_port_mapped || !setup_reports.empty() || hint_given) return;
    // Tested before hint_given is set, so that a look-up on another kind of machine does not use
    // up the hint.
    if (core::machine.kind != core::MachineKind::TERMINAL) return;
    hint_given = true;
    report_after_exit(NO_PORT_HINT);
}

void shutdown_com_ports() {
    for (TermiosSerialHost& host : termios_hosts)
        host.shutdown();
}

}  // namespace vpc
