// The 8250 of a COM port on the headless machine, with an in-process line to a recording peer:
// divisor latch and line control, break, modem control and the interrupt gate, line status,
// interrupt identification, one received byte held at a time, transmit pacing; behind a real
// wire, bytes left unread overrun and a closed link gives its device back.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "machine/headless.h"
#include "machine/pic_8259.h"
#include "machine/serial_host_line.h"
#include "machine/uart_8250.h"
#include "machine/vpc.h"

namespace headless = vpc::headless;

namespace {

constexpr uint16_t COM1 = 0x3F8;

struct Recorder : vpc::LinePeer {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> times;
    std::vector<uint8_t> outputs;
    std::vector<bool> breaks;
    void line_changed(vpc::InProcessLine&, uint64_t, uint8_t o, bool b) override {
        outputs.push_back(o);
        breaks.push_back(b);
    }
    void byte_arrived(vpc::InProcessLine&, uint64_t at_ns, uint8_t byte) override {
        bytes.push_back(byte);
        times.push_back(at_ns);
    }
};

struct Uart : testing::Test {
    vpc::InProcessLine line;
    Recorder peer;
    void SetUp() override {
        headless::reset();
        line.peer = &peer;
        vpc::attach_com_port(1, &line);
    }
    uint8_t in(int reg) { return vpc::in8(uint16_t(COM1 + reg)); }
    void out(int reg, uint8_t value) { vpc::out8(uint16_t(COM1 + reg), value); }
    void arrive(uint8_t byte, uint8_t errors = 0) {
        line.send_to_uart(byte, vpc::clock_ns(), errors);
        vpc::in8(0x80);  // a boundary: the UART takes what has arrived
    }
    bool irq4_raised() const { return (vpc::pic_8259.lines & 0x10) != 0; }
};

TEST_F(Uart, DivisorLatchAndLineControlReachTheHost) {
    out(3, 0x80);
    out(0, 0x0C);
    out(1, 0x00);
    out(3, 0x03);
    EXPECT_EQ(line.settings.divisor, 12);
    EXPECT_EQ(line.settings.line_control, 0x03);
    out(3, 0x80);
    EXPECT_EQ(in(0), 0x0C);
    EXPECT_EQ(in(1), 0x00);
    out(3, 0x1B);
    EXPECT_EQ(in(3), 0x1B);
    EXPECT_EQ(line.settings.line_control, 0x1B);
}

TEST_F(Uart, BreakAndModemControlReachTheFarEnd) {
    in(5);
    out(4, 0x01);  // DTR
    out(3, 0x43);  // break
    out(4, 0x00);
    out(3, 0x03);
    line.advance();
    EXPECT_EQ(peer.outputs, (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x00}));
    EXPECT_EQ(peer.breaks, (std::vector<bool>{false, true, true, false}));
}

TEST_F(Uart, DsrFollowsRtsOnTheLoopedCableWithItsDeltaBit) {
    out(4, 0x00);
    EXPECT_EQ(in(6) & 0x20, 0);
    out(4, 0x02);
    uint8_t msr = in(6);
    EXPECT_EQ(msr & 0x20, 0x20);
    EXPECT_EQ(msr & 0x02, 0x02);  // delta DSR
    EXPECT_EQ(in(6) & 0x02, 0);   // cleared by the read
    line.rts_to_dsr = false;
    EXPECT_EQ(in(6) & 0x20, 0);
}

TEST_F(Uart, OneByteIsHeldAtATimeAndNoOverrunIsInvented) {
    out(3, 0x03);
    line.send_to_uart('a', vpc::clock_ns());
    line.send_to_uart('b', vpc::clock_ns());
    vpc::in8(0x80);
    EXPECT_EQ(in(5) & 0x1F, 0x01);
    EXPECT_EQ(in(0), 'a');
    EXPECT_EQ(in(5) & 0x1F, 0x01);
    EXPECT_EQ(in(0), 'b');
    EXPECT_EQ(in(5) & 0x1F, 0x00);
}

TEST_F(Uart, LineErrorsComeWithTheirByteAndClearOnRead) {
    struct Case {
        uint8_t errors;
        uint8_t byte;
        uint8_t lsr;
        uint8_t rbr;
    };
    for (Case c :
         {Case{vpc::SERIAL_PARITY, 'p', 0x05, 'p'}, Case{vpc::SERIAL_FRAMING, 'f', 0x09, 'f'},
          Case{vpc::SERIAL_OVERRUN, 'o', 0x03, 'o'}, Case{vpc::SERIAL_BREAK, 'x', 0x11, 0x00}}) {
        arrive(c.byte, c.errors);
        EXPECT_EQ(in(5) & 0x1F, c.lsr) << int(c.errors);
        EXPECT_EQ(in(5) & 0x1E, 0) << int(c.errors);
        EXPECT_EQ(in(0), c.rbr) << int(c.errors);
    }
}

