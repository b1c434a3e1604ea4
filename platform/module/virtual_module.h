// A stand-in for the module on an in-process serial line: the cable's RTS-to-DSR loop, attention
// by DTR pulse and break, every byte echoed once it has arrived, the handshake, the records
// checked and written into its own EEPROM, the status replies, the end bytes. It does not run
// programs; after the end byte 00h it sends only the DEBUG output it was given.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/serial_host_line.h"

namespace vpc {

// The module's identification bytes; it answers each with its complement.
constexpr uint8_t MODULE_ID_BYTES[3] = {0x46, 0x54, 0x32};
constexpr uint8_t module_answer(uint8_t id_byte) {
    return uint8_t(~id_byte);
}

constexpr uint8_t MODULE_VERSION = 0x10;
constexpr int MODULE_EEPROM_SIZE = 2048;
constexpr int MODULE_RECORD_SIZE = 18;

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

struct VirtualModule : LinePeer {
    ModuleFaults faults;
    ModuleState state = ModuleState::Idle;
    bool dtr_raised = false;  // DTR went on since the last attention
    bool breaking = false;
    int handshake_step = 0;
    uint8_t record[MODULE_RECORD_SIZE] = {};
    int record_length = 0;
    int records_received = 0;
    uint8_t eeprom[MODULE_EEPROM_SIZE] = {};
    std::vector<uint8_t> debug_output;  // sent when the downloaded program starts
    // What happened, for tests.
    std::vector<uint8_t> received;  // every byte that reached the module
    int attentions = 0;
    int programs_started = 0;
    int links_ended = 0;

    void line_changed(InProcessLine& line, uint64_t at_ns, uint8_t outputs, bool breaking) override;
    void byte_arrived(InProcessLine& line, uint64_t at_ns, uint8_t byte) override;

    // Output of the running program, sent from now on at the line's pace.
    void send_output(InProcessLine& line, const std::vector<uint8_t>& bytes);
};

// A virtual module behind COMn (n = 1..4): the UART, the line and the module, fresh. Paced lines
// run at the UART's bit rate on the machine's clock; unpaced ones deliver at once.
VirtualModule& attach_virtual_module(int n, bool paced);
InProcessLine& virtual_module_line(int n);

}  // namespace vpc
