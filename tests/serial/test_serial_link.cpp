// The serial driver on the headless machine: the interrupt hooks, port discovery and the forced
// ports, the loop-back test, the register sequence that opens a port, time-outs on the test
// clock, the receive ring and the line errors, the calibration of the I/O delay, and a module
// that talks on while the link is closed.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "link/download.h"
#include "machine/machine_core.h"
#include "tests/link/link_fixture.h"

using namespace link_test;
namespace headless = vpc::headless;

namespace {

// ---------------------------------------------------------------- opening a port

const std::string OPEN_PORT_SEQUENCE =
    "W3=80 W0=0C W1=00 W2=00 "     // divisor 12, FIFO off
    "W3=03 W1=00 W2=00 W4=00 "     // 8N1, no interrupts, modem lines off
    "R6 R2 R2 R2 R2 R2 R2 R2 R2 "  // clear what is pending
    "W4=01 W3=43 W4=00 W3=03 "     // attention: DTR pulse, break
    "R0 R5 "                       // discard what the break left
    "W1=01 W4=08";                 // received-data interrupt, OUT2

TEST(SerialLinkOpen, ForcedPortIsOpenedWithTheAttentionSequenceThenTheHandshake) {
    start_link();
    PortLog log;
    log_port(log, 2);
    attach_dead_line(2, false);
    set_forced_port(2);
    EXPECT_FALSE(open_link(handshake).ok);
    // The silent module lets the first identification byte time out, which closes the link.
    EXPECT_EQ(log.log, OPEN_PORT_SEQUENCE + " W0=46 W1=00 W4=00");
    EXPECT_EQ(serial_link.error_flags, LINK_TIMEOUT);
}

TEST(SerialLinkOpen, AttentionHoldsDtrOneMillisecondAndBreakFiftyWithDtrOff) {
    struct Change {
        uint64_t at_ns;
        bool dtr;
        bool breaking;
    };
    struct Recorder : vpc::LinePeer {
        std::vector<Change> changes;
        void line_changed(vpc::InProcessLine&, uint64_t at_ns, uint8_t outputs,
                          bool breaking) override {
            changes.push_back({at_ns, (outputs & vpc::SERIAL_DTR) != 0, breaking});
        }
        void byte_arrived(vpc::InProcessLine&, uint64_t, uint8_t) override {}
    } recorder;
    start_link();
    vpc::attach_virtual_module(1, false);
    vpc::virtual_module_line(1).peer = &recorder;
    set_forced_port(1);
    open_link(handshake);
    ASSERT_EQ(recorder.changes.size(), 4u);
    const std::vector<Change>& c = recorder.changes;
    EXPECT_TRUE(c[0].dtr && !c[0].breaking);  // DTR on
    EXPECT_TRUE(c[1].dtr && c[1].breaking);   // break on...
    EXPECT_TRUE(!c[2].dtr && c[2].breaking);  // ...and DTR off
    EXPECT_TRUE(!c[3].dtr && !c[3].breaking);
    EXPECT_NEAR(double(c[1].at_ns - c[0].at_ns) / 1e6, 1.0, 0.1);
    EXPECT_NEAR(double(c[3].at_ns - c[2].at_ns) / 1e6, 50.0, 0.2);
}

// ---------------------------------------------------------------- finding the port

enum class Far { Absent, NoLoop, SilentLoop, Module, Unmapped };

struct DiscoveryCase {
    const char* name;
    std::vector<int> forced;
    Far far[4];    // COM1..COM4
    int expected;  // the port whose handshake succeeds, 0 for "Hardware not found"
    std::vector<int> never_attended;
};

class Discovery : public testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, UsesThePortTheRulesChoose) {
    const DiscoveryCase& c = GetParam();
    start_link();
    vpc::VirtualModule* modules[4] = {};
    for (int n = 1; n <= 4; ++n) {
        switch (c.far[n - 1]) {
            case Far::Absent:
                break;
            case Far::NoLoop:
                attach_dead_line(n, false);
                break;
            case Far::SilentLoop:
                attach_dead_line(n, true);
                break;
            case Far::Module:
                modules[n - 1] = &vpc::attach_virtual_module(n, false);
                break;
            case Far::Unmapped:  // a table word with bit 15 set is no port
                modules[n - 1] = &vpc::attach_virtual_module(n, false);
                vpc::poke_bios_data16(uint16_t(2 * (n - 1)), 0x8000 | vpc::COM_PORT_BASES[n - 1]);
                break;
        }
    }
    for (int n : c.forced)
        set_forced_port(n);
    LinkByte result = open_link(handshake);
    if (c.expected == 0) {
        EXPECT_FALSE(result.ok);
        if (c.forced.empty()) {
            EXPECT_EQ(serial_link.error_flags, 0);
        }
        EXPECT_EQ(serial_link.link_open, 0);
    } else {
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.byte, vpc::MODULE_VERSION);
        EXPECT_EQ(serial_link.port_base, vpc::COM_PORT_BASES[c.expected - 1]);
        EXPECT_EQ(modules[c.expected - 1]->state, vpc::ModuleState::Records);
    }
    for (int n : c.never_attended) {
        ASSERT_NE(modules[n - 1], nullptr);
        EXPECT_EQ(modules[n - 1]->attentions, 0) << "COM" << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    SerialLink, Discovery,
    testing::Values(
        DiscoveryCase{"TwoModulesTheHigherPortFirst",
                      {},
                      {Far::Module, Far::Module, Far::Absent, Far::Absent},
                      2,
                      {1}},
        DiscoveryCase{"ForcedOneAndThreeUsesThreeWithoutLoopTest",
                      {1, 3},
                      {Far::Module, Far::Absent, Far::Module, Far::Absent},
                      3,
                      {1}},
        DiscoveryCase{"ForcedAbsentPortTriesNoOther",
                      {3},
                      {Far::Module, Far::Absent, Far::Absent, Far::Absent},
                      0,
                      {1}},
        DiscoveryCase{"ForcedSilentPortTriesNoOther",
                      {2},
                      {Far::Module, Far::SilentLoop, Far::Absent, Far::Absent},
                      0,
                      {1}},
        DiscoveryCase{"PortWithoutLoopIsSkipped",
                      {},
                      {Far::Module, Far::Absent, Far::Absent, Far::NoLoop},
                      1,
                      {}},
        DiscoveryCase{"SilentPortWithLoopIsPassedOver",
                      {},
                      {Far::Module, Far::SilentLoop, Far::Absent, Far::Absent},
                      1,
                      {}},
        DiscoveryCase{"TableWordWithBit15IsAbsent",
                      {},
                      {Far::Module, Far::Unmapped, Far::Absent, Far::Absent},
                      1,
                      {2}},
        DiscoveryCase{
            "NothingAnswers", {}, {Far::Absent, Far::SilentLoop, Far::NoLoop, Far::Absent}, 0, {}}),
    [](const testing::TestParamInfo<DiscoveryCase>& info) { return info.param.name; });

