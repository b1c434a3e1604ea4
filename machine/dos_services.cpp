// DOS services other than files: console output, DTA, vectors, version, code page, command tail
// and the exit.
#include <cstdlib>

#include "machine/machine_core.h"

namespace vpc {

using core::machine;

void dos_put_char(uint8_t ch) {
    core::boundary();
    core::write_standard_output(ch);
}

void dos_set_dta(DiskTransferArea* dta) {
    core::boundary();
    if (dta) machine.dta = dta;
}

void dos_set_vector(uint8_t number, InterruptVector handler) {
    core::boundary();
    machine.vectors[number] = handler;
}

uint16_t dos_version() {
    core::boundary();
    return machine.dos_version;
}

DosResult dos_get_global_code_page() {
    core::boundary();
    return {false, machine.code_page};
}

const uint8_t* dos_command_tail() {
    return machine.command_tail.data();
}

void dos_exit(uint8_t code) {
    if (machine.kind == core::MachineKind::HEADLESS) core::headless_exit(code);
    core::leave_machine();
    // After the terminal is given back: that goes through standard output too.
    std::exit(core::checked_exit_code(code));
}

}  // namespace vpc
