#include "machine/serial_host_line.h"

#include <algorithm>

#include "machine/devices.h"

namespace vpc {

uint64_t LinePeer::run_until(InProcessLine&, uint64_t) {
    return LINE_NEVER;
}

namespace {

// When the machine must next run the line for what is on its way to the peer. Nothing the peer
// does about a change can reach the UART before a character time has passed (its answers go on
// the wire after it), so the change needs no wake-up of its own until then: the next boundary
// hands it over with its own time, before anything else happens on the line.
void announce_to_peer(InProcessLine& line) {
    if (!line.to_peer.empty()) schedule_event(line.to_peer.front().at_ns + line.character_ns());
}

// Keeps the queue in time order; changes made at the same moment keep the order they were made.
void queue_change(InProcessLine& line, const LineChange& change) {
    auto later = std::upper_bound(line.to_peer.begin(), line.to_peer.end(), change.at_ns,
                                  [](uint64_t at, const LineChange& c) { return at < c.at_ns; });
    // Only the first change needs a wake-up; advance announces the next one as it delivers.
    const bool first = later == line.to_peer.begin();
    line.to_peer.insert(later, change);
    if (first) announce_to_peer(line);
}

void queue_modem_change(InProcessLine& line) {
    queue_change(line, {clock_ns(), false, 0, line.outputs, line.breaking});
}

}  // namespace

uint64_t InProcessLine::character_ns() const {
    return paced ? frame_ns(settings) : 0;
}

void InProcessLine::set_line(const SerialLineSettings& new_settings) {
    advance();
    bool was_breaking = breaking;
    settings = new_settings;
    breaking = (settings.line_control & 0x40) != 0;
    if (breaking != was_breaking) queue_modem_change(*this);
}

void InProcessLine::set_modem_control(uint8_t new_outputs) {
    advance();
    new_outputs &= SERIAL_DTR | SERIAL_RTS;
    if (new_outputs == outputs) return;
    outputs = new_outputs;
    queue_modem_change(*this);
}

uint8_t InProcessLine::modem_status() {
    advance();
    return (rts_to_dsr && (outputs & SERIAL_RTS)) ? SERIAL_DSR : 0;
}

void InProcessLine::send(uint8_t byte) {
    advance();
    uint64_t start = std::max(clock_ns(), to_peer_free_ns);
    to_peer_free_ns = start + character_ns();
    queue_change(*this, {to_peer_free_ns, true, byte, 0, false});
}

bool InProcessLine::receive(SerialByte& received) {
    advance();
    if (to_uart.empty()) return false;
    if (to_uart.front().at_ns > clock_ns()) {
        schedule_event(to_uart.front().at_ns);
        return false;
    }
    received = to_uart.front().value;
    to_uart.pop_front();
    if (!to_uart.empty()) schedule_event(to_uart.front().at_ns);
    return true;
}

void InProcessLine::pump() {
    advance();
}

void InProcessLine::shutdown() {
    advance();
    if (peer != nullptr) peer->shutdown();
}

uint64_t InProcessLine::send_to_uart(uint8_t byte, uint64_t start_ns, uint8_t errors,
                                     uint64_t early_ns) {
    early_ns = std::min(early_ns, character_ns() / 2);  // characters still arrive in turn
    uint64_t start =
        std::max(start_ns, to_uart_free_ns > early_ns ? to_uart_free_ns - early_ns : 0);
    to_uart_free_ns = start + character_ns();
    // Only the first character needs a wake-up; receive announces the next one as it takes it.
    if (to_uart.empty()) schedule_event(to_uart_free_ns);
    to_uart.push_back({to_uart_free_ns, {byte, errors}});
    return to_uart_free_ns;
}

void InProcessLine::drop_to_uart(uint64_t at_ns) {
    to_uart.clear();
    to_uart_free_ns = std::min(to_uart_free_ns, at_ns);
}

void InProcessLine::advance() {
    uint64_t now = clock_ns();
    while (!to_peer.empty() && to_peer.front().at_ns <= now) {
        LineChange change = to_peer.front();
        to_peer.pop_front();
        if (peer == nullptr) continue;
        peer->run_until(*this, change.at_ns);
        if (change.is_byte) {
            peer->byte_arrived(*this, change.at_ns, change.byte);
        } else {
            peer->line_changed(*this, change.at_ns, change.outputs, change.breaking);
        }
    }
    announce_to_peer(*this);
    if (peer != nullptr) {
        uint64_t wake = peer->run_until(*this, now);
        if (wake != LINE_NEVER) schedule_event(wake);
    }
    // Untaken characters beyond what anything could still read are lost, as on the chip.
    if (to_uart.size() > LINE_ARRIVED_MAX && to_uart[LINE_ARRIVED_MAX].at_ns <= now) {
        while (to_uart.size() > LINE_ARRIVED_MAX && to_uart[LINE_ARRIVED_MAX].at_ns <= now)
            to_uart.pop_front();
        to_uart.front().value.errors |= SERIAL_OVERRUN;
    }
}

void InProcessLine::clear() {
    settings = {12, 0x03};
    outputs = 0;
    breaking = false;
    to_peer_free_ns = 0;
    to_uart_free_ns = 0;
    to_peer.clear();
    to_uart.clear();
}

}  // namespace vpc
