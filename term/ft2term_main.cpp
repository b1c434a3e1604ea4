// ft2term: the COM1 terminal. It reads no arguments.
#include "platform/machine.h"
#include "term/serial_terminal.h"

int main(int argc, char** argv) {
    vpc::start_console_machine(argc, argv);
    run_terminal();
}
