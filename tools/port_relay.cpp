#include "tools/port_relay.h"

#include <deque>

#include "host/run_host.h"
#include "serial/serial_link.h"
#include "tools/run_streams.h"

namespace {

constexpr const char LINK_COMMUNICATION_FAILED[] = "Hardware communication failed";
// The cable echoes what the PC sends, but behind whatever the module is sending at that moment;
// an echo not seen within this time is taken as lost. Bytes equal to a pending echo are taken as
// that echo: the program's own byte of the same value then shows in its place.
constexpr uint64_t ECHO_WAIT_US = 1'000'000;
// How long the relay sleeps when nothing has come: the longest delay it adds to the output.
constexpr uint64_t RELAY_WAIT_US = 2'000;

struct SentByte {
    uint8_t byte;
    uint64_t at_us;
};

}  // namespace

RunResult relay_serial_link(const RunSetup& setup) {
    DebugOutput output{setup.raw, false, {}};
    PcInput input{setup.raw, false};
    std::deque<SentByte> echoes;
    const uint64_t start = vpc::wall_clock_us();
    auto flush = [&] {
        if (!output.text.empty() && setup.write_output) setup.write_output(output.text);
        output.text.clear();
    };
    auto end = [&](RunEnd how, uint64_t at_us, const char* error) {
        flush();
        close_link(0);
        return RunResult{how, at_us, error, 0, 0};
    };
    for (;;) {
        uint64_t now = vpc::wall_clock_us() - start;
        if (vpc::run_signal_seen()) return end(RunEnd::Signal, now, nullptr);
        if (vpc::run_output_failed()) return end(RunEnd::OutputLost, now, nullptr);
        if (now >= setup.limit_us) return end(RunEnd::TimeUp, setup.limit_us, nullptr);
        while (!echoes.empty() && now - echoes.front().at_us > ECHO_WAIT_US)
            echoes.pop_front();
        PollResult got = poll_byte();
        if (got.status == PollStatus::Error)
            return end(RunEnd::LinkFailed, now, LINK_COMMUNICATION_FAILED);
        if (got.status == PollStatus::Byte) {
            if (!echoes.empty() && echoes.front().byte == got.byte) {
                echoes.pop_front();
            } else {
                debug_output_byte(output, got.byte);
                if (output.text.size() >= 4096) flush();
            }
            continue;
        }
        // Nothing waiting: sleep on standard input for a moment. What the module sends
        // meanwhile waits in the line (or the device) and is taken at the next poll.
        flush();
        uint8_t buffer[64];
        vpc::InputRead read{vpc::InputStatus::Nothing, 0};
        if (setup.feed_input) {
            read = vpc::read_standard_input(buffer, sizeof buffer, RELAY_WAIT_US);
        } else {
            vpc::wait_wall_clock(RELAY_WAIT_US);
        }
        for (int i = 0; i < read.count; ++i) {
            uint8_t byte = buffer[i];
            if (!pc_input_byte(input, byte)) continue;
            if (!send_byte(byte)) return end(RunEnd::LinkFailed, now, LINK_COMMUNICATION_FAILED);
            echoes.push_back({byte, vpc::wall_clock_us() - start});
        }
    }
}
