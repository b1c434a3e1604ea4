/*
 * Decides at start-up what stands behind each of the four COM ports, a serial device or the
 * virtual module, from the environment or from a value the program passes in. Both routes meet in
 * one mapping function that returns an empty string or the reason for refusal; only the
 * environment route turns a reason into a stored report. Those reports and a few flags are the
 * shared state, and later decide whether the user still needs a hint about mapping a port. Set-up
 * clears them first, so a port mapped by name has to come after it.
 */
#include "machine/com_ports.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/printable.h"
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
bool port_refused[4] = {};
bool hint_given = false;
bool advice_taken = false;

// Short enough for the bottom row of an 80-column screen.
const char NO_PORT_HINT[] =
    "No port mapped: set FT2_COM1=/dev/ttyUSB0, or FT2_COM1=module (virtual module)";

ModuleAttach module_attach = nullptr;

// The prefix must end at the comma: "module,x" names the module, while "modules" is taken as a
// device path.
bool names_module(const std::string& value) {
    return value == "module" || value.rfind("module,", 0) == 0;
}

// Why a device cannot stand behind a port, "" when it may.
std::string device_problem(const std::string& path) {
    if (const int error = device_access_error(path)) {
        return std::string(std::strerror(error)) +
               (error == EACCES ? " (is the user in the dialout group?)" : "");
    }
    if (device_is_own_terminal(path)) return OWN_TERMINAL_PROBLEM;
    return "";
}

// COMn behind the module or the device the value names, labelled so in the device's messages;
// "" or why it cannot be.
std::string map_port(int n, const std::string& value, const std::string& label) {
    if (names_module(value)) {
        if (module_attach == nullptr) return "this program has no virtual module";
        std::string problem = module_attach(n, value);
        if (problem.empty()) any_port_mapped = true;
        return problem;
    }
    // Checked before the host slot is touched, so a refused device leaves an earlier mapping of
    // the port as it was.
    std::string problem = device_problem(value);
    if (!problem.empty()) return problem;
    TermiosSerialHost& host = termios_hosts[n - 1];
    // Clears what an earlier mapping left in the slot. The UART is given the slot's address, which
    // stays valid because the array is static.
    host = TermiosSerialHost{};
    host.path = value;
    host.label = label;
    attach_com_port(n, &host);
    any_port_mapped = true;
    return "";
}

// FT2_COMn=value: a problem is one line, and the port stays absent.
void map_com_port(int n, const std::string& value) {
    if (value.empty()) return;
    const std::string label = "COM" + std::to_string(n) + " (" + printable(value) + ")";
    const std::string problem = map_port(n, value, label);
    if (problem.empty()) return;
    port_refused[n - 1] = true;
    report_com_port_setup(label + ": " + printable(problem) + " - the port is absent");
}

}  // namespace

void report_com_port_setup(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    setup_reports.push_back(line);
}

void offer_virtual_module(ModuleAttach attach) {
    module_attach = attach;
}

// The attach function is kept, so an offer made before the set-up survives the reset at its start.
void reset_com_port_reports() {
    setup_reports.clear();
    any_port_mapped = false;
    std::fill(std::begin(port_refused), std::end(port_refused), false);
    hint_given = false;
    advice_taken = false;
}

void setup_com_ports() {
    reset_com_port_reports();
    for (int n = 1; n <= 4; ++n) {
        std::string name = "FT2_COM" + std::to_string(n);
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            // Only an unset variable gets here, so COM2 falls back to /dev/ttyUSB1; a variable set
            // to nothing goes to map_com_port, which leaves the port absent.
            std::string usb = "/dev/ttyUSB" + std::to_string(n - 1);
            if (device_exists(usb)) map_com_port(n, usb);
            continue;
        }
        map_com_port(n, value);
    }
}

// A refusal goes back to the caller alone: no report is stored and com_port_refused stays false.
// `n` must be 1 to 4, as it picks the host slot.
std::string map_named_port(int n, const std::string& value) {
    return map_port(n, value, printable(value));
}

void repeat_setup_reports_after_exit() {
    for (const std::string& line : setup_reports)
        report_after_exit(line.c_str());
}

void note_com_port_lookup() {
    // A stored report already tells the user why a port is absent, so the general hint would add
    // nothing.
    if (any_port_mapped || !setup_reports.empty() || hint_given) return;
    if (core::machine.kind != core::MachineKind::TERMINAL) return;
    hint_given = true;
    report_after_exit(NO_PORT_HINT);
}

bool com_port_refused(int n) {
    return n >= 1 && n <= 4 && port_refused[n - 1];
}

namespace {

// Whether the BIOS table holds any port, however it came there.
bool any_port_in_bios_table() {
    for (uint16_t offset = BDA_COM_PORTS; offset < BDA_COM_PORTS + 8; ++offset)
        if (core::machine.bios_data[offset] != 0) return true;
    return false;
}

}  // namespace

// Has its own once-only flag, apart from that of note_com_port_lookup, so either can give the text
// without silencing the other.
std::string take_serial_port_advice() {
    core::boundary();
    if (any_port_in_bios_table() || !setup_reports.empty() || advice_taken) return "";
    advice_taken = true;
    return NO_PORT_HINT;
}

bool com_port_has_virtual_module(int n) {
    if (n < 1 || n > 4) return false;
    const auto& bios = core::machine.bios_data;
    const std::size_t entry = BDA_COM_PORTS + 2 * std::size_t(n - 1);
    // A table entry is a two-byte address, so the port is absent only when both bytes are zero.
    if ((bios[entry] | bios[entry + 1]) == 0) return false;
    return dynamic_cast<InProcessLine*>(com_uarts[n - 1].host) != nullptr;
}

void shutdown_com_ports() {
    for (TermiosSerialHost& host : termios_hosts)
        host.shutdown();
}

}  // namespace vpc
