// The machine's own set-up of the serial ports, as a PC's BIOS finds its ports at power-on.
#pragma once

namespace vpc {

// Reads FT2_COM1..FT2_COM4 and fills the BIOS table of COM port addresses: a device path maps
// the port to that device, "module" attaches the virtual module, an empty value leaves the port
// absent, and an unset variable maps COMn to /dev/ttyUSB(n-1) when that exists. Attaches an 8250
// at each mapped base (COM1 3F8h IRQ4, COM2 2F8h IRQ3, COM3 3E8h IRQ4, COM4 2E8h IRQ3). Problems
// are reported in one line on standard error before the program prints anything.
void setup_com_ports();

// Maps COMn alone, as FT2_COMn=value would (for a program told its port on its command line).
void map_com_port(int n, const char* value);

// Releases every serial host device (modem lines low); called at exit.
void shutdown_com_ports();

}  // namespace vpc
