#include "link/download.h"

#include <string>

#include "compiler/compile_error.h"
#include "compiler/eeprom_image.h"
#include "machine/vpc.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace {

const char HARDWARE_NOT_FOUND[] = "Hardware not found";
const char COMMUNICATION_FAILED[] = "Hardware communication failed";
const char EEPROM_FAILED[] = "Hardware EEPROM failed";

// Filled in with the version the module reported; the error window keeps pointing at it. The
// version's "X.X" follows "Found Hardware Version ".
constexpr int VERSION_AT = 23;
char version_refused[] = "Found Hardware Version X.X - only Version 1.x is supported";
char version_found[] =
    "\xE0"
    "Found Hardware Version X.X~";

// Two characters, '0' plus each nibble, with a full stop between them.
void write_version(char* x_x, uint8_t version) {
    x_x[0] = char('0' + (version >> 4));
    x_x[2] = char('0' + (version & 0x0F));
}

// 32 x 3, "Downloading..." and the title "Run" on the key line.
const char RUN_WINDOW[] =
    "\x00\x02"
    "\xE0"
    "Downloading...~"
    "\x1D\x02"
    "\xE3"
    "Run~"
    "~";

// The small squares of the empty bar are FEh, which a DisplayString takes for an attribute
// select, so they are written cell by cell like the filled part.
constexpr uint8_t EMPTY_BAR_CELL = 0xFE;
constexpr uint8_t FULL_BAR_CELL = 0xDB;

void draw_empty_bar() {
    move_to(0, 0);
    set_attribute(ATTR_DIALOG_TEXT);
    repeat_char(EMPTY_BAR_CELL, PROGRESS_CELLS);
}

const char IDENTIFY_WINDOW[] =
    "\x12\x02"
    "\xE3"
    "Identify~"
    "~";

void draw_progress(uint8_t cells) {
    move_to(0, 0);
    set_attribute(ATTR_DIALOG_KEY);
    repeat_char(FULL_BAR_CELL, cells);
}

// The first "Hardware not found" of a run may come with the machine's advice on mapping a port.
std::string port_advice;

const char* take_port_advice() {
    port_advice = vpc::take_serial_port_advice();
    return port_advice.empty() ? nullptr : port_advice.c_str();
}

[[noreturn]] void release_and_fail(const char* message) {
    release_module();
    raise_link_error(message);
}

// Sends one record and returns the module's status byte; a lost echo or status ends the
// download at once, without an end byte.
uint8_t send_record(const uint8_t* record) {
    for (uint16_t i = 0; i < DOWNLOAD_RECORD_SIZE; ++i) {
        if (!exchange_byte(record[i]).ok) raise_link_error(COMMUNICATION_FAILED);
    }
    LinkByte status = receive_byte();
    if (!status.ok) raise_link_error(COMMUNICATION_FAILED);
    return status.byte;
}

}  // namespace

uint8_t progress_cells(uint16_t k, uint16_t n) {
    if (n == 0) return PROGRESS_CELLS;
    return uint8_t((uint32_t(PROGRESS_CELLS) * k + n - 1) / n);
}

// A time-out or line error has already closed the link; a wrong answer closes it here, and
// the remaining bytes are not sent.
LinkByte handshake() {
    for (const HandshakeStep& step : HANDSHAKE_STEPS) {
        LinkByte echo = exchange_byte(step.sent);
        if (!echo.ok) return echo;
        LinkByte reply = receive_byte();
        if (!reply.ok) return reply;
        if (reply.byte != step.answer) return close_link(LINK_BAD_REPLY);
    }
    LinkByte echo = exchange_byte(HANDSHAKE_VERSION_REQUEST);
    if (!echo.ok) return echo;
    return receive_byte();
}

LinkByte connect_module() {
    return open_link(handshake);
}

LinkByte release_module() {
    exchange_byte(END_OF_LINK);
    return close_link(LINK_ENDED);
}

void download_image() {
    LinkByte version = connect_module();
    if (!version.ok) raise_link_error(HARDWARE_NOT_FOUND, take_port_advice());
    if ((version.byte >> 4) != 1) {
        write_version(&version_refused[VERSION_AT], version.byte);
        release_and_fail(version_refused);
    }
    draw_window(32, 3, RUN_WINDOW);
    draw_empty_bar();
    uint8_t resend_budget = RESEND_BUDGET;
    uint16_t n = eeprom_image.record_count;
    uint16_t k = 1;
    while (k <= n) {
        draw_progress(progress_cells(k, n));
        uint8_t status = send_record(&eeprom_image.download_list[(k - 1) * DOWNLOAD_RECORD_SIZE]);
        switch (status) {
            case REPLY_OK:
                ++k;
                break;
            case REPLY_RESEND:
                if (--resend_budget == 0) release_and_fail(COMMUNICATION_FAILED);
                break;
            case REPLY_EEPROM_FAILED:
                release_and_fail(EEPROM_FAILED);
            default:
                release_and_fail(COMMUNICATION_FAILED);
        }
    }
    draw_progress(PROGRESS_CELLS);
    if (!exchange_byte(END_OF_DOWNLOAD).ok) raise_link_error(COMMUNICATION_FAILED);
}

void identify_module() {
    draw_window(26, 3, IDENTIFY_WINDOW);
    move_to(0, 0);
    LinkByte version = connect_module();
    if (version.ok) {
        release_module();
        write_version(&version_found[1 + VERSION_AT], version.byte);  // after the colour byte
        print_text(version_found);
    } else {
        print_error("Hardware not found~");
        if (const char* advice = take_port_advice()) show_bottom_line(advice);
    }
    move_to(0, 2);
    hit_any_key();
}