TEST(SerialLinkLoopback, PortWhereDsrDoesNotFollowRtsIsOnlyRead) {
    start_link();
    PortLog log;
    log_port(log, 3);
    attach_dead_line(3, false);
    vpc::out8(vpc::COM_PORT_BASES[2] + 4, 0x02);  // RTS on, as another program left it
    log.log.clear();
    EXPECT_FALSE(open_link(handshake).ok);
    EXPECT_EQ(log.log, "R4 R6");
    EXPECT_EQ(vpc::com_uarts[2].mcr, 0x02);
}

TEST(SerialLinkLoopback, RtsIsInvertedAndPutBackBeforeThePortIsOpened) {
    start_link();
    PortLog log;
    log_port(log, 3);
    attach_dead_line(3, true);
    vpc::out8(vpc::COM_PORT_BASES[2] + 4, 0x02);
    log.log.clear();
    open_link(handshake);
    EXPECT_EQ(log.log.rfind("R4 R6 R4 W4=00 R4 R6 R4 W4=02 " + OPEN_PORT_SEQUENCE, 0), 0u)
        << log.log;
}

// ---------------------------------------------------------------- time-outs and the ring

struct OpenLink : testing::Test {
    vpc::VirtualModule* module = nullptr;
    void SetUp() override {
        start_link();
        module = &vpc::attach_virtual_module(1, false);
        ASSERT_TRUE(open_link(handshake).ok);
    }
    // Boundaries until the ring holds n bytes or the link has closed.
    void receive_into_ring(int n) {
        for (int i = 0; i < 100000 && serial_link.error_flags == 0; ++i) {
            if ((serial_link.ring_head - serial_link.ring_tail + LINK_RING_SIZE) % LINK_RING_SIZE ==
                n)
                return;
            vpc::in8(0x80);
        }
    }
};

