// The termios host: its decoding of PARMRK-marked line errors on canned byte streams, the
// termios settings it derives from the UART, and on a pseudo-terminal pair its data path,
// settings, locking, the device given back and taken again without what arrived meanwhile, and
// a lost device found again behind its name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host/serial_host_termios.h"
#include "machine/headless.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A plain copy of what the checks need from a vpc::SerialByte. The equality operator lets
// EXPECT_EQ compare whole vectors, so a missing, extra or reordered byte fails as surely as a
// wrong error flag.
struct Decoded {
    uint8_t byte;
    uint8_t errors;
    bool operator==(const Decoded& other) const {
        return byte == other.byte && errors == other.errors;
    }
};

// Feeds the chunks one after another to a single decoder, so a mark begun in one read is finished
// in the next; a fresh decoder per chunk would lose the state between them. Parity is set before
// the first byte because it decides how a marked byte is reported: as a parity error when on, as a
// framing error when off.
std::vector<Decoded> decode(const std::vector<Bytes>& reads, bool parity_enabled = false) {
    vpc::ParmrkDecoder decoder;
    decoder.parity_enabled = parity_enabled;
    std::deque<vpc::SerialByte> out;
    for (const Bytes& chunk : reads)
        vpc::decode_parmrk(decoder, chunk.data(), chunk.size(), out);
    std::vector<Decoded> result;
    for (const vpc::SerialByte& b : out)
        result.push_back({b.byte, b.errors});
    return result;
}

