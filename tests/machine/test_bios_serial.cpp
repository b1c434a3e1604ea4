// The BIOS serial service on COM1's 8250 with an in-process line to a recording peer.
#include <gtest/gtest.h>

#include <vector>

#include "machine/devices.h"
#include "machine/headless.h"
#include "machine/serial_host_line.h"
#include "machine/uart_8250.h"
#include "machine/vpc.h"

namespace headless = vpc::headless;

namespace {

struct RecordingPeer : vpc::LinePeer {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> times;
    int line_changes = 0;
    void line_changed(vpc::InProcessLine&, uint64_t, uint8_t, bool) override { ++line_changes; }
    void byte_arrived(vpc::InProcessLine&, uint64_t at_ns, uint8_t byte) override {
        bytes.push_back(byte);
        times.push_back(at_ns);
    }
};

struct BiosSerial : testing::Test {
    vpc::InProcessLine line;
    RecordingPeer peer;

    void SetUp() override {
        headless::reset();
        line.peer = &peer;
        vpc::attach_com_port(1, &line);
    }
    // The line goes with the fixture: take the UART off the bus first.
    void TearDown() override { headless::reset(); }
    // Delivers what the UART has sent by now. The status call is an instruction boundary,
    // at which the UART moves a written byte onto the wire.
    void deliver() {
        vpc::bios_serial_status(0);
        line.advance();
    }
};

constexpr uint8_t TIME_OUT = 0x80;

TEST_F(BiosSerial, InitSetsDivisorAndLineControlFromTheInitialisationByte) {
    struct Case {
        uint8_t parameters;
        uint16_t divisor;
        uint8_t line_control;
    };
    const Case cases[] = {
        {0xE3, 12, 0x03},    // 9600 8N1
        {0x1A, 1047, 0x1A},  // 110 baud, 7 bits, even parity
        {0x4F, 384, 0x0F},   // 300 baud, 8 bits, 2 stop bits, odd parity
        {0xA3, 48, 0x03},    // 2400 8N1
        {0xC3, 24, 0x03},    // 4800 8N1
        {0x83, 96, 0x03},    // 1200 8N1
    };
    for (const Case& c : cases) {
        vpc::bios_serial_init(0, c.parameters);
        EXPECT_EQ(line.settings.divisor, c.divisor) << std::hex << int(c.parameters);
        EXPECT_EQ(line.settings.line_control, c.line_control) << std::hex << int(c.parameters);
        // The divisor latch is closed again: the data register reaches the line.
        vpc::bios_serial_send(0, 'k');
        deliver();
        ASSERT_FALSE(peer.bytes.empty());
        EXPECT_EQ(peer.bytes.back(), 'k');
    }
}

TEST_F(BiosSerial, NoModemLineIsEverDriven) {
    vpc::bios_serial_init(0, 0xE3);
    vpc::bios_serial_send(0, 'x');
    line.send_to_uart('y', headless::now_ns());
    vpc::bios_serial_receive(0);
    vpc::bios_serial_status(0);
    deliver();
    EXPECT_EQ(line.outputs, 0);
    EXPECT_EQ(peer.line_changes, 0);
}

TEST_F(BiosSerial, SendPutsTheByteOnTheLineAndReportsTheLineStatus) {
    vpc::bios_serial_init(0, 0xE3);
    uint16_t result = vpc::bios_serial_send(0, 0x5A);
    EXPECT_EQ(result & 0xFF, 0x5A);
    EXPECT_EQ((result >> 8) & TIME_OUT, 0);
    EXPECT_NE((result >> 8) & vpc::LSR_THR_EMPTY, 0);
    deliver();
    EXPECT_EQ(peer.bytes, std::vector<uint8_t>{0x5A});
}

TEST_F(BiosSerial, SendWaitsForTheTransmitterOnAPacedLine) {
    line.paced = true;
    vpc::bios_serial_init(0, 0xE3);
    for (uint8_t byte : {0x31, 0x32, 0x33}) {
        EXPECT_EQ(vpc::bios_serial_send(0, byte) >> 8 & TIME_OUT, 0);
    }
    for (int i = 0; i < 4; ++i) {
        headless::advance_ns(2'000'000);
        deliver();
    }
    ASSERT_EQ(peer.bytes, (std::vector<uint8_t>{0x31, 0x32, 0x33}));
    // Ten bits at 9600 baud apart: none was overwritten in the holding register.
    const uint64_t frame = 10ull * 1'000'000'000 / 9600;
    EXPECT_GE(peer.times[2] - peer.times[0], 2 * frame - 1000);
}

TEST_F(BiosSerial, ReceiveReturnsTheByteAndOnlyTheErrorBits) {
    vpc::bios_serial_init(0, 0xE3);
    line.send_to_uart(0xC5, headless::now_ns());
    EXPECT_NE(vpc::bios_serial_status(0) & 0x0100, 0);  // data ready
    EXPECT_EQ(vpc::bios_serial_receive(0), 0x00C5);
    EXPECT_EQ(vpc::bios_serial_status(0) & 0x0100, 0);
}

TEST_F(BiosSerial, ReceiveWaitsForDataThatArrivesLater) {
    line.paced = true;
    vpc::bios_serial_init(0, 0xE3);
    const uint64_t start = headless::now_ns() + 50'000'000;
    const uint64_t arrival = line.send_to_uart('Q', start);
    EXPECT_EQ(vpc::bios_serial_receive(0), 'Q');
    EXPECT_GE(headless::now_ns(), arrival);
}

TEST_F(BiosSerial, ReceiveTimesOutWithoutData) {
    vpc::bios_serial_init(0, 0xE3);
    const uint64_t start = headless::now_ns();
    const uint16_t result = vpc::bios_serial_receive(0);
    EXPECT_NE((result >> 8) & TIME_OUT, 0);
    EXPECT_GE(headless::now_ns() - start, 500'000'000u);
}

TEST_F(BiosSerial, StatusGivesLineStatusHighAndModemStatusLow) {
    vpc::bios_serial_init(0, 0xE3);
    uint16_t status = vpc::bios_serial_status(0);
    EXPECT_EQ(status >> 8 & (vpc::LSR_THR_EMPTY | vpc::LSR_DATA_READY), vpc::LSR_THR_EMPTY);
    // The cable loops RTS to DSR, and RTS is never raised.
    EXPECT_EQ(status & vpc::MSR_DSR, 0);
    line.send_to_uart('a', headless::now_ns());
    status = vpc::bios_serial_status(0);
    EXPECT_EQ(status >> 8 & vpc::LSR_DATA_READY, vpc::LSR_DATA_READY);
    // Another program raises RTS: the low byte is the modem status register as it reads.
    vpc::out8(0x3F8 + vpc::UART_MCR, vpc::MCR_RTS);
    status = vpc::bios_serial_status(0);
    EXPECT_EQ(status & (vpc::MSR_DSR | vpc::MSR_DELTA_DSR), vpc::MSR_DSR | vpc::MSR_DELTA_DSR);
    EXPECT_EQ(vpc::bios_serial_status(0) & 0xFF, vpc::MSR_DSR);
}

// A UART whose transmitter never empties and that never receives: both waits end at the
// time-out, reported in bit 7 of the line status, and nothing is written to the data register.
struct StuckUart : vpc::PortDevice {
    int data_writes = 0;
    uint8_t read(uint16_t offset) override { return offset == vpc::UART_LSR ? 0x00 : 0xFF; }
    void write(uint16_t offset, uint8_t) override {
        if (offset == vpc::UART_RBR_THR) ++data_writes;
    }
};

TEST(BiosSerialTimeOut, SendAndReceiveGiveUpAfterTheirTimeOut) {
    headless::reset();
    StuckUart uart;
    vpc::attach_port_device(0x3F8, 8, &uart);
    vpc::poke_bios_data16(vpc::BDA_COM_PORTS, 0x3F8);

    uint64_t start = headless::now_ns();
    EXPECT_EQ(vpc::bios_serial_send(0, 'm'), uint16_t(TIME_OUT << 8 | 'm'));
    EXPECT_GE(headless::now_ns() - start, 500'000'000u);
    EXPECT_EQ(uart.data_writes, 0);

    start = headless::now_ns();
    EXPECT_EQ(vpc::bios_serial_receive(0), uint16_t(TIME_OUT << 8));
    EXPECT_GE(headless::now_ns() - start, 500'000'000u);
    headless::reset();  // the device goes before it does
}

TEST(BiosSerialAbsentPort, NothingWaitsAndNothingIsReady) {
    headless::reset();  // no COM ports mapped
    const uint64_t start = headless::now_ns();
    EXPECT_EQ(vpc::bios_serial_init(0, 0xE3), 0);
    EXPECT_EQ(vpc::bios_serial_status(0), 0);
    EXPECT_EQ(vpc::bios_serial_send(0, 'z'), uint16_t(TIME_OUT << 8 | 'z'));
    EXPECT_EQ(vpc::bios_serial_receive(0) >> 8 & TIME_OUT, TIME_OUT);
    EXPECT_EQ(vpc::bios_serial_status(7), 0);  // no such port number
    EXPECT_LT(headless::now_ns() - start, 1'000'000u);
}

}  // namespace