TEST_F(OpenLink, ReceiveTimesOutAfterTwentyMillisecondsAndClosesTheLink) {
    uint64_t start = headless::now_ns();
    EXPECT_FALSE(receive_byte().ok);
    double elapsed_ms = double(headless::now_ns() - start) / 1e6;
    EXPECT_GE(elapsed_ms, 19.9);
    EXPECT_LE(elapsed_ms, 20.5);
    EXPECT_EQ(serial_link.error_flags, LINK_TIMEOUT);
    expect_link_closed(1);
    EXPECT_EQ(poll_byte().status, PollStatus::Error);
}

// The timer's own port accesses, each with its I/O delay of about 5 us, come on top.
TEST_F(OpenLink, DelayMsWaitsTheGivenMilliseconds) {
    for (uint8_t n : {1, 7, 50}) {
        uint64_t start = headless::now_ns();
        delay_ms(n);
        EXPECT_NEAR(double(headless::now_ns() - start) / 1e6, n + 0.1, 0.1) << int(n);
    }
}

TEST_F(OpenLink, ExchangeReturnsTheEchoAndPollTakesBytesInOrder) {
    module->state = vpc::ModuleState::Running;  // echoes only
    LinkByte echo = exchange_byte(0x5A);
    ASSERT_TRUE(echo.ok);
    EXPECT_EQ(echo.byte, 0x5A);
    EXPECT_EQ(poll_byte().status, PollStatus::Empty);
    module->send_output(vpc::virtual_module_line(1), {'O', 'K'});
    receive_into_ring(2);
    PollResult first = poll_byte();
    PollResult second = poll_byte();
    EXPECT_EQ(first.status, PollStatus::Byte);
    EXPECT_EQ(first.byte, 'O');
    EXPECT_EQ(second.byte, 'K');
    EXPECT_EQ(poll_byte().status, PollStatus::Empty);
}

TEST_F(OpenLink, RingHolds4095UnreadBytes) {
    std::vector<uint8_t> bytes(4095);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    module->send_output(vpc::virtual_module_line(1), bytes);
    receive_into_ring(4095);
    EXPECT_EQ(serial_link.error_flags, 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
        PollResult polled = poll_byte();
        ASSERT_EQ(polled.status, PollStatus::Byte) << i;
        ASSERT_EQ(polled.byte, bytes[i]) << i;
    }
    EXPECT_EQ(poll_byte().status, PollStatus::Empty);
}

TEST_F(OpenLink, The4096thUnreadByteOverflowsTheRing) {
    module->send_output(vpc::virtual_module_line(1), std::vector<uint8_t>(4096, 'x'));
    receive_into_ring(-1);
    EXPECT_EQ(serial_link.error_flags, LINK_RING_OVERFLOW);
    expect_link_closed(1);
    EXPECT_EQ(poll_byte().status, PollStatus::Error);
}

TEST_F(OpenLink, LineErrorClosesTheLinkWithItsFlagAndQueuedBytesAreLost) {
    struct Case {
        uint8_t error;
        uint8_t flag;
    };
    for (Case c : {Case{vpc::SERIAL_OVERRUN, LINK_OVERRUN}, Case{vpc::SERIAL_PARITY, LINK_PARITY},
                   Case{vpc::SERIAL_FRAMING, LINK_FRAMING}, Case{vpc::SERIAL_BREAK, LINK_BREAK}}) {
        SetUp();
        vpc::InProcessLine& line = vpc::virtual_module_line(1);
        uint64_t now = vpc::clock_ns();
        line.send_to_uart('a', now);
        line.send_to_uart('b', now);
        line.send_to_uart('c', now, c.error);
        line.send_to_uart('d', now);
        receive_into_ring(-1);
        EXPECT_EQ(serial_link.error_flags, c.flag) << int(c.error);
        EXPECT_EQ(poll_byte().status, PollStatus::Error);
        expect_link_closed(1);
    }
}

