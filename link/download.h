// The module protocol on the serial link: the handshake with the hardware version, the download
// of the records with its progress bar (Alt-R), and the identify command (Alt-I).
#pragma once

#include <cstdint>

#include "serial/serial_link.h"

// The handshake's identification bytes and the answer the module gives to each. The rule the
// module follows: every answer is the bitwise complement of the byte sent.
struct HandshakeStep {
    uint8_t sent;
    uint8_t answer;
};
constexpr HandshakeStep HANDSHAKE_STEPS[3] = {
    {0x46, 0xB9},  // 'F'
    {0x54, 0xAB},  // 'T'
    {0x32, 0xCD},  // '2'
};
// Sent after the identification bytes; the module answers with its hardware version.
constexpr uint8_t HANDSHAKE_VERSION_REQUEST = 0x00;

enum ModuleReplyCode : uint8_t {
    REPLY_OK = 0x00,
    REPLY_RESEND = 0x01,
    REPLY_EEPROM_FAILED = 0x02,
};

constexpr uint8_t END_OF_LINK = 0x40;
constexpr uint8_t RESEND_BUDGET = 10;

// The progress bar of the Run window: cells filled for record k of n.
constexpr uint8_t PROGRESS_CELLS = 32;
uint8_t progress_cells(uint16_t k, uint16_t n);

LinkByte handshake();
LinkByte connect_module();
LinkByte release_module();  // always returns failure
// Alt-R after a successful compile: returns with the link open, or raises a link error.
void download_image();
// Alt-I.
void identify_module();
