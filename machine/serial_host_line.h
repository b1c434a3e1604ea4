// An in-process serial line from a UART to a peer in the same process (the virtual module, or a
// scripted peer in tests). Each direction is a wire that carries one character at a time: with
// pacing on, a character takes its frame time at the UART's line settings and arrives when its
// stop bit ends; with pacing off it arrives at once. The cable loops RTS back to DSR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "host/serial_host.h"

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
    // The peer's own activity up to at_ns (before what reaches it at at_ns); returns when it next
    // wants to be woken for it, LINE_NEVER when it only waits for the line.
    virtual uint64_t run_until(InProcessLine& line, uint64_t at_ns);
    // The machine ends (exit).
    virtual void shutdown() {}
};

constexpr uint64_t LINE_NEVER = UINT64_MAX;
// Characters that reached the UART's side and wait there untaken; more than this and the oldest
// are lost, the next one taken carrying an overrun, as the chip's single receive buffer would
// have lost them already. Keeps a line that nobody reads from growing without end.
constexpr size_t LINE_ARRIVED_MAX = 65536;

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
    void pump() override;
    void shutdown() override;

    // The peer sends a character that starts no earlier than start_ns (after what is already
    // on the wire, or up to early_ns before that ends: a sender whose bit clock runs a little
    // fast for the UART); returns when it will have arrived.
    uint64_t send_to_uart(uint8_t byte, uint64_t start_ns, uint8_t errors = 0,
                          uint64_t early_ns = 0);
    // Runs the peer up to now, delivering to it everything that has reached it by then.
    void advance();
    // Every character towards the UART that it has not taken is dropped, and the wire is free
    // from at_ns: the peer was reset, and what it had sent before would have been overwritten
    // in the chip's single receive buffer anyway.
    void drop_to_uart(uint64_t at_ns);
    uint64_t character_ns() const;
    // Empty wires, default settings; keeps peer, pacing and cable.
    void clear();
};

}  // namespace vpc
