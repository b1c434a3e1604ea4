// Helpers for the module tests: a program compiled from source (or a stream made by hand)
// loaded into a fresh module, a world that records what the module sends and drives, and
// external pin levels given as a schedule of changes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/eeprom_image.h"
#include "module/interpreter.h"
#include "tests/compiler/front_fixture.h"

namespace module_test {

// A source file of the tree, relative to its top, with the carriage returns of its line ends
// dropped.
inline std::string source_file(const std::string& path) {
    std::ifstream in(std::string(FT2_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text;
    for (char c : s.str())
        if (c != '\r') text += c;
    return text;
}

struct SentByte {
    int pin;
    uint8_t byte;
    uint64_t at_us;
};

struct PinChange {
    int pin;
    int level;
    uint64_t at_us;
    bool operator==(const PinChange&) const = default;
};

struct RecordingWorld : vpc::ModuleWorld {
    std::vector<SentByte> bytes;
    std::vector<PinChange> changes;
    // Per pin: time -> level from that time on (level 0 before the first entry).
    std::map<uint64_t, int> schedule[vpc::MODULE_PINS];
    std::vector<uint64_t> starts;  // of every statement

    void byte_sent(int pin, uint8_t byte, uint64_t at_us) override {
        bytes.push_back({pin, byte, at_us});
    }
    void pin_changed(int pin, int level, uint64_t at_us) override {
        changes.push_back({pin, level, at_us});
    }
    int external_level(int pin, uint64_t at_us) override {
        const auto& s = schedule[pin];
        auto it = s.upper_bound(at_us);
        return it == s.begin() ? 0 : std::prev(it)->second;
    }
    uint64_t next_level_change(int pin, uint64_t after_us) override {
        const auto& s = schedule[pin];
        auto it = s.upper_bound(after_us);
        return it == s.end() ? vpc::MODULE_NEVER : it->first;
    }
    void statement_started(uint16_t, uint64_t at_us) override { starts.push_back(at_us); }

    // The bytes sent on a pin as text.
    std::string text(int pin = vpc::MODULE_PC_PIN) const {
        std::string s;
        for (const SentByte& b : bytes)
            if (b.pin == pin) s += char(b.byte);
        return s;
    }
    std::vector<PinChange> changes_of(int pin) const {
        std::vector<PinChange> c;
        for (const PinChange& p : changes)
            if (p.pin == pin) c.push_back(p);
        return c;
    }
};

// A module with a program compiled from source, started at time 0.
struct Module {
    vpc::ModuleCpu cpu{};
    RecordingWorld world;

    void load(std::string_view source) {
        front::use_code_page(437);
        front::compile_ok(source);
        std::memcpy(cpu.eeprom, eeprom_image.image, sizeof cpu.eeprom);
        vpc::power_up(cpu, 0);
        vpc::start_program(cpu, 0);
    }
    // A stream written bit by bit, as "1 100000 0 0000101" (blanks ignored), from bit 0.
    void load_bits(std::string_view bits) {
        std::memset(cpu.eeprom, 0, sizeof cpu.eeprom);
        unsigned p = 0;
        for (char c : bits) {
            if (c != '0' && c != '1') continue;
            if (c == '1') cpu.eeprom[2047 - p / 8] |= uint8_t(0x80 >> (p % 8));
            ++p;
        }
        vpc::power_up(cpu, 0);
        vpc::start_program(cpu, 0);
    }
    // Runs until the module stops, fails or waits for the PC, at most `statements` statements.
    uint64_t run(uint64_t until_us = vpc::MODULE_NEVER - 1, uint64_t statements = 100000) {
        return vpc::run_module(cpu, world, until_us, statements);
    }
    void send(std::string_view text, uint64_t at_us) {
        for (char c : text)
            vpc::receive_from_pc(cpu, uint8_t(c), at_us);
    }
    uint16_t w(int n) const { return cpu.ram[3 + n]; }  // W0..W12
    uint8_t b(int n) const {                            // B0..B25
        return uint8_t(cpu.ram[3 + n / 2] >> (8 * (n % 2)));
    }
    std::string debug() const { return world.text(); }
};

}  // namespace module_test