TEST_F(Uart, InterruptIdentificationByPriority) {
    out(3, 0x03);
    EXPECT_EQ(in(2), 0x01);
    out(1, 0x02);  // transmitter empty: raised at once with an empty holding register
    EXPECT_EQ(in(2), 0x02);
    EXPECT_EQ(in(2), 0x01);  // reading the identification ended it
    out(1, 0x05);            // received data and line status
    arrive('z', vpc::SERIAL_FRAMING);
    EXPECT_EQ(in(2), 0x06);
    in(5);
    EXPECT_EQ(in(2), 0x04);
    in(0);
    EXPECT_EQ(in(2), 0x01);
}

TEST_F(Uart, Out2GatesTheInterruptLine) {
    out(3, 0x03);
    out(1, 0x01);
    arrive('q');
    EXPECT_FALSE(irq4_raised());
    out(4, 0x08);
    EXPECT_TRUE(irq4_raised());
    in(0);
    EXPECT_FALSE(irq4_raised());
}

TEST_F(Uart, CharactersTakeTheirFrameTimeOnAPacedLine) {
    line.paced = true;
    out(3, 0x80);
    out(0, 0x0C);
    out(1, 0x00);
    out(3, 0x03);
    uint64_t start = vpc::clock_ns();
    out(0, 'A');
    out(0, 'B');  // waits in the holding register
    EXPECT_EQ(in(5) & 0x60, 0x00);
    while (peer.bytes.size() < 2) {
        headless::advance_ns(10'000);
        in(5);
    }
    const double frame_ms = 10 * 12 * 16 / 1843.2;
    EXPECT_EQ(peer.bytes, (std::vector<uint8_t>{'A', 'B'}));
    EXPECT_NEAR(double(peer.times[0] - start) / 1e6, frame_ms, 0.01);
    EXPECT_NEAR(double(peer.times[1] - start) / 1e6, 2 * frame_ms, 0.02);
    headless::advance_ns(10'000);
    EXPECT_EQ(in(5) & 0x60, 0x60);
}

TEST(UartFrame, BitsAndTimeFollowTheLineControl) {
    struct Case {
        uint8_t lcr;
        int bits;
    };
    for (Case c : {Case{0x03, 10}, Case{0x00, 7}, Case{0x1B, 11}, Case{0x07, 11}, Case{0x0F, 12}}) {
        EXPECT_EQ(vpc::frame_bits(c.lcr), c.bits) << int(c.lcr);
    }
    EXPECT_EQ(vpc::frame_ns({12, 0x03}), 1'041'666u);
    EXPECT_EQ(vpc::frame_ns({1, 0x03}), 86'805u);
}

// A host that counts how often the UART reaches it.
struct CountingHost : vpc::SerialHost {
    int calls = 0;
    void set_line(const vpc::SerialLineSettings&) override { ++calls; }
    void set_modem_control(uint8_t) override { ++calls; }
    uint8_t modem_status() override { return ++calls, 0; }
    void send(uint8_t) override { ++calls; }
    bool receive(vpc::SerialByte&) override { return ++calls, false; }
};

TEST(UartHost, IsNotWokenBeforeTheProgramTouchesThePort) {
    headless::reset();
    CountingHost host;
    vpc::attach_com_port(2, &host);
    for (int i = 0; i < 100; ++i)
        vpc::in8(0x80);
    EXPECT_EQ(host.calls, 0);
    EXPECT_EQ(vpc::peek16(0x40, 2), 0x2F8);
    vpc::in8(0x2F8 + 5);
    EXPECT_GT(host.calls, 0);
}

// A real wire as a termios device is one: bytes are there when the test puts them there, and a
// byte may land on one the program left unread. Counts releases and the calls that reopen.
struct WireHost : vpc::SerialHost {
    std::deque<vpc::SerialByte> arrived;
    int releases = 0;
    int calls = 0;
    void set_line(const vpc::SerialLineSettings&) override { ++calls; }
    void set_modem_control(uint8_t) override { ++calls; }
    uint8_t modem_status() override { return ++calls, 0; }
    void send(uint8_t) override { ++calls; }
    bool receive(vpc::SerialByte& received) override {
        ++calls;
        if (arrived.empty()) return false;
        received = arrived.front();
        arrived.pop_front();
        return true;
    }
    bool overwrites_unread() const override { return true; }
    bool release() override { return ++releases, true; }
    bool holds_device() const override { return calls > 0; }
};

struct UartWire : testing::Test {
    WireHost host;
    void SetUp() override {
        headless::reset();
        host = WireHost{};
        vpc::attach_com_port(1, &host);
        out(3, 0x80);  // 9600 baud 8N1: a character takes 1.04 ms
        out(0, 0x0C);
        out(1, 0x00);
        out(3, 0x03);
    }
    uint8_t in(int reg) { return vpc::in8(uint16_t(COM1 + reg)); }
    void out(int reg, uint8_t value) { vpc::out8(uint16_t(COM1 + reg), value); }
    void arrive(const std::string& bytes) {
        for (char c : bytes)
            host.arrived.push_back({uint8_t(c), 0});
    }
    // The program runs on for a while without touching the UART.
    void run_on(int boundaries, uint64_t ns) {
        headless::advance_ns(ns);
        for (int i = 0; i < boundaries; ++i)
            vpc::in8(0x80);
    }
};

TEST_F(UartWire, BytesLeftUnreadAreOverwrittenWithAnOverrun) {
    arrive("a");
    run_on(1, 0);
    EXPECT_EQ(in(5) & 0x1F, 0x01);
    run_on(100, 2'000'000);
    arrive("bc");
    run_on(1, 0);
    EXPECT_EQ(in(5) & 0x1F, 0x03);  // data ready and overrun: only the last byte is left
    EXPECT_EQ(in(0), 'c');
    EXPECT_EQ(in(5) & 0x1F, 0x00);
    EXPECT_TRUE(host.arrived.empty());
}

TEST_F(UartWire, AProgramThatReadsLosesNothingOfABurstEvenWhenTheProcessPauses) {
    // A USB adapter hands several bytes over at once; the process may be descheduled between
    // taking a byte and reading it, which passes time but no instructions.
    arrive("xyz");
    std::string got;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(in(5) & 0x1F, 0x01) << i;
        headless::advance_ns(5'000'000);
        got += char(in(0));
    }
    EXPECT_EQ(got, "xyz");
    EXPECT_EQ(in(5) & 0x1F, 0x00);
}

TEST_F(UartWire, AByteReadWithinACharacterTimeIsNotOverwritten) {
    arrive("a");
    run_on(200, 0);  // many instructions, but less than a character time
    arrive("b");
    run_on(1, 0);
    EXPECT_EQ(in(0), 'a');
    EXPECT_EQ(in(5) & 0x1F, 0x01);
    EXPECT_EQ(in(0), 'b');
}

TEST_F(UartWire, APortThatOnlyFailedTheCableTestIsGivenBackOnceLeftAlone) {
    // The cable test: modem control and status read, RTS on and off again.
    in(4);
    in(6);
    out(4, 0x02);
    in(6);
    out(4, 0x00);
    run_on(100, 50'000'000);
    EXPECT_EQ(host.releases, 0) << "a pause inside a command";
    run_on(1, 60'000'000);
    EXPECT_EQ(host.releases, 1);

    // A program that polls the line status (the BIOS serial service) keeps its device.
    SetUp();
    in(5);
    run_on(100, 10'000'000'000);
    EXPECT_EQ(host.releases, 0);
}

TEST_F(UartWire, AClosedLinkGivesTheDeviceBackUntilThePortIsTouchedAgain) {
    struct Step {
        int reg;
        uint8_t value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int releases;
    };
    const Case cases[] = {
        {"link opened and closed", {{1, 0x01}, {4, 0x08}, {1, 0x00}, {4, 0x00}}, 1},
        {"closed in the other order", {{4, 0x08}, {1, 0x01}, {4, 0x00}, {1, 0x00}}, 1},
        {"RTS toggled without interrupts (the cable test)", {{4, 0x02}, {4, 0x00}}, 0},
        {"polled with interrupts off", {{1, 0x00}, {4, 0x00}, {0, 'x'}}, 0},
        {"interrupts off but DTR still on", {{1, 0x01}, {4, 0x09}, {1, 0x00}, {4, 0x01}}, 0},
        {"interrupts off but break still on",
         {{1, 0x01}, {4, 0x08}, {3, 0x43}, {1, 0x00}, {4, 0x00}},
         0},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const Step& step : c.steps)
            out(step.reg, step.value);
        EXPECT_EQ(host.releases, c.releases) << c.name;
    }
    SetUp();
    out(1, 0x01);
    out(4, 0x08);
    out(1, 0x00);
    out(4, 0x00);
    int calls = host.calls;
    arrive("s");
    run_on(100, 10'000'000);
    EXPECT_EQ(host.calls, calls) << "a released device is left alone";
    out(1, 0x00);
    out(4, 0x00);
    EXPECT_EQ(host.calls, calls) << "closing the link again needs no device";
    in(6);
    EXPECT_GT(host.calls, calls) << "the next access opens it again";
    out(4, 0x02);
    out(4, 0x00);
    EXPECT_EQ(host.releases, 1) << "used again only under interrupt";
}

}  // namespace
