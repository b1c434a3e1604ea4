// Arbitrary bytes as an EEPROM image and as what the PC sends: the first byte n, then n bytes
// from the PC, then the image from its top byte (7FFh) downwards. The module runs a bounded
// number of statements with pin levels that change now and then. Nothing may crash, hang or
// read outside the EEPROM; a run that fails must name a bit address up to the end of the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "module/interpreter.h"

namespace {

// External levels from the input: each pin toggles every `period` microseconds from a phase.
struct FuzzWorld : vpc::ModuleWorld {
    uint16_t pattern = 0;
    uint64_t bytes = 0;
    uint64_t edges = 0;

    void byte_sent(int pin, uint8_t, uint64_t) override {
        if (pin < 0 || pin > vpc::MODULE_PC_PIN) std::abort();
        ++bytes;
    }
    void pin_changed(int pin, int level, uint64_t) override {
        if (pin < 0 || pin >= vpc::MODULE_PINS || level < -1 || level > 1) std::abort();
        ++edges;
    }
    uint64_t period(int pin) const { return 1000 + 997 * uint64_t(pin); }
    int external_level(int pin, uint64_t at_us) override {
        return int((at_us / period(pin) + (pattern >> pin)) & 1);
    }
    uint64_t next_level_change(int pin, uint64_t after_us) override {
        return (after_us / period(pin) + 1) * period(pin);
    }
};

vpc::ModuleCpu cpu;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t n = data[0];
    size_t pc_bytes = n < size - 1 ? n : size - 1;
    const uint8_t* pc = data + 1;
    const uint8_t* image = pc + pc_bytes;
    size_t image_bytes = size - 1 - pc_bytes;
    if (image_bytes > vpc::MODULE_EEPROM_BYTES) image_bytes = vpc::MODULE_EEPROM_BYTES;

    std::memset(&cpu, 0, sizeof cpu);
    for (size_t i = 0; i < image_bytes; ++i)
        cpu.eeprom[vpc::MODULE_EEPROM_BYTES - 1 - i] = image[i];
    FuzzWorld world;
    world.pattern = uint16_t(n * 0x9E37);
    vpc::start_program(cpu, 0);  // whatever the start address says

    // Half the PC's bytes before the run, the rest while it runs; then a reset and a power-up.
    uint64_t now = 0;
    for (size_t i = 0; i < pc_bytes / 2; ++i)
        vpc::receive_from_pc(cpu, pc[i], now);
    for (int round = 0; round < 8; ++round) {
        uint64_t next = vpc::run_module(cpu, world, now + 2000000, 500);
        if (cpu.state == vpc::RunState::Failed) {
            if (vpc::run_error(cpu) == nullptr || vpc::run_error_text(cpu) == nullptr) std::abort();
            if (vpc::run_error_address(cpu) > 0x4000) std::abort();  // 4000h: the end itself
            break;
        }
        if (next != vpc::MODULE_NEVER && next < cpu.clock_us) std::abort();  // time goes on
        now += 2000000;
        for (size_t i = pc_bytes / 2 + size_t(round); i < pc_bytes; i += 8)
            vpc::receive_from_pc(cpu, pc[i], now);
    }
    vpc::reset_module(cpu);
    if (vpc::run_module(cpu, world, now + 1000, 10) != vpc::MODULE_NEVER) std::abort();
    vpc::power_up(cpu, now);
    vpc::run_module(cpu, world, now + 1000000, 200);
    return 0;
}
