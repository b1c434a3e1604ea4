#include "term/serial_terminal.h"

#include "machine/com_ports.h"
#include "machine/vpc.h"

const char TERM_GREETING[] = "_BIOS_SERIALCOM [ESC] to exit ...\r\n";
const char TERM_COM1_ABSENT[] =
    "ft2term: COM1 is absent, so nothing arrives or is sent; map it with FT2_COM1=DEVICE, or "
    "FT2_COM1=module for the virtual module";

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint16_t STATUS_DATA_READY = 0x0100;  // bit 0 of the line status in the high byte
constexpr uint8_t SEVEN_BITS = 0x7F;
constexpr uint8_t BEL = 0x07;
constexpr uint8_t BS = 0x08;

// Whether what was shown ends its line (the greeting does), so that the shell's prompt after
// the exit need not be moved to a line of its own.
bool at_line_start = true;

void note_shown(uint8_t ch) {
    if (ch == LF) {
        at_line_start = true;
    } else if (ch != CR && ch != BEL && ch != BS) {
        at_line_start = false;
    }
}

// The exit, by ESC, by the end of the input, or by a signal.
void end_line() {
    if (at_line_start) return;
    at_line_start = true;
    vpc::console_put_char(CR);
    vpc::console_put_char(LF);
}

[[noreturn]] void end_terminal() {
    end_line();
    vpc::dos_exit(0);
}

// Shows one received character; 00h (after masking, also 80h) is not shown.
void receive_character() {
    if (!(vpc::bios_serial_status(TERM_PORT) & STATUS_DATA_READY)) return;
    const uint8_t ch = uint8_t(vpc::bios_serial_receive(TERM_PORT)) & SEVEN_BITS;
    if (ch == 0) return;
    vpc::console_put_char(ch);
    note_shown(ch);
}

// Sends one typed byte. An extended key comes as 00h and then its scan code, one per pass.
// The end of the input ends the program as ESC does, once every key before it is sent.
void send_key() {
    if (!vpc::console_key_waiting()) {
        if (vpc::console_input_ended()) end_terminal();
        return;
    }
    const uint8_t key = vpc::console_read_key();
    if (key == ESC) end_terminal();
    if (key == CR) {
        vpc::bios_serial_send(TERM_PORT, CR);
        vpc::bios_serial_send(TERM_PORT, LF);
        return;
    }
    vpc::bios_serial_send(TERM_PORT, key);
}

}  // namespace

void terminal_pass() {
    receive_character();
    send_key();
}

void run_terminal() {
    at_line_start = true;
    vpc::set_hangup_handler(end_line);
    vpc::bios_serial_init(TERM_PORT, TERM_LINE_SETTINGS);
    // A port that is not there would only ever stay silent: say so before anything else, unless
    // the set-up has said why already.
    if (vpc::peek16(vpc::BIOS_DATA_SEGMENT, vpc::BDA_COM_PORTS) == 0 && !vpc::com_port_refused(1))
        vpc::report_after_exit(TERM_COM1_ABSENT);
    vpc::console_print(TERM_GREETING);
    for (;;)
        terminal_pass();
}
