#include "platform/module/interpreter.h"

#include <cstring>

namespace vpc {

void ModuleWorld::pin_changed(int, int, uint64_t) {}
int ModuleWorld::external_level(int, uint64_t) {
    return 0;
}
uint64_t ModuleWorld::next_level_change(int, uint64_t) {
    return MODULE_NEVER;
}
void ModuleWorld::statement_started(uint16_t, uint64_t) {}

namespace {

uint16_t read_start_address(const ModuleCpu& cpu) {
    // The first address field: bit offset in 3 bits, then the byte in 11, from the top down.
    uint16_t field =
        uint16_t(cpu.eeprom[MODULE_EEPROM_BYTES - 1] << 8 | cpu.eeprom[MODULE_EEPROM_BYTES - 2]) >>
        2;
    return uint16_t((field & 0x7FF) * 8 + (field >> 11));
}

void clear_run(ModuleCpu& cpu) {
    std::memset(cpu.ram, 0, sizeof cpu.ram);
    cpu.gosub_count = 0;
    cpu.input_head = 0;
    cpu.input_count = 0;
    cpu.phase = ModulePhase::Statement;
    cpu.error = nullptr;
    cpu.error_address = 0;
}

}  // namespace

bool module_holds_program(const ModuleCpu& cpu) {
    uint16_t start = read_start_address(cpu);
    return start != 0 && start % 14 == 0;
}

void start_program(ModuleCpu& cpu, uint64_t at_us) {
    clear_run(cpu);
    cpu.clock_us = at_us;
    cpu.resume_us = at_us;
    cpu.next_address = read_start_address(cpu);
    cpu.state = RunState::Running;
}

void power_up(ModuleCpu& cpu, uint64_t at_us) {
    clear_run(cpu);
    cpu.clock_us = at_us;
    cpu.state = RunState::Stopped;
    if (module_holds_program(cpu)) start_program(cpu, at_us);
}

void reset_module(ModuleCpu& cpu) {
    clear_run(cpu);
    cpu.state = RunState::Stopped;
}

void receive_from_pc(ModuleCpu& cpu, uint8_t byte, uint64_t) {
    if (cpu.input_count >= MODULE_INPUT_QUEUE) return;
    cpu.input_queue[(cpu.input_head + cpu.input_count) % MODULE_INPUT_QUEUE] = byte;
    ++cpu.input_count;
}

uint64_t run_module(ModuleCpu& cpu, ModuleWorld&, uint64_t, uint64_t) {
    if (cpu.state != RunState::Running) return MODULE_NEVER;
    return MODULE_NEVER;
}

const char* run_error(const ModuleCpu& cpu) {
    return cpu.state == RunState::Failed ? cpu.error : nullptr;
}

uint16_t run_error_address(const ModuleCpu& cpu) {
    return cpu.error_address;
}

}  // namespace vpc
