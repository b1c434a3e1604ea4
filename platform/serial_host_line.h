// An in-process serial line from a UART to a peer in the same process (the virtual module, or a
// scripted peer in tests). Each direction is a wire that carries one character at a time: with
// pacing on, a character takes its frame time at the UART's line settings and arrives when its
// stop bit ends; with pacing off it arrives at once. The cable loops RTS back to DSR.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/serial_host.h"

namespace vpc {

struct InProcessLine;

// The far end of the line. It is called at the time things reach it and answers through the
// line's send_to_uart.
struct LinePeer {
    virtual ~LinePeer() = default;
    // DTR, RTS (SerialModemOutput bits) and break as the UART now drives them.
    virtual void line_changed(InProcessLine& line, uint64_t at_ns, uint8_t outputs,
                              bool breaking) = 0;
    // A character from the UART has fully arrived.
    virtual void byte_arrived(InProcessLine& line, uint64_t at_ns, uint8_t byte) = 0;
};

struct LineCharacter {
    uint64_t at_ns;  // when it has fully arrived
    SerialByte value;
};

struct LineChange {
    uint64_t at_ns;
    bool is_byte;
    uint8_t byte;
    uint8_t outputs;
    bool breaking;
};

struct InProcessLine : SerialHost {
    LinePeer* peer = nullptr;
    bool paced = false;
    bool rts_to_dsr = true;  // the module's cable
    SerialLineSettings settings{12, 0x03};
    uint8_t outputs = 0;
    bool breaking = false;
    uint64_t to_peer_free_ns = 0;  // the wire towards the peer is busy until here
    uint64_t to_uart_free_ns = 0;
    std::deque<LineChange> to_peer;     // in time order
    std::deque<LineCharacter> to_uart;  // in time order

    void set_line(const SerialLineSettings& settings) override;
    void set_modem_control(uint8_t outputs) override;
    uint8_t modem_status() override;
    void send(uint8_t byte) override;
    bool receive(SerialByte& received) override;

    // The peer sends a character that starts no earlier than start_ns (after what is already
    // on the wire); returns when it will have arrived.
    uint64_t send_to_uart(uint8_t byte, uint64_t start_ns, uint8_t errors = 0);
    // Delivers to the peer everything that has reached it by now.
    void advance();
    uint64_t character_ns() const;
    // Empty wires, default settings; keeps peer, pacing and cable.
    void clear();
};

}  // namespace vpc
