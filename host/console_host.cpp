// The console of the DOS run-time library on a Linux terminal: a plain scrolling console with
// raw input, the terminal's own screen and output processing left as they are.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/cp437.h"
#include "host/key_decoder.h"
#include "host/terminal_host.h"
#include "host/terminal_host_shared.h"

namespace vpc {
namespace {

// The bytes that act on the terminal instead of showing their glyph.
struct ActingByte {
    uint8_t ch;
    char action;
};
constexpr ActingByte ACTING_BYTES[] = {{0x0D, '\r'}, {0x0A, '\n'}, {0x07, '\a'}, {0x08, '\b'}};

class ConsoleTerminal final : public ConsoleHost {
  public:
    ConsoleTerminal() { utf8_ = open_key_reader(reader_); }
    ~ConsoleTerminal() override {
        restore();
        if (reader_.termkey) termkey_destroy(reader_.termkey);
    }

    // Keys come in byte by byte, unechoed, with Ctrl+C and Esc as plain bytes; output keeps the
    // terminal's processing, so that a line feed starts the next line.
    void start() override {
        if (started_) return;
        started_ = true;
        termios found;
        if (tcgetattr(STDIN_FILENO, &found) != 0) {
            hold_terminal(nullptr, nullptr, "", "");
            return;
        }
        termios raw_input = found;
        raw_input.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw_input.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw_input.c_cc[VMIN] = 1;
        raw_input.c_cc[VTIME] = 0;
        hold_terminal(&found, &raw_input, "", "");
        while (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_input) < 0 && errno == EINTR) {
        }
    }

    void restore() override {
        if (!started_) return;
        started_ = false;
        release_terminal("");
    }

    int input_fd() override { return reader_.input_ended ? -1 : STDIN_FILENO; }

    // An extended key is two bytes: 00h now, its scan code at the next call.
    // A bracketed paste (which this host never asks for, but a terminal may still be in that
    // mode) comes as the bytes of its text, as if typed.
    bool next_byte(uint8_t& byte) override {
        if (has_second_byte_) {
            has_second_byte_ = false;
            byte = second_byte_;
            return true;
        }
        if (pasted_at_ < pasted_.size()) {
            byte = uint8_t(pasted_[pasted_at_++]);
            return true;
        }
        if (!reader_.termkey) return false;
        BiosKey key{};
        uint64_t retry_at = 0;
        if (!next_terminal_key(reader_, STDIN_FILENO, host_clock_ns(), key, retry_at)) {
            if (retry_at != 0) host_schedule_event(retry_at);
            return false;
        }
        if (key.ch == 0x00 && key.scan == BIOS_SCAN_PASTE) {
            pasted_ = take_paste(reader_).text;
            pasted_at_ = 0;
            return next_byte(byte);
        }
        byte = key.ch;
        if (key.ch == 0x00) {
            second_byte_ = key.scan;
            has_second_byte_ = true;
        }
        return true;
    }

    void put_char(uint8_t ch) override {
        for (const ActingByte& acting : ACTING_BYTES) {
            if (acting.ch == ch) {
                write_terminal(&acting.action, 1);
                return;
            }
        }
        char glyph[4];
        std::size_t length = 1;
        if (utf8_) {
            length = cp437_to_utf8(ch, glyph);
        } else {
            glyph[0] = cp437_to_ascii(ch);
        }
        write_terminal(glyph, length);
    }

  private:
    KeyReader reader_;
    bool utf8_ = false;
    bool started_ = false;
    bool has_second_byte_ = false;
    uint8_t second_byte_ = 0;
    std::string pasted_;
    std::size_t pasted_at_ = 0;
};

}  // namespace

std::unique_ptr<ConsoleHost> make_console_host() {
    return std::make_unique<ConsoleTerminal>();
}

}  // namespace vpc
