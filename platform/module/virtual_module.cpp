/*
 * Plays the module's side of a download over an in-process serial line. The line calls in with
 * modem and break changes and with bytes; the end of a break, once DTR has been on, starts the
 * handshake, whose completion opens the record phase. Each byte is echoed before the current state
 * handles it, unless a fault or a break suppresses it. Full records are checked and stored in the
 * EEPROM, and an end byte starts the program or closes the link. Modules and lines sit in parallel
 * static arrays, one pair per COM port.
 */
#include "platform/module/virtual_module.h"

#include <cstring>

#include "platform/uart_8250.h"

namespace vpc {

namespace {

VirtualModule modules[4];
InProcessLine module_lines[4];

// Restarts the conversation from any state, Stalled included, and drops a half-received record.
// Faults, EEPROM and the log of received bytes survive, but record numbers count from 0 again.
void attention(VirtualModule& module) {
    module.state = ModuleState::Handshake;
    module.handshake_step = 0;
    module.record_length = 0;
    module.records_received = 0;
    module.dtr_raised = false;
    ++module.attentions;
}

void reply(InProcessLine& line, uint64_t at_ns, uint8_t byte, uint8_t errors = 0) {
    line.send_to_uart(byte, at_ns, errors);
}

// The three identification bytes, then 00h, whose answer is the hardware version.
void handshake_byte(VirtualModule& module, InProcessLine& line, uint64_t at_ns, uint8_t byte) {
    int step = module.handshake_step;
    if (step < 3) {
        if (byte != MODULE_ID_BYTES[step]) {
            module.state = ModuleState::Idle;
            return;
        }
        uint8_t answer = module_answer(byte);
        // A wrong answer still advances the step: 46h is normally answered B9h, with the fault
        // E3h.
        if (module.faults.wrong_answer_at == step) answer = uint8_t(answer ^ 0x5A);
        reply(line, at_ns, answer);
        ++module.handshake_step;
        return;
    }
    if (byte != 0x00) {
        module.state = ModuleState::Idle;
        return;
    }
    reply(line, at_ns, module.faults.version);
    module.state = ModuleState::Records;
}

// The bytes must add up to 0 modulo 256: block byte 80h with sixteen zero data bytes needs check
// byte 80h.
bool check_byte_fits(const uint8_t* record) {
    uint8_t sum = 0;
    for (int i = 0; i < MODULE_RECORD_SIZE; ++i)
        sum = uint8_t(sum + record[i]);
    return sum == 0;
}

// Every complete record uses up a number, so a repeated one counts as new. The first matching
// fault wins, and a record answered by a fault is not written.
void record_complete(VirtualModule& module, InProcessLine& line, uint64_t at_ns) {
    int number = module.records_received++;
    module.record_length = 0;
    const ModuleFaults& faults = module.faults;
    if (faults.line_error_at == number) {
        reply(line, at_ns, MODULE_REPLY_OK, SERIAL_FRAMING);
        return;
    }
    if (module.faults.resend_requests > 0) {
        --module.faults.resend_requests;
        reply(line, at_ns, MODULE_REPLY_RESEND);
        return;
    }
    if (faults.eeprom_failure_at == number) {
        reply(line, at_ns, MODULE_REPLY_EEPROM_FAILED);
        return;
    }
    if (faults.unknown_status_at == number) {
        reply(line, at_ns, faults.unknown_status);
        return;
    }
    if (!check_byte_fits(module.record)) {
        reply(line, at_ns, MODULE_REPLY_RESEND);
        return;
    }
    int block = module.record[0] & 0x7F;
    // The block is 0 to 127, so the last write ends exactly at byte 2048. Block byte 85h fills
    // bytes 80 to 95.
    std::memcpy(&module.eeprom[16 * block], &module.record[1], 16);
    reply(line, at_ns, MODULE_REPLY_OK);
}

void records_byte(VirtualModule& module, InProcessLine& line, uint64_t at_ns, uint8_t byte) {
    // End bytes count only between records; inside one, 00h and 40h are data.
    if (module.record_length == 0) {
        if (byte == MODULE_END_OF_DOWNLOAD) {
            module.state = ModuleState::Running;
            ++module.programs_started;
            module.send_output(line, module.debug_output);
            return;
        }
        if (byte == MODULE_END_OF_LINK) {
            module.state = ModuleState::Idle;
            ++module.links_ended;
            return;
        }
        if (byte < 0x80) return;  // not a block byte
    }
    module.record[module.record_length++] = byte;
    if (module.record_length == MODULE_RECORD_SIZE) record_complete(module, line, at_ns);
}

// Tested before the new byte is stored: with stall_after_bytes at 5, five bytes are echoed and the
// sixth gets nothing.
bool stalls_now(const VirtualModule& module) {
    return module.state == ModuleState::Records &&
           module.faults.stall_at_record == module.records_received &&
           module.record_length >= module.faults.stall_after_bytes;
}

}  // namespace

void VirtualModule::line_changed(InProcessLine&, uint64_t, uint8_t outputs, bool now_breaking) {
    if (outputs & SERIAL_DTR) dtr_raised = true;
    bool break_ended = breaking && !now_breaking;
    breaking = now_breaking;
    // DTR may have dropped again by now; it only has to have been on since the last attention.
    if (break_ended && dtr_raised) attention(*this);
}

void VirtualModule::byte_arrived(InProcessLine& line, uint64_t at_ns, uint8_t byte) {
    if (breaking) return;  // what a break leaves on the wire is not a character
    received.push_back(byte);
    if (faults.silent || state == ModuleState::Stalled) return;
    if (stalls_now(*this)) {
        state = ModuleState::Stalled;
        return;
    }
    // Queued first, so a status reply or debug output follows the echo of the byte that caused it.
    reply(line, at_ns, byte);  // the echo
    switch (state) {
        case ModuleState::Handshake:
            handshake_byte(*this, line, at_ns, byte);
            break;
        case ModuleState::Records:
            records_byte(*this, line, at_ns, byte);
            break;
        default:
            break;
    }
}

void VirtualModule::send_output(InProcessLine& line, const std::vector<uint8_t>& bytes) {
    uint64_t now = clock_ns();
    for (uint8_t byte : bytes)
        line.send_to_uart(byte, now);
}

VirtualModule& attach_virtual_module(int n, bool paced) {
    // A number outside 1 to 4 falls back to COM1.
    int index = (n >= 1 && n <= 4) ? n - 1 : 0;
    modules[index] = VirtualModule{};
    InProcessLine& line = module_lines[index];
    line = InProcessLine{};
    // Set after the line is reset, which would clear it.
    line.peer = &modules[index];
    line.paced = paced;
    attach_com_port(index + 1, &line);
    return modules[index];
}

InProcessLine& virtual_module_line(int n) {
    return module_lines[(n >= 1 && n <= 4) ? n - 1 : 0];
}

}  // namespace vpc
