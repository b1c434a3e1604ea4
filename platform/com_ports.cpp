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

// "module" or "module,output=PATH": the virtual module, and the DEBUG output its program sends.
bool attach_module(int n, const std::string& value) {
    if (value != "module" && value.rfind("module,", 0) != 0) return false;
    VirtualModule& module = attach_virtual_module(n, true);
    const std::string option = "module,output=";
    if (value.rfind(option, 0) != 0) return true;
    std::string path = value.substr(option.size());
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "COM%d: module output %s: %s\n", n, path.c_str(),
                     std::strerror(errno));
        return true;
    }
    uint8_t buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        module.debug_output.insert(module.debug_output.end(), buffer, buffer + got);
    }
    std::fclose(file);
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
