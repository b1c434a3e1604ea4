// The PC side of the cable to the module: port discovery, the 8250 set-up, bytes received under
// interrupt into a ring, millisecond time-outs on interval-timer channel 2. Start-up installs the
// interrupt hooks; the download, identify and DEBUG commands use the link operations.
#pragma once

#include <cstdint>

#include "machine/vpc.h"

// Why the link stopped; bits 02h to 10h are the UART's line status bits 1 to 4 as they are.
enum LinkError : uint8_t {
    LINK_RING_OVERFLOW = 0x01,
    LINK_OVERRUN = 0x02,
    LINK_PARITY = 0x04,
    LINK_FRAMING = 0x08,
    LINK_BREAK = 0x10,
    LINK_ENDED = 0x20,
    LINK_BAD_REPLY = 0x40,
    LINK_TIMEOUT = 0x80,
};

constexpr uint16_t LINK_RING_SIZE = 4096;
constexpr int LINK_IRQ_LINES = 6;  // IRQ2 to IRQ7, vectors 0Ah to 0Fh
constexpr uint8_t LINK_FIRST_VECTOR = 0x0A;

struct SerialLink {
    uint16_t port_base;
    uint8_t link_open;
    uint8_t error_flags;
    uint8_t receive_ring[LINK_RING_SIZE];
    uint16_t ring_head;  // written only by the interrupt handler and open_port
    uint16_t ring_tail;  // written only by the reader and open_port
    uint8_t timeout_ticks;
    uint16_t timeout_reference;
    uint16_t delay_count;
    vpc::InterruptVector saved_vectors[LINK_IRQ_LINES];  // vectors 0Ah..0Fh as found
    uint8_t saved_mask;
    bool forced_port[4];  // options /4, /3, /2, /1 in that order
};

extern SerialLink serial_link;

// Program start: link closed, no flags, delay count 10, nothing forced (also the test reset).
void reset_serial_link();

// Command-line option /n (n = 1..4) forces port COMn.
void set_forced_port(int n);

// ---------------------------------------------------------------- start-up and exit

void install_irq_hooks();
void remove_irq_hooks();

// ---------------------------------------------------------------- the link

struct LinkByte {
    bool ok;
    uint8_t byte;
};

enum class PollStatus : uint8_t { Byte, Empty, Error };
struct PollResult {
    PollStatus status;
    uint8_t byte;
};

// Runs on a freshly opened port; returns the module's version byte or failure, leaving the link
// closed when it fails.
using LinkHandshake = LinkByte (*)();

LinkByte open_link(LinkHandshake handshake);
LinkByte exchange_byte(uint8_t b);
LinkByte receive_byte();
// Sends b without waiting for its echo (which arrives in the ring like any byte), once the
// transmitter has room; false when it stays full for LINK_SEND_TIMEOUT_MS.
constexpr uint8_t LINK_SEND_TIMEOUT_MS = 20;
bool send_byte(uint8_t b);
PollResult poll_byte();
LinkByte close_link(uint8_t flags);  // always returns failure
void delay_ms(uint8_t n);

// Interval-timer channel 2, on which the time-outs count: started afresh (gate on, speaker off,
// mode 3 from 65536), then read. The count runs down by LINK_TIMER_UNITS_PER_MS a millisecond
// and goes round every 27 ms, so a clock made of it must be read at least that often.
constexpr uint16_t LINK_TIMER_UNITS_PER_MS = 2386;
void start_link_timer();
uint16_t read_link_timer();
