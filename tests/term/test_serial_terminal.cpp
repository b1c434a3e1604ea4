// ft2term on the headless machine: COM1 on an in-process line to a recording peer, keys
// injected, the console output read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/headless.h"
#include "machine/serial_host_line.h"
#include "machine/uart_8250.h"
#include "machine/vpc.h"
#include "screen/keyboard.h"
#include "term/serial_terminal.h"

namespace headless = vpc::headless;

namespace {

struct RecordingPeer : vpc::LinePeer {
    std::vector<uint8_t> bytes;
    void line_changed(vpc::InProcessLine&, uint64_t, uint8_t, bool) override {}
    void byte_arrived(vpc::InProcessLine&, uint64_t, uint8_t byte) override {
        bytes.push_back(byte);
    }
};

struct Terminal : testing::Test {
    vpc::InProcessLine line;
    RecordingPeer peer;

    void SetUp() override {
        headless::reset();
        line.clear();
        peer.bytes.clear();
        line.peer = &peer;
        vpc::attach_com_port(1, &line);
        vpc::bios_serial_init(TERM_PORT, TERM_LINE_SETTINGS);
    }
    // The line goes with the fixture: take the UART off the bus first.
    void TearDown() override { headless::reset(); }

    // Received bytes waiting on the line before the program looks.
    void peer_sends(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes)
            line.send_to_uart(b, headless::now_ns());
    }

    // Runs the whole program on the keys; it must end through ESC with exit code 0.
    void run_until_esc() {
        headless::push_keycode(KEY_ESC);
        try {
            run_terminal();
        } catch (const headless::DosExit& exit) {
            EXPECT_EQ(exit.code, 0);
            delivered();
            return;
        }
    }

    // What has reached the peer after a few character times. Each status call is an
    // instruction boundary, at which the UART moves a written byte onto the wire.
    const std::vector<uint8_t>& delivered() {
        for (int i = 0; i < 4; ++i) {
            headless::advance_ns(2'000'000);
            vpc::bios_serial_status(TERM_PORT);
            line.advance();
        }
        return peer.bytes;
    }

    std::string shown() const {
        std::string out = headless::standard_output();
        const std::string greeting = TERM_GREETING;
        if (out.compare(0, greeting.size(), greeting) == 0) out.erase(0, greeting.size());
        return out;
    }
};

TEST_F(Terminal, SetsUpCom1PrintsTheGreetingAndEndsOnEsc) {
    line.settings = {1, 0x1F};  // something else before the program starts
    run_until_esc();
    EXPECT_EQ(line.settings.divisor, 12);
    EXPECT_EQ(line.settings.line_control, 0x03);
    EXPECT_EQ(headless::standard_output(), "_BIOS_SERIALCOM [ESC] to exit ...\r\n");
    EXPECT_TRUE(peer.bytes.empty());  // ESC is never sent
    EXPECT_EQ(headless::keys_left(), 0u);
}