// Under PARMRK the kernel sends FF 00 x for a byte x received with an error, FF 00 00 for a break,
// and FF FF for a genuine FF. So 31 FF 00 00 32 becomes 31, a 00 flagged as break, and 32. In FF
// 00 FF the last byte is the damaged data itself and must not be taken for the start of another
// mark.
TEST(Parmrk, MarkedStreamsBecomeBytesWithLineErrors) {
    struct Case {
        const char* name;
        std::vector<Bytes> reads;
        bool parity;
        std::vector<Decoded> expected;
    };
    const uint8_t F = vpc::SERIAL_FRAMING, P = vpc::SERIAL_PARITY, B = vpc::SERIAL_BREAK;
    const Case cases[] = {
        {"plain bytes", {{0x41, 0x00, 0x42}}, false, {{0x41, 0}, {0x00, 0}, {0x42, 0}}},
        {"doubled FF is data", {{0xFF, 0xFF, 0x30}}, false, {{0xFF, 0}, {0x30, 0}}},
        {"break", {{0x31, 0xFF, 0x00, 0x00, 0x32}}, false, {{0x31, 0}, {0x00, B}, {0x32, 0}}},
        {"framing error", {{0xFF, 0x00, 0x55}}, false, {{0x55, F}}},
        {"parity error when parity is on", {{0xFF, 0x00, 0x55}}, true, {{0x55, P}}},
        {"marked FF", {{0xFF, 0x00, 0xFF}}, false, {{0xFF, F}}},
        {"mark split over three reads",
         {{0x10, 0xFF}, {0x00}, {0x66, 0x11}},
         false,
         {{0x10, 0}, {0x66, F}, {0x11, 0}}},
        {"doubled FF split", {{0xFF}, {0xFF}}, false, {{0xFF, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.reads, c.parity), c.expected) << c.name;
}

// The speed is 115200 divided by the divisor, then matched to the closest termios constant.
// Divisor 12 gives exactly 9600; 1047 gives about 110.03, hence B110; 13 gives about 8861, which
// is nearer to 9600 than to 4800.
TEST(TermiosSettings, DivisorGivesTheNearestSpeed) {
    struct Case {
        uint16_t divisor;
        speed_t speed;
    };
    for (Case c :
         {Case{12, B9600}, Case{1, B115200}, Case{2, B57600}, Case{3, B38400}, Case{6, B19200},
          Case{96, B1200}, Case{384, B300}, Case{1047, B110}, Case{13, B9600}}) {
        EXPECT_EQ(vpc::speed_for_divisor(c.divisor), c.speed) << c.divisor;
    }
}

// In the line control byte the low two bits choose 5 to 8 data bits, bit 2 the longer stop, bit 3
// parity, bit 4 even parity and bit 5 stick parity. 1Bh is therefore 8 bits with even parity, so
// PARODD stays clear, while 0Bh lacks bit 4 and needs PARODD. 3Bh adds the stick bit to even
// parity: CMSPAR without PARODD.
TEST(TermiosSettings, LineControlGivesSizeParityAndStopBits) {
    struct Case {
        uint8_t lcr;
        tcflag_t set;
        tcflag_t clear;
    };
    const tcflag_t PARITY_BITS = PARENB | PARODD | CMSPAR;
    for (Case c : {Case{0x03, CS8, PARITY_BITS | CSTOPB}, Case{0x02, CS7, PARITY_BITS | CSTOPB},
                   Case{0x07, CS8 | CSTOPB, PARITY_BITS}, Case{0x1B, CS8 | PARENB, PARODD | CMSPAR},
                   Case{0x0B, CS8 | PARENB | PARODD, CMSPAR},
                   Case{0x3B, CS8 | PARENB | CMSPAR, PARODD}, Case{0x00, CS5, PARITY_BITS}}) {
        termios tio{};
        // Start with flags set that the function has to remove. From a zeroed structure the checks
        // for cleared flags below would pass even if it never touched them.
        tio.c_cflag = HUPCL | CRTSCTS;
        tio.c_iflag = IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON;
        vpc::apply_line_control(tio, {12, c.lcr});
        // CSIZE is a field of several bits, not a flag, so it is compared whole: on Linux CS5 is
        // zero and CS8 contains the bits of CS7, and a test of single bits would accept wrong
        // sizes.
        EXPECT_EQ(tio.c_cflag & CSIZE, c.set & CSIZE) << int(c.lcr);
        EXPECT_EQ(tio.c_cflag & (c.set & ~CSIZE), c.set & ~CSIZE) << int(c.lcr);
        EXPECT_EQ(tio.c_cflag & c.clear, 0u) << int(c.lcr);
        EXPECT_EQ(tio.c_cflag & (HUPCL | CRTSCTS), 0u);
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
        EXPECT_EQ(tio.c_iflag & (PARMRK | INPCK), PARMRK | INPCK);
        EXPECT_EQ(tio.c_iflag & (IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON), 0u);
        EXPECT_EQ(tio.c_cc[VMIN], 0);
    }
}

// A pseudo-terminal pair: the host opens the slave by its path, the test plays the far end on
// the master.
struct Pty : testing::Test {
    // -1 means there is no master to close. A test that closes it early must set this back, or
    // TearDown would close a descriptor number that may already belong to something else.
    int master = -1;
    vpc::TermiosSerialHost host;
    void SetUp() override {
        vpc::headless::reset();
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        // ptsname returns a static buffer that a later call may overwrite, so the name is kept in
        // the host's own string.
        host.path = ptsname(master);
        host.label = "COM1 (" + host.path + ")";
    }
    void TearDown() override {
        host.shutdown();
        if (master >= 0) close(master);
    }
    // What the master can read within a short wait; the pty may hand it over in pieces.
    std::string from_host(size_t expected) {
        // Polls up to 200 times with a pause of 1 ms. The master must be non-blocking, otherwise a
        // read with nothing to deliver would hang here instead of reaching the pause. A read may
        // bring more than was expected, so surplus bytes show up in the caller's comparison.
        std::string got;
        for (int tries = 0; tries < 200 && got.size() < expected; ++tries) {
            char buffer[64];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, size_t(n));
            } else {
                usleep(1000);
            }
        }
        return got;
    }
    // The machine's clock moves on with each wait; the host reads the device no more often
    // than that unless a wait saw it readable.
    std::vector<uint8_t> to_host(const std::string& bytes, size_t expected) {
        EXPECT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        std::vector<uint8_t> got;
        for (int tries = 0; tries < 200 && got.size() < expected; ++tries) {
            vpc::SerialByte b{};
            if (host.receive(b)) {
                got.push_back(b.byte);
            } else {
                usleep(1000);
                // The sleep gives the kernel real time to deliver, while this moves the simulated
                // clock by the same 1 ms. Without it the host would see no time pass and would not
                // look at the device again.
                vpc::headless::advance_ns(1'000'000);
            }
        }
        return got;
    }
};