TEST_F(OpenLink, CloseLinkAddsItsFlagsAndTurnsTheUartsInterruptOff) {
    EXPECT_FALSE(close_link(LINK_ENDED).ok);
    EXPECT_FALSE(close_link(LINK_BAD_REPLY).ok);
    EXPECT_EQ(serial_link.error_flags, LINK_ENDED | LINK_BAD_REPLY);
    expect_link_closed(1);
}

// ---------------------------------------------------------------- interrupt hooks

int previous_calls = 0;
void previous_irq3() {
    ++previous_calls;
    vpc::set_irq_line(3, false);
    vpc::out8(0x20, 0x20);
}

uint8_t in_service() {
    vpc::out8(0x20, 0x0B);
    return vpc::in8(0x20);
}

// ---------------------------------------------------------------- a module that went on talking

// A serial device (a real wire: bytes left unread are overrun) with a module behind it that
// echoes, answers the handshake, and after talk() talks on by itself at the line's speed until
// the attention's break resets it. It keeps its device when the link closes, so only the UART
// stands between what it said meanwhile and the next handshake.
struct ChattyWire : vpc::SerialHost {
    static constexpr uint64_t CHARACTER_NS = 1'041'667;
    std::deque<vpc::SerialByte> arrived;
    bool talking = false;
    uint64_t next_ns = 0;
    uint64_t quiet_from = UINT64_MAX;  // the break
    int said = 0;
    void talk() {
        talking = true;
        next_ns = vpc::clock_ns();
        quiet_from = UINT64_MAX;
    }
    void set_line(const vpc::SerialLineSettings& settings) override {
        if ((settings.line_control & 0x40) && quiet_from == UINT64_MAX)
            quiet_from = vpc::clock_ns();
    }
    void set_modem_control(uint8_t) override {}
    uint8_t modem_status() override { return 0; }
    void send(uint8_t byte) override {
        arrived.push_back({byte, 0});
        for (const HandshakeStep& step : HANDSHAKE_STEPS) {
            if (byte == step.sent) arrived.push_back({step.answer, 0});
        }
        if (byte == HANDSHAKE_VERSION_REQUEST) arrived.push_back({0x10, 0});
    }
    bool receive(vpc::SerialByte& received) override {
        const uint64_t until = std::min(vpc::clock_ns(), quiet_from);
        for (; talking && next_ns <= until; next_ns += CHARACTER_NS, ++said)
            arrived.push_back({'z', 0});
        if (arrived.empty()) return false;
        received = arrived.front();
        arrived.pop_front();
        return true;
    }
    bool overwrites_unread() const override { return true; }
};

TEST(SerialLinkChatter, WhatArrivedWhileTheLinkWasClosedNeverReachesTheHandshake) {
    start_link();
    ChattyWire wire;
    vpc::attach_com_port(1, &wire);
    set_forced_port(1);
    ASSERT_TRUE(open_link(handshake).ok);
    for (int command = 1; command <= 3; ++command) {
        // The DEBUG window is left while the program still sends, and the editor waits for
        // the next key: half a second of chatter into the closed link.
        wire.talk();
        close_link(0);
        for (int i = 0; i < 500; ++i) {
            headless::advance_ns(1'000'000);
            vpc::in8(0x80);
        }
        LinkByte version = open_link(handshake);
        ASSERT_TRUE(version.ok) << command;
        EXPECT_EQ(version.byte, 0x10);
    }
    EXPECT_GT(wire.said, 3 * 400);  // about one character a millisecond
}

