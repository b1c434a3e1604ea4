#include "term/serial_terminal.h"

#include "platform/vpc.h"

const char TERM_GREETING[] = "_BIOS_SERIALCOM [ESC] to exit ...\r\n";

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint16_t STATUS_DATA_READY = 0x0100;  // bit 0 of the line status in the high byte
constexpr uint8_t SEVEN_BITS = 0x7F;

// Shows one received character; 00h (after masking, also 80h) is not shown.
void receive_character() {
    if (!(vpc::bios_serial_status(TERM_PORT) & STATUS_DATA_READY)) return;
    const uint8_t ch = uint8_t(vpc::bios_serial_receive(TERM_PORT)) & SEVEN_BITS;
    if (ch != 0) vpc::console_put_char(ch);
}

// Sends one typed byte. An extended key comes as 00h and then its scan code, one per pass.
void send_key() {
    if (!vpc::console_key_waiting()) return;
    const uint8_t key = vpc::console_read_key();
    if (key == ESC) vpc::dos_exit(0);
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
    vpc::bios_serial_init(TERM_PORT, TERM_LINE_SETTINGS);
    vpc::console_print(TERM_GREETING);
    for (;;)
        terminal_pass();
}
