// A stand-in for the module on an in-process serial line: the cable's RTS-to-DSR loop, attention
// by DTR pulse and break, every byte echoed once it has arrived, the handshake, the records
// checked and written into its EEPROM, the status replies, the end bytes. After the end byte 00h
// its processor runs the program on the machine's clock: output on pin 16 leaves on the line,
// bytes from the PC go to its SERIN queue. The attention signal resets it and drops the output
// still on its way. With an EEPROM file the EEPROM outlives the process: loaded at attach, where
// a stored program runs at once, as at power-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/serial_host_line.h"
#include "module/interpreter.h"

namespace vpc {

// The module's identification bytes; it answers each with its complement.
constexpr uint8_t MODULE_ID_BYTES[3] = {0x46, 0x54, 0x32};
constexpr uint8_t module_answer(uint8_t id_byte) {
    return uint8_t(~id_byte);
}

constexpr uint8_t MODULE_VERSION = 0x10;
constexpr int MODULE_EEPROM_SIZE = MODULE_EEPROM_BYTES;
constexpr int MODULE_RECORD_SIZE = 18;
// The machine is woken for the module's own steps at most this often: statements that only
// compute need no wake-up of their own, and output sent within a slice still arrives at its
// time on the line.
constexpr uint64_t MODULE_WAKE_SLICE_NS = 2'000'000;
// The most statements one step of the module runs: a module that fell behind the clock (the
// process was stopped for a while) catches up in steps that keep the PC responsive.
constexpr uint64_t MODULE_STATEMENTS_PER_STEP = 100'000;
// While a program keeps changing its EEPROM with WRITE, the file is rewritten at most this often
// (and when the program stops, and at exit).
constexpr uint64_t MODULE_EEPROM_STORE_INTERVAL_NS = 1'000'000'000;

enum ModuleReply : uint8_t {
    MODULE_REPLY_OK = 0x00,
    MODULE_REPLY_RESEND = 0x01,
    MODULE_REPLY_EEPROM_FAILED = 0x02,
};

enum ModuleEndByte : uint8_t {
    MODULE_END_OF_DOWNLOAD = 0x00,
    MODULE_END_OF_LINK = 0x40,
};

// Ways to make the module misbehave in tests. Record numbers count every complete record the
// module has received since its attention, from 0.
struct ModuleFaults {
    bool silent = false;       // no echo, no reply: the line is dead beyond the cable
    int wrong_answer_at = -1;  // 0..2: the answer to that identification byte is wrong
    uint8_t version = MODULE_VERSION;
    int resend_requests = 0;     // the next n records are answered "resend"
    int eeprom_failure_at = -1;  // that record is answered "EEPROM failed"
    int unknown_status_at = -1;  // that record is answered with unknown_status
    uint8_t unknown_status = 0x03;
    int stall_at_record = -1;   // the module stops answering inside that record...
    int stall_after_bytes = 0;  // ...after echoing this many of its bytes
    int line_error_at = -1;     // the status of that record arrives with a framing error
};

enum class ModuleState : uint8_t { Idle, Handshake, Records, Running, Stalled };

struct VirtualModule : LinePeer, ModuleWorld {
    ModuleFaults faults;
    ModuleState state = ModuleState::Idle;
    bool dtr_raised = false;  // DTR went on since the last attention
    bool breaking = false;
    int handshake_step = 0;
    uint8_t record[MODULE_RECORD_SIZE] = {};
    int record_length = 0;
    int records_received = 0;
    ModuleCpu cpu{};  // its EEPROM is the module's
    InProcessLine* line = nullptr;
    uint64_t origin_ns = 0;  // module time 0 on the machine's clock
    // The EEPROM file, when there is one, and what it holds now.
    std::string eeprom_path;
    uint8_t stored_eeprom[MODULE_EEPROM_SIZE] = {};
    uint64_t stored_at_ns = 0;
    bool download_unfinished = false;   // records written since the last end byte 00h
    bool store_failed = false;          // reported once
    std::vector<uint8_t> debug_output;  // tests: sent as well when the downloaded program starts
    // What happened, for tests.
    std::vector<uint8_t> received;  // every byte that reached the module
    int attentions = 0;
    int programs_started = 0;
    int links_ended = 0;

    void line_changed(InProcessLine& line, uint64_t at_ns, uint8_t outputs, bool breaking) override;
    void byte_arrived(InProcessLine& line, uint64_t at_ns, uint8_t byte) override;
    uint64_t run_until(InProcessLine& line, uint64_t at_ns) override;
    void shutdown() override;

    void byte_sent(int pin, uint8_t byte, uint64_t at_us) override;

    // Bytes sent from now on at the line's pace, as the program's output is.
    void send_output(InProcessLine& line, const std::vector<uint8_t>& bytes);
    uint64_t module_us(uint64_t at_ns) const;
};

// A virtual module behind COMn (n = 1..4): the UART, the line and the module, fresh, with an
// empty EEPROM. Paced lines run at the UART's bit rate on the machine's clock; unpaced ones
// deliver at once.
VirtualModule& attach_virtual_module(int n, bool paced);
InProcessLine& virtual_module_line(int n);

// FT2_COMn=module or module,eeprom=PATH, as the machine's port set-up hands it over (see
// offer_virtual_module): the virtual module behind COMn, with its EEPROM kept in that file. A
// file that cannot be used leaves the port alone and is what the result says ("" when attached),
// so that a download never overwrites something that was not the module's EEPROM.
std::string attach_module_setting(int n, const std::string& value);

// Writes the EEPROM file of the module behind COMn now, when the EEPROM changed since it was last
// stored. False when the file does not hold the module's EEPROM because a store failed (which
// was reported); true for a module without a file.
bool store_module_eeprom(int n);

// The module's power-up with the EEPROM given (a program in it starts running).
void power_up_module(VirtualModule& module, const uint8_t* eeprom);

// Reads an EEPROM file: a missing file is an empty EEPROM. Anything else that does not give
// exactly MODULE_EEPROM_SIZE bytes is an error, described in `error`.
bool load_eeprom_file(const std::string& path, uint8_t* eeprom, std::string& error);
// Replaces the file by the EEPROM's bytes without ever leaving it half written (the host's
// safe whole-file write). False with `error` set when that fails; the old file is then as it
// was.
bool store_eeprom_file(const std::string& path, const uint8_t* eeprom, std::string& error);

}  // namespace vpc
