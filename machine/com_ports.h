// The machine's own set-up of the serial ports, as a PC's BIOS finds its ports at power-on.
#pragma once

#include <string>

namespace vpc {

// FT2_COMn=module (or module,OPTIONS) attaches the virtual module, which stands above the
// machine as a second device on the line: a program that offers it hands the machine its attach
// function before the ports are set up. The function attaches the module behind COMn and returns
// "", or says in a few words why the value cannot be the module (and leaves the port alone).
// Without it such a value leaves the port absent, with a line that says so.
using ModuleAttach = std::string (*)(int n, const std::string& value);
void offer_virtual_module(ModuleAttach attach);

// One line about the set-up of a port: on standard error now, and again after the exit when the
// screen was taken over in between.
void report_com_port_setup(const std::string& line);

// Reads FT2_COM1..FT2_COM4 and fills the BIOS table of COM port addresses: a device path maps
// the port to that device, "module" attaches the virtual module, an empty value leaves the port
// absent, and an unset variable maps COMn to /dev/ttyUSB(n-1) when that exists. Attaches an 8250
// at each mapped base (COM1 3F8h IRQ4, COM2 2F8h IRQ3, COM3 3E8h IRQ4, COM4 2E8h IRQ3). Problems
// are reported in one line on standard error before the program prints anything, and again
// after the exit when the screen was taken over in between.
void setup_com_ports();

// Maps COMn to what a program was told on its command line, a device path or the virtual module,
// as FT2_COMn=value would; its messages name it as it was given (not "COMn (value)"). Returns "",
// or why it cannot be used (then nothing is reported and the port stays absent).
std::string map_named_port(int n, const std::string& value);

// The set-up said why COMn stays absent (a device missing, refused, an EEPROM file unusable).
bool com_port_refused(int n);

// Whether COMn (n = 1..4) is in the BIOS table with the in-process line of the virtual module
// behind it (FT2_COMn=module), rather than a serial device.
bool com_port_has_virtual_module(int n);

// Releases every serial host device (modem lines low); called at exit.
void shutdown_com_ports();

// Nothing mapped, nothing reported (machine resets).
void reset_com_port_reports();

// The screen is taken over: what the set-up reported is said again after the exit, when the
// user can see it.
void repeat_setup_reports_after_exit();

// The program looked for its serial ports in the BIOS table. When there are none at all (and no
// device was reported missing), ft2edit says after the exit how to map one, once.
void note_com_port_lookup();

}  // namespace vpc