// FF is the byte at risk: on its way in the kernel doubles it because of PARMRK, and the host has
// to fold the pair back into one. On its way out it must travel unchanged.
TEST_F(Pty, BytesTravelBothWaysIncludingFF) {
    fcntl(master, F_SETFL, O_NONBLOCK);
    host.set_line({12, 0x03});
    ASSERT_GE(host.fd, 0);
    host.send('A');
    host.send(0xFF);
    EXPECT_EQ(from_host(2), "A\xFF");
    EXPECT_EQ(to_host("xy\xFFz", 4), (std::vector<uint8_t>{'x', 'y', 0xFF, 'z'}));
}

TEST_F(Pty, AQuietLineIsNotALostDevice) {
    host.set_line({12, 0x03});
    ASSERT_GE(host.fd, 0);
    // With VMIN at 0 a read on an idle line returns zero bytes, which looks just like an end of
    // file. The host must not take that for a hang-up, and data arriving later must still come
    // through.
    vpc::SerialByte b{};
    EXPECT_FALSE(host.receive(b));
    EXPECT_FALSE(host.receive(b));
    EXPECT_FALSE(host.failed);
    EXPECT_EQ(to_host("ok", 2), (std::vector<uint8_t>{'o', 'k'}));
}

TEST_F(Pty, LineSettingsAreAppliedWithoutHangUpOnClose) {
    // A pseudo-terminal keeps neither parity nor word length; the stop bits stand for them.
    host.set_line({12, 0x07});
    ASSERT_GE(host.fd, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(host.fd, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
    EXPECT_EQ(tio.c_cflag & (CSIZE | CSTOPB), tcflag_t(CS8 | CSTOPB));
    EXPECT_EQ(tio.c_cflag & HUPCL, 0u);
    // The saved settings must lack HUPCL too: whichever settings are in force at the last close
    // decide whether the kernel drops the modem lines.
    EXPECT_EQ(host.saved.c_cflag & HUPCL, 0u);
    EXPECT_EQ(tio.c_iflag & PARMRK, tcflag_t(PARMRK));
    // A second call on the open device changes its settings in place; divisor 1 is 115200.
    host.set_line({1, 0x03});
    ASSERT_EQ(tcgetattr(host.fd, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B115200));
}

TEST_F(Pty, DeviceIsTakenExclusively) {
    host.set_line({12, 0x03});
    ASSERT_GE(host.fd, 0);
    // A second host in the same process is a fair rival, since a flock lock belongs to the open
    // file description and not to the process.
    vpc::TermiosSerialHost second;
    second.path = host.path;
    second.label = "COM2";
    second.set_line({12, 0x03});
    EXPECT_TRUE(second.failed);
    EXPECT_LT(second.fd, 0);
    host.shutdown();
    vpc::TermiosSerialHost third;
    third.path = host.path;
    third.label = "COM3";
    third.set_line({12, 0x03});
    EXPECT_GE(third.fd, 0);
    third.shutdown();
}

TEST_F(Pty, LostDeviceIsALineErrorAndThenSilence) {
    host.set_line({12, 0x03});
    ASSERT_GE(host.fd, 0);
    // Closing the master hangs up the slave, the pseudo-terminal's equivalent of pulling out an
    // adapter.
    close(master);
    master = -1;
    host.waited(true);  // the machine's wait sees the hang-up
    vpc::SerialByte b{};
    // The loss reaches the machine as one byte with a framing error. After it the port stays
    // silent, and poll_fd gives -1, which poll ignores, so a wait does not keep waking on a dead
    // descriptor.
    ASSERT_TRUE(host.receive(b));
    EXPECT_EQ(b.errors, vpc::SERIAL_FRAMING);
    EXPECT_TRUE(host.failed);
    EXPECT_EQ(host.poll_fd(), -1);
    EXPECT_FALSE(host.receive(b));
    host.send('x');  // ignored, no crash
}

TEST_F(Pty, AReopenedDeviceDropsWhatArrivedWhileItWasReleased) {
    host.set_line({12, 0x03});
    ASSERT_GE(host.fd, 0);
    EXPECT_EQ(to_host("ab", 2), (std::vector<uint8_t>{'a', 'b'}));
    ASSERT_TRUE(host.release());
    EXPECT_LT(host.fd, 0);
    // The module goes on talking while the link is closed; the kernel keeps it.
    ASSERT_EQ(write(master, "stale", 5), 5);
    // Lets the stale bytes settle in the slave's input queue before the reopening. Arriving later,
    // they could not be told from new data.
    usleep(20'000);
    // Setting the modem lines reopens a released device just as set_line does, so the old input
    // has to be dropped on this path as well.
    host.set_modem_control(0);
    ASSERT_GE(host.fd, 0);
    host.waited(true);  // as if a wait had found it readable
    vpc::SerialByte b{};
    EXPECT_FALSE(host.receive(b)) << "stale byte " << int(b.byte);
    EXPECT_EQ(to_host("new", 3), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST_F(Pty, AReleasedDeviceIsFreeForAnotherProgramAndTakenBackAfterwards) {
    host.set_line({12, 0x03});
    ASSERT_GE(host.fd, 0);
    // Exclusive while open: with the capability to pass TIOCEXCL the lock still refuses.
    int early = open(host.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (early >= 0) {
        EXPECT_NE(flock(early, LOCK_EX | LOCK_NB), 0);
        close(early);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }
    host.release();
    int other = open(host.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0) << std::strerror(errno);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    host.set_line({12, 0x03});
    EXPECT_LT(host.fd, 0) << "held by the other program";
    // Closing the other program's descriptor also ends its flock, so the next set_line can take
    // the device.
    close(other);
    vpc::headless::advance_ns(1'000'000'000);  // the next command
    host.set_line({12, 0x03});
    EXPECT_GE(host.fd, 0);
}

TEST_F(Pty, ALostDeviceIsLookedForAgainBehindTheSameName) {
    // A symbolic link plays the device name, so that a new pseudo-terminal with a path of its own
    // can later appear under the same name. The host has to resolve the name afresh at each
    // opening.
    const std::string name = vpc::headless::directory() + "/ttyUSB0";
    ASSERT_EQ(symlink(host.path.c_str(), name.c_str()), 0);
    host.path = name;
    host.label = "COM1 (ttyUSB0)";
    host.set_line({12, 0x03});
    ASSERT_GE(host.fd, 0);

    close(master);  // unplugged
    master = -1;
    host.waited(true);
    vpc::SerialByte b{};
    ASSERT_TRUE(host.receive(b));
    EXPECT_EQ(b.errors, vpc::SERIAL_FRAMING);
    host.release();  // the driver closed its link
    unlink(name.c_str());

    // Two more commands while it is still missing, then it is plugged in again.
    for (int command = 0; command < 2; ++command) {
        host.set_line({12, 0x03});
        host.modem_status();
        EXPECT_LT(host.fd, 0);
        host.release();
        vpc::headless::advance_ns(1'000'000'000);
    }
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    ASSERT_EQ(symlink(ptsname(master), name.c_str()), 0);
    host.set_line({12, 0x03});
    ASSERT_GE(host.fd, 0);
    EXPECT_EQ(to_host("back", 4), (std::vector<uint8_t>{'b', 'a', 'c', 'k'}));

    std::vector<std::string> reports = vpc::headless::reports();
    // Two commands with two calls each found the device missing, yet there is one report for the
    // loss and one for the failed opening: a repeated failure is not reported again.
    ASSERT_EQ(reports.size(), 2u);
    // rfind with position 0 tests for a prefix; the system's error text after it is left open.
    EXPECT_EQ(reports[0].rfind("COM1 (ttyUSB0): device lost: ", 0), 0u) << reports[0];
    EXPECT_EQ(reports[1], "COM1 (ttyUSB0): cannot open: No such file or directory");
}

TEST(TermiosHost, MissingDeviceMakesADeadPort) {
    vpc::headless::reset();
    vpc::TermiosSerialHost host;
    host.path = "/nonexistent/ttyUSB9";
    host.label = "COM1 (/nonexistent/ttyUSB9)";
    // The first call on a fresh host tries the opening itself, with no set_line before it. A
    // failure reads as no modem lines raised rather than as an error to the caller.
    EXPECT_EQ(host.modem_status(), 0);
    vpc::SerialByte b{};
    EXPECT_FALSE(host.receive(b));
    EXPECT_TRUE(host.failed);
    EXPECT_EQ(host.poll_fd(), -1);
}

}  // namespace
