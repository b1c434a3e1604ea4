#include "platform/com_ports.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/module/virtual_module.h"
#include "platform/serial_host_termios.h"
#include "platform/uart_8250.h"

namespace vpc {

namespace {

TermiosSerialHost termios_hosts[4];

// "module" or "module,eeprom=PATH": the virtual module, with its EEPROM kept in a file. A file
// that cannot be used is reported in one line and leaves the port absent, so that a download
// never overwrites something that was not the module's EEPROM.
bool attach_module(int n, const std::string& value) {
    if (value != "module" && value.rfind("module,", 0) != 0) return false;
    std::string path;
    if (value != "module") {
        const std::string option = "module,eeprom=";
        if (value.rfind(option, 0) != 0 || value.size() == option.size()) {
            std::fprintf(stderr,
                         "COM%d (%s): the module takes only eeprom=PATH - the port is absent\n", n,
                         value.c_str());
            return true;
        }
        path = value.substr(option.size());
    }
    uint8_t eeprom[MODULE_EEPROM_SIZE];
    std::string error;
    if (!path.empty() && !load_eeprom_file(path, eeprom, error)) {
        std::fprintf(stderr, "COM%d: module EEPROM %s: %s - the port is absent\n", n, path.c_str(),
                     error.c_str());
        return true;
    }
    VirtualModule& module = attach_virtual_module(n, true);
    if (path.empty()) return true;
    module.eeprom_path = path;
    power_up_module(module, eeprom);
    return true;
}

void attach_device(int n, const std::string& path) {
    if (access(path.c_str(), R_OK | W_OK) != 0) {
        std::fprintf(stderr, "COM%d (%s): %s%s - the port is absent\n", n, path.c_str(),
                     std::strerror(errno),
                     errno == EACCES ? " (is the user in the dialout group?)" : "");
        return;
    }
    TermiosSerialHost& host = termios_hosts[n - 1];
    host = TermiosSerialHost{};
    host.path = path;
    host.label = "COM" + std::to_string(n) + " (" + path + ")";
    attach_com_port(n, &host);
}

}  // namespace

void setup_com_ports() {
    for (int n = 1; n <= 4; ++n) {
        std::string name = "FT2_COM" + std::to_string(n);
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            std::string usb = "/dev/ttyUSB" + std::to_string(n - 1);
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

void shutdown_com_ports() {
    for (TermiosSerialHost& host : termios_hosts)
        host.shutdown();
}

}  // namespace vpc
