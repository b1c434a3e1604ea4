/*
 * Plays the far end of a serial port for up to four ports, each pairing one module with one
 * in-process line at the same index. The line drives it: a break that ends after DTR was on
 * restarts the handshake, arriving bytes advance the state from handshake to records to running,
 * and a timed step runs the processor and says when to call again. Replies and program output
 * return through the same line. An EEPROM image and a copy of what was last stored decide when the
 * backing file is rewritten. Attaching must come before power-up, because it replaces the whole
 * module.
 */
#include "module/virtual_module.h"

#include <cerrno>
#include <cstring>

#include "host/printable.h"
#include "host/safe_file.h"
#include "machine/com_ports.h"
#include "machine/uart_8250.h"
#include "machine/vpc.h"

namespace vpc {

namespace {

VirtualModule modules[4];
InProcessLine module_lines[4];

// The reset of a real module: the program stops, and none of what it sent before reaches the
// PC after the attention (the UART could have held one byte of it, which the PC discards).
void attention(VirtualModule& module, InProcessLine& line, uint64_t at_ns) {
    // `download_unfinished` is left as it is, so an EEPROM holding part of a download stays out of
    // the file until a later download ends.
    reset_module(module.cpu);
    line.drop_to_uart(at_ns);
    module.state = ModuleState::Handshake;
    // Step and record counts restart together, so fault record numbers count from this attention.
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
    // Steps 0 to 2 expect the identification bytes in order; for 46h the PC gets the echo 46h,
    // then B9h. A wrong byte leads to Idle, which only a new attention leaves.
    int step = module.handshake_step;
    if (step < 3) {
        if (byte != MODULE_ID_BYTES[step]) {
            module.state = ModuleState::Idle;
            return;
        }
        uint8_t answer = module_answer(byte);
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

bool check_byte_fits(const uint8_t* record) {
    // The 18 bytes must add up to 0 modulo 256: block byte 80h, sixteen data bytes 00h and check
    // byte 80h give 100h, which fits.
    uint8_t sum = 0;
    for (int i = 0; i < MODULE_RECORD_SIZE; ++i)
        sum = uint8_t(sum + record[i]);
    return sum == 0;
}

void record_complete(VirtualModule& module, InProcessLine& line, uint64_t at_ns) {
    // Counts refused records too, so a record sent again gets the next number.
    int number = module.records_received++;
    module.record_length = 0;
    const ModuleFaults& faults = module.faults;
    if (faults.line_error_at == number) {
        reply(line, at_ns, MODULE_REPLY_OK, SERIAL_FRAMING);
        return;
    }
    // Pending resend requests are used up before the numbered faults below are looked at, so a
    // record refused here never reaches them.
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
    // Bit 7 only marks a block byte. Code 83h is block 3, EEPROM bytes 48 to 63.
    int block = module.record[0] & 0x7F;
    std::memcpy(&module.cpu.eeprom[16 * block], &module.record[1], 16);
    module.download_unfinished = true;
    reply(line, at_ns, MODULE_REPLY_OK);
}

void report_store_failure(VirtualModule& module, const std::string& error) {
    if (module.store_failed) return;
    module.store_failed = true;
    std::string text = "virtual module: EEPROM not saved: " + printable(error);
    report_after_exit(text.c_str());
}

// The file follows the EEPROM: at once when asked (a download), otherwise at most once per
// MODULE_EEPROM_STORE_INTERVAL_NS while WRITE keeps changing it. The records of a download that
// never got its end byte are not kept: the file holds the last program that was complete.
void store_eeprom_if_changed(VirtualModule& module, uint64_t at_ns, bool now) {
    if (module.eeprom_path.empty() || module.download_unfinished) return;
    if (std::memcmp(module.stored_eeprom, module.cpu.eeprom, MODULE_EEPROM_SIZE) == 0) return;
    if (!now && at_ns - module.stored_at_ns < MODULE_EEPROM_STORE_INTERVAL_NS) return;
    std::string error;
    // Set before the attempt, so a store that fails also waits a full interval before the next
    // unforced one.
    module.stored_at_ns = at_ns;
    if (!store_eeprom_file(module.eeprom_path, module.cpu.eeprom, error)) {
        report_store_failure(module, error);
        return;
    }
    // Updated only after success: after a failure the two images still differ, and later calls try
    // again.
    std::memcpy(module.stored_eeprom, module.cpu.eeprom, MODULE_EEPROM_SIZE);
}

void records_byte(VirtualModule& module, InProcessLine& line, uint64_t at_ns, uint8_t byte) {
    // End bytes count only between records; inside one, 00h and 40h are plain data.
    if (module.record_length == 0) {
        if (byte == MODULE_END_OF_DOWNLOAD) {
            module.state = ModuleState::Running;
            ++module.programs_started;
            // Must be cleared before the store, which otherwise returns without writing. Storing
            // before the start puts the downloaded program in the file before its own WRITEs can
            // change it.
            module.download_unfinished = false;
            store_eeprom_if_changed(module, at_ns, true);
            start_program(module.cpu, module.module_us(at_ns));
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

// With `stall_at_record` 2 and `stall_after_bytes` 5, five bytes of the third record are echoed
// and the sixth gets nothing.
bool stalls_now(const VirtualModule& module) {
    return module.state == ModuleState::Records &&
           module.faults.stall_at_record == module.records_received &&
           module.record_length >= module.faults.stall_after_bytes;
}

}  // namespace

void VirtualModule::line_changed(InProcessLine& line, uint64_t at_ns, uint8_t outputs,
                                 bool now_breaking) {
    // Remembered until the next attention, so DTR may drop again before the break ends.
    if (outputs & SERIAL_DTR) dtr_raised = true;
    bool break_ended = breaking && !now_breaking;
    breaking = now_breaking;
    if (break_ended && dtr_raised) attention(*this, line, at_ns);
}

void VirtualModule::byte_arrived(InProcessLine& line, uint64_t at_ns, uint8_t byte) {
    if (breaking) return;  // what a break leaves on the wire is not a character
    received.push_back(byte);
    if (faults.silent || state == ModuleState::Stalled) return;
    if (stalls_now(*this)) {
        state = ModuleState::Stalled;
        return;
    }
    reply(line, at_ns, byte);  // the echo
    // A running program hears the PC, whether it started after a download or at power-up.
    if (cpu.state == RunState::Running) receive_from_pc(cpu, byte, module_us(at_ns));
    // Comes after the SERIN hand-over, so the 00h that starts a program is not passed to it as
    // input.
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

uint64_t VirtualModule::run_until(InProcessLine&, uint64_t at_ns) {
    if (cpu.state != RunState::Running) return LINE_NEVER;
    uint64_t next_us = run_module(cpu, *this, module_us(at_ns), MODULE_STATEMENTS_PER_STEP);
    // A program that stopped in this step is stored at once, since no later step will run for it.
    store_eeprom_if_changed(*this, at_ns, cpu.state != RunState::Running);
    if (next_us == MODULE_NEVER) return LINE_NEVER;
    // If the next step is due in 500 us, the wake-up is still 2 ms after this one.
    return std::max(origin_ns + next_us * 1000, at_ns + MODULE_WAKE_SLICE_NS);
}

void VirtualModule::shutdown() {
    store_eeprom_if_changed(*this, clock_ns(), true);
}

void VirtualModule::byte_sent(int pin, uint8_t byte, uint64_t at_us) {
    if (pin != MODULE_PC_PIN || line == nullptr) return;
    // The module's bits of 104 us are a little short of 9600 baud's 104.17: its bytes may
    // start that much early, or a long stream of output would fall behind its program.
    line->send_to_uart(byte, origin_ns + at_us * 1000, 0, line->character_ns() / 32);
}

void VirtualModule::send_output(InProcessLine& line, const std::vector<uint8_t>& bytes) {
    uint64_t now = clock_ns();
    for (uint8_t byte : bytes)
        line.send_to_uart(byte, now);
}

uint64_t VirtualModule::module_us(uint64_t at_ns) const {
    // Times before the origin give 0 instead of wrapping round; parts of a microsecond are
    // dropped.
    return at_ns > origin_ns ? (at_ns - origin_ns) / 1000 : 0;
}

VirtualModule& attach_virtual_module(int n, bool paced) {
    int index = (n >= 1 && n <= 4) ? n - 1 : 0;
    VirtualModule& module = modules[index];
    // Assigned in place, so the addresses stay the same; the links between module and line must be
    // set after both resets.
    module = VirtualModule{};
    InProcessLine& line = module_lines[index];
    line = InProcessLine{};
    line.peer = &module;
    line.paced = paced;
    module.line = &line;
    module.origin_ns = clock_ns();
    attach_com_port(index + 1, &line);
    return module;
}

InProcessLine& virtual_module_line(int n) {
    return module_lines[(n >= 1 && n <= 4) ? n - 1 : 0];
}

void power_up_module(VirtualModule& module, const uint8_t* eeprom) {
    std::memcpy(module.cpu.eeprom, eeprom, MODULE_EEPROM_SIZE);
    // The given image counts as already stored, so no file is written until the EEPROM differs
    // from it.
    std::memcpy(module.stored_eeprom, eeprom, MODULE_EEPROM_SIZE);
    module.stored_at_ns = clock_ns();
    power_up(module.cpu, module.module_us(module.stored_at_ns));
}

bool load_eeprom_file(const std::string& path, uint8_t* eeprom, std::string& error) {
    std::memset(eeprom, 0, MODULE_EEPROM_SIZE);
    switch (read_fixed_size_file(path, eeprom, MODULE_EEPROM_SIZE, error)) {
        case FileRead::Read:
            return true;
        case FileRead::Missing: {
            // A new module, nothing stored yet; but its first download must have a folder to go
            // to.
            size_t slash = path.rfind('/');
            // "a/b.bin" gives "a/", and a bare "b.bin" gives the current directory.
            std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
            if (directory_exists(folder)) return true;
            error = "the folder " + folder + " does not exist";
            return false;
        }
        case FileRead::Failed:
            break;
    }
    // Clears whatever a failed read may have left in the buffer.
    std::memset(eeprom, 0, MODULE_EEPROM_SIZE);
    return false;
}

bool store_eeprom_file(const std::string& path, const uint8_t* eeprom, std::string& error) {
    int failure = write_whole_file(path.c_str(), eeprom, MODULE_EEPROM_SIZE);
    if (failure == 0) return true;
    error = std::string(std::strerror(failure)) + " (" + path + ")";
    return false;
}

std::string attach_module_setting(int n, const std::string& value) {
    std::string path;
    if (value != "module") {
        const std::string option = "module,eeprom=";
        if (value.rfind(option, 0) != 0 || value.size() == option.size())
            return "the module takes only eeprom=PATH";
        path = value.substr(option.size());
    }
    uint8_t eeprom[MODULE_EEPROM_SIZE];
    std::string error;
    // Loaded before attaching, so a bad file returns with the module and port untouched.
    if (!path.empty() && !load_eeprom_file(path, eeprom, error)) return "EEPROM file: " + error;
    VirtualModule& module = attach_virtual_module(n, true);
    if (path.empty()) return "";
    module.eeprom_path = path;
    power_up_module(module, eeprom);
    return "";
}

bool store_module_eeprom(int n) {
    VirtualModule& module = modules[(n >= 1 && n <= 4) ? n - 1 : 0];
    store_eeprom_if_changed(module, clock_ns(), true);
    // An unfinished download also gives true, although its records were not written.
    return module.eeprom_path.empty() || module.download_unfinished ||
           std::memcmp(module.stored_eeprom, module.cpu.eeprom, MODULE_EEPROM_SIZE) == 0;
}

}  // namespace vpc