TEST_F(Terminal, ReceivedBytesAreShownInSevenBits) {
    struct Case {
        std::vector<uint8_t> received;
        std::string shown;
    };
    const Case cases[] = {
        // The exit adds CR LF when the text shown does not end its line.
        {{0x00, 0x80}, ""},  // both are 0 after masking
        {{0xE1}, "a\r\n"},
        {{'H', 'i', 0x0D, 0x0A, 0x07, 0x08, 0x09}, "Hi\r\n\x07\x08\x09\r\n"},
        {{0xC8, 0x00, 0xE9}, "Hi\r\n"},
        {{0x7F, 0xFF, 0x01}, "\x7F\x7F\x01\r\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        peer_sends(c.received);
        // One pass per byte: a key keeps every pass busy so the loop never idles.
        for (size_t i = 0; i < c.received.size(); ++i)
            headless::push_keycode('.');
        run_until_esc();
        EXPECT_EQ(shown(), c.shown);
    }
}

// The shell's prompt after the exit must not stand on a line with received text.
TEST_F(Terminal, EndsWithALineEndWhenTheTextShownDoesNotEndItsLine) {
    struct Case {
        std::string received;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {"ok\r\n", "ok\r\n"},
        {"ok\n", "ok\n"},
        {"ok\n\r", "ok\n\r"},      // at the start of an empty line either way
        {"ok\n\a\b", "ok\n\a\b"},  // neither moves off the line start
        {"ok", "ok\r\n"},
        {"ok\r", "ok\r\r\n"},  // back at the start of a line that holds text
        {"\r\nok\a", "\r\nok\a\r\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        peer_sends(std::vector<uint8_t>(c.received.begin(), c.received.end()));
        for (size_t i = 0; i < c.received.size(); ++i)
            headless::push_keycode(KEY_CTRL_ENTER);  // LF to the peer, nothing on the screen
        run_until_esc();
        EXPECT_EQ(shown(), c.shown) << c.received;
    }
}

// Once the keys before the end of the input are sent, the end of the input ends the program.
TEST_F(Terminal, EndsAtTheEndOfItsInput) {
    peer_sends({'o', 'k'});
    for (KeyCode key : {KeyCode('a'), KeyCode(KEY_ENTER), KeyCode('b')})
        headless::push_keycode(key);
    headless::end_input();
    try {
        run_terminal();
        FAIL() << "the program went on after the end of its input";
    } catch (const headless::DosExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    EXPECT_EQ(delivered(), (std::vector<uint8_t>{'a', 0x0D, 0x0A, 'b'}));
    EXPECT_EQ(shown(), "ok\r\n");
    EXPECT_TRUE(headless::reports().empty());
}

TEST(TerminalWithoutCom1, SaysSoInOneLineBeforeTheGreeting) {
    headless::reset();
    headless::push_keycode('x');
    headless::push_keycode(KEY_ESC);
    EXPECT_THROW(run_terminal(), headless::DosExit);
    EXPECT_EQ(headless::reports(), std::vector<std::string>{TERM_COM1_ABSENT});
    EXPECT_EQ(headless::standard_output(), TERM_GREETING);
}

TEST_F(Terminal, AtMostOneReceivedCharacterPerPass) {
    peer_sends({'A', 'B', 'C'});
    headless::push_keycode('x');
    terminal_pass();
    EXPECT_EQ(shown(), "A");
    headless::push_keycode('y');
    terminal_pass();
    EXPECT_EQ(shown(), "AB");
}

// Each pass looks at the port before the keyboard and takes one key as well.
TEST_F(Terminal, EachPassShowsWhatArrivedBeforeItTakesAKey) {
    peer_sends({'A', 'B'});
    headless::push_keycode('k');
    headless::deliver_keys();
    terminal_pass();
    EXPECT_EQ(shown(), "A");
    EXPECT_EQ(delivered(), std::vector<uint8_t>{'k'});

    // ESC in the same pass as a received byte: the byte is on the screen before the end (and
    // the line end that the exit adds).
    headless::push_keycode(KEY_ESC);
    headless::deliver_keys();
    try {
        terminal_pass();
        FAIL() << "ESC did not end the program";
    } catch (const headless::DosExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    EXPECT_EQ(shown(), "AB\r\n");
    EXPECT_EQ(delivered(), std::vector<uint8_t>{'k'});
}

TEST_F(Terminal, TypedKeysGoToThePort) {
    struct Case {
        std::vector<KeyCode> keys;
        std::vector<uint8_t> sent;
        int passes;
    };
    const Case cases[] = {
        {{KEY_ENTER}, {0x0D, 0x0A}, 1},
        {{KEY_F1}, {0x00, 0x3B}, 2},  // an extended key: 00h, then its scan code
        {{'a', 'Z', '1'}, {'a', 'Z', '1'}, 3},
        {{KEY_TAB, KEY_CTRL_ENTER}, {0x09, 0x0A}, 2},
        {{KEY_UP}, {0x00, 0x48}, 2},
    };
    for (const Case& c : cases) {
        SetUp();
        for (KeyCode key : c.keys)
            headless::push_keycode(key);
        run_until_esc();
        EXPECT_EQ(peer.bytes, c.sent);
        EXPECT_EQ(shown(), "");  // typed characters are not echoed
    }
}

TEST_F(Terminal, ExtendedKeySendsOneBytePerPass) {
    headless::push_keycode(KEY_F1);
    // The key is typed while the loop idles, some passes in.
    for (int pass = 0; pass < 10 && delivered().empty(); ++pass)
        terminal_pass();
    EXPECT_EQ(delivered(), std::vector<uint8_t>{0x00});
    terminal_pass();
    EXPECT_EQ(delivered(), (std::vector<uint8_t>{0x00, 0x3B}));
}

// A host that has already read a burst from its device, as a serial device's host does: the
// bytes wait in the host and nothing more will make its descriptor ready or schedule an event.
struct BurstHost : vpc::SerialHost {
    std::vector<uint8_t> held;
    void set_line(const vpc::SerialLineSettings&) override {}
    void set_modem_control(uint8_t) override {}
    uint8_t modem_status() override { return 0; }
    void send(uint8_t) override {}
    bool receive(vpc::SerialByte& received) override {
        if (held.empty()) return false;
        received = {held.front(), 0};
        held.erase(held.begin());
        return true;
    }
};

TEST(TerminalBurst, ShowsAHeldBurstWithoutWaitingForMoreInput) {
    headless::reset();
    BurstHost host;
    host.held = {'B', 'u', 'r', 's', 't', '!'};
    vpc::attach_com_port(1, &host);
    // No key is typed: once the loop only waits, the scripted run ends.
    EXPECT_THROW(run_terminal(), headless::KeyboardExhausted);
    EXPECT_EQ(headless::standard_output(), std::string(TERM_GREETING) + "Burst!");
    headless::reset();
}

TEST_F(Terminal, EscEndsWithoutSendingAnythingAfterIt) {
    headless::push_keycode('p');
    headless::push_keycode(KEY_ESC);
    headless::push_keycode('q');
    try {
        run_terminal();
        FAIL() << "returned";
    } catch (const headless::DosExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    EXPECT_EQ(delivered(), std::vector<uint8_t>{'p'});
    EXPECT_EQ(headless::keys_left(), 1u);
}

}  // namespace
