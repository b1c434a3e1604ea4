#include "machine/com_ports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/serial_host_termios.h"
#include "machine/machine_core.h"
#include "machine/serial_host_line.h"
#include "machine/uart_8250.h"

namespace vpc {

namespace {

TermiosSerialHost termios_hosts[4];

// What the set-up reported before the banner; the screen hides it until the exit.
std::vector<std::string> setup_reports;
bool any_port_mapped = false;
bool hint_given = false;

const char NO_PORT_HINT[] =
    "No serial port mapped: set FT2_COM1=/dev/ttyUSB0, or FT2_COM1=module for the virtual module";

ModuleAttach module_attach = nullptr;

// "module" or "module,OPTIONS": the virtual module, when the program offers one. False when the
// value names no module.
bool attach_module(int n, const std::string& value) {
    if (value != "module" && value.rfind("module,", 0) != 0) return false;
    if (module_attach == nullptr) {
        report_com_port_setup("COM" + std::to_string(n) + " (" + value +
                              "): this program has no virtual module - the port is absent");
        return true;
    }
    if (module_attach(n, value)) any_port_mapped = true;
    return true;
}

void attach_device(int n, const std::string& path) {
    if (const int error = device_access_error(path)) {
        report_com_port_setup("COM" + std::to_string(n) + " (" + path +
                              "): " + std::strerror(error) +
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

void report_com_port_setup(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    setup_reports.push_back(line);
}

void offer_virtual_module(ModuleAttach attach) {
    module_attach = attach;
}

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
            if (device_exists(usb)) attach_device(n, usb);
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
    if (any_port_mapped || !setup_reports.empty() || hint_given) return;
    if (core::machine.kind != core::MachineKind::TERMINAL) return;
    hint_given = true;
    report_after_exit(NO_PORT_HINT);
}

bool com_port_has_virtual_module(int n) {
    if (n < 1 || n > 4) return false;
    const auto& bios = core::machine.bios_data;
    const std::size_t entry = BDA_COM_PORTS + 2 * std::size_t(n - 1);
    if ((bios[entry] | bios[entry + 1]) == 0) return false;
    return dynamic_cast<InProcessLine*>(com_uarts[n - 1].host) != nullptr;
}

void shutdown_com_ports() {
    for (TermiosSerialHost& host : termios_hosts)
        host.shutdown();
}

}  // namespace vpc