TEST(SerialLinkHooks, InstallSavesVectorsAndMaskAndRemoveRestoresThem) {
    headless::reset();
    reset_serial_link();
    vpc::dos_set_vector(0x0B, previous_irq3);
    vpc::out8(0x21, 0xB8);
    install_irq_hooks();
    EXPECT_EQ(serial_link.saved_mask, 0xB8);
    EXPECT_EQ(vpc::in8(0x21), 0x00);
    EXPECT_EQ(serial_link.saved_vectors[1], previous_irq3);
    for (uint8_t v = 0x0A; v <= 0x0F; ++v)
        EXPECT_NE(vpc::read_vector(v), serial_link.saved_vectors[v - 0x0A]);
    remove_irq_hooks();
    EXPECT_EQ(vpc::in8(0x21), 0xB8);
    for (uint8_t v = 0x0A; v <= 0x0F; ++v)
        EXPECT_EQ(vpc::read_vector(v), serial_link.saved_vectors[v - 0x0A]);
    EXPECT_TRUE(vpc::interrupts_enabled());
}

struct HookCase {
    const char* name;
    uint8_t mask_at_start;
    bool in_service;  // delivered by the controller, or the vector called directly
    bool passed_on;
};

class ForeignInterrupt : public testing::TestWithParam<HookCase> {};

TEST_P(ForeignInterrupt, IsPassedOnOrDropped) {
    const HookCase& c = GetParam();
    headless::reset();
    reset_serial_link();
    previous_calls = 0;
    vpc::dos_set_vector(0x0B, previous_irq3);
    vpc::out8(0x21, c.mask_at_start);
    install_irq_hooks();
    if (c.in_service) {
        vpc::set_irq_line(3, true);
        vpc::in8(0x80);
        vpc::set_irq_line(3, false);
    } else {
        vpc::read_vector(0x0B)();
    }
    EXPECT_EQ(previous_calls > 0, c.passed_on);
    EXPECT_EQ(in_service(), 0);  // ended either way
}

INSTANTIATE_TEST_SUITE_P(
    SerialLink, ForeignInterrupt,
    testing::Values(HookCase{"MaskedAtStartIsDropped", 0x08, true, false},
                    HookCase{"UnmaskedAtStartReachesItsOwner", 0x00, true, true},
                    HookCase{"NotInServiceIsPassedOnEvenIfMasked", 0x08, false, true}),
    [](const testing::TestParamInfo<HookCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- calibration

// Timer channel 2 that gives scripted counter readings, one per latch.
struct ScriptedTimer : vpc::PortDevice {
    std::vector<uint16_t> readings;
    size_t next = 0;
    uint16_t latched = 0;
    bool high = false;
    uint8_t read(uint16_t offset) override {
        if (offset != 2) return 0;
        uint8_t value = high ? uint8_t(latched >> 8) : uint8_t(latched);
        high = !high;
        return value;
    }
    void write(uint16_t offset, uint8_t value) override {
        if (offset == 3 && value == 0x80) {
            latched = next < readings.size() ? readings[next++] : 0;
            high = false;
        }
    }
};

TEST(SerialLinkCalibration, DelayCountIs83522OverTheMeasuredUnitsPlusOneCappedAt65535) {
    struct Case {
        uint16_t s, e;
        uint16_t count;
    };
    for (Case c : {Case{1000, 1000, 65535}, Case{1000, 999, 65535}, Case{1000, 998, 41762},
                   Case{100, 65535, 827}, Case{65535, 0, 2}, Case{5000, 4000, 84}}) {
        headless::reset();
        reset_serial_link();
        vpc::detach_port_devices();
        ScriptedTimer timer;
        timer.readings = {c.s, c.e};
        vpc::attach_port_device(0x40, 0x22, &timer);  // 40h..43h and 61h
        set_forced_port(1);                           // absent: open_link stops after calibrating
        EXPECT_FALSE(open_link(handshake).ok);
        EXPECT_EQ(serial_link.delay_count, c.count) << c.s << " " << c.e;
        EXPECT_EQ(timer.next, 2u);
    }
}

// The machine may sleep through the driver's waits, but not through the calibration's
// measurement, which would make every I/O delay too short.
TEST(SerialLinkCalibration, OnlyTheWaitsLetTheMachineSleep) {
    start_link();
    set_forced_port(1);  // absent: open_link stops after calibrating
    const uint64_t& waits = vpc::core::machine.timer_waits;
    uint64_t before = waits;
    EXPECT_FALSE(open_link(handshake).ok);
    EXPECT_EQ(waits, before);
    delay_ms(2);
    EXPECT_GT(waits, before);
}

}  // namespace
