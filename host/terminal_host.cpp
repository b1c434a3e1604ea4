// The display and keyboard of the virtual PC on a Linux terminal: video memory painted with the
// terminal's own strings from the terminfo database of ncursesw, libtermkey splits the typed
// bytes into keys.
#include "host/terminal_host.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>
// term.h names every terminfo capability as a macro; these clash with ordinary words.
#undef columns
#undef lines

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/key_decoder.h"
#include "host/printable.h"
#include "host/terminal_host_shared.h"
#include "host/terminal_output.h"

namespace vpc {

// ---------------------------------------------------------------- holding the terminal

namespace {

struct HeldTerminal {
    termios found;
    termios program;  // the modes the host runs the terminal in
    bool have_modes;
    char reset[256];
    std::size_t reset_length;
    char take[256];  // the bytes that switch on again what `reset` undoes
    std::size_t take_length;
};

HeldTerminal held;
std::atomic<bool> terminal_held{false};

}  // namespace

void write_terminal(const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(STDOUT_FILENO, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

bool open_key_reader(KeyReader& reader) {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    const bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    const char* term = std::getenv("TERM");
    reader.termkey = termkey_new_abstract(
        term && *term ? term : "dumb",
        (utf8 ? TERMKEY_FLAG_UTF8 : TERMKEY_FLAG_RAW) | TERMKEY_FLAG_CONVERTKP);
    return utf8;
}

namespace {

void keep_bytes(char* to, std::size_t& to_length, std::size_t room, const std::string& bytes) {
    to_length = bytes.size() < room ? bytes.size() : room;
    std::memcpy(to, bytes.data(), to_length);
}

}  // namespace

void hold_terminal(const termios* found, const termios* program, const std::string& reset,
                   const std::string& take) {
    terminal_held = false;
    held.have_modes = found != nullptr && program != nullptr;
    if (held.have_modes) {
        held.found = *found;
        held.program = *program;
    }
    keep_bytes(held.reset, held.reset_length, sizeof held.reset, reset);
    keep_bytes(held.take, held.take_length, sizeof held.take, take);
    terminal_held = true;
}

void release_terminal() {
    if (!terminal_held.exchange(false)) return;
    if (held.have_modes) {
        while (tcsetattr(STDIN_FILENO, TCSADRAIN, &held.found) < 0 && errno == EINTR) {
        }
    }
}

// Only write and tcsetattr: both may be called from a signal handler.
void terminal_emergency_restore() {
    if (!terminal_held.exchange(false)) return;
    write_terminal(held.reset, held.reset_length);
    if (held.have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &held.found);
}

void terminal_emergency_stop() {
    if (!terminal_held) return;
    write_terminal(held.reset, held.reset_length);
    if (held.have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &held.found);
}

void terminal_emergency_continue() {
    if (!terminal_held) return;
    if (held.have_modes) tcsetattr(STDIN_FILENO, TCSANOW, &held.program);
    write_terminal(held.take, held.take_length);
}

// ---------------------------------------------------------------- the display host

namespace {

// Ask the terminal to report modified keys (Ctrl+Enter, Shift+BkSp) as sequences, and stop it.
constexpr char EXTENDED_KEYS_ON[] = "\x1b[>4;1m";
constexpr char EXTENDED_KEYS_OFF[] = "\x1b[>4;0m";

// Below the last row of any terminal: cursor addressing stops at the last row.
constexpr int ROW_BELOW_ANY = 998;

std::string string_capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
    return value;
}

// The modes the program runs the terminal in: every key a byte of its own, unechoed, with
// Ctrl+C, Ctrl+Z and Ctrl+S as keys; output processing as the user had it.
termios program_modes(const termios& found) {
    termios raw_input = found;
    raw_input.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw_input.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_input.c_cc[VMIN] = 1;
    raw_input.c_cc[VTIME] = 0;
    return raw_input;
}

class TerminalHost final : public DisplayHost {
  public:
    TerminalHost() {
        painter_.utf8 = open_key_reader(reader_);
        int error = 0;
        if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return;
        terminal_ = cur_term;
        painter_.strings = read_terminal_strings();
        painter_.colours = read_terminal_colours();
        enter_alternate_ = string_capability("smcup");
        leave_alternate_ = string_capability("rmcup");
        hide_cursor_ = string_capability("civis");
        show_cursor_ = string_capability("cnorm");
    }
    ~TerminalHost() override {
        give_back();
        if (reader_.termkey) termkey_destroy(reader_.termkey);
        if (terminal_) del_curterm(terminal_);
    }

    void size(int& columns, int& rows) override {
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 ||
            ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0) {
            columns = ws.ws_col;
            rows = ws.ws_row;
        } else {
            columns = 80;
            rows = 25;
        }
        // A terminal that reports no size still gets one cell, of which it may show nothing.
        if (columns < 1) columns = 1;
        if (rows < 1) rows = 1;
    }

    bool has_colours() override { return painter_.colours != TerminalColours::MONO; }

    void take_over() override {
        if (taken_) return;
        std::fflush(stdout);
        termios found;
        const bool have_modes = tcgetattr(STDIN_FILENO, &found) == 0;
        const termios program = have_modes ? program_modes(found) : termios{};
        const std::string take = enter_alternate_ + hide_cursor_ + EXTENDED_KEYS_ON;
        hold_terminal(have_modes ? &found : nullptr, have_modes ? &program : nullptr,
                      give_back_bytes(ROW_BELOW_ANY), take);
        if (have_modes) {
            while (tcsetattr(STDIN_FILENO, TCSADRAIN, &program) < 0 && errno == EINTR) {
            }
        }
        write_terminal(take.data(), take.size());
        taken_ = true;
        follow_resize();
    }

    void give_back() override {
        if (!taken_) return;
        taken_ = false;
        int columns = 0, rows = 0;
        size(columns, rows);
        const std::string reset = give_back_bytes(rows - 1);
        write_terminal(reset.data(), reset.size());
        release_terminal();
    }

    void present(const uint8_t* video, int columns, int rows) override {
        if (!taken_) return;
        if (resize_pending_) follow_resize();
        std::string out;
        paint_terminal(painter_, video, columns, rows, out);
        write_terminal(out.data(), out.size());
    }

    int input_fd() override { return reader_.input_ended ? -1 : STDIN_FILENO; }

    bool next_key(BiosKey& key) override {
        if (!reader_.termkey) return false;
        uint64_t retry_at = 0;
        if (next_terminal_key(reader_, STDIN_FILENO, host_clock_ns(), key, retry_at)) return true;
        if (retry_at != 0) host_schedule_event(retry_at);
        return false;
    }

    void resized() override { resize_pending_ = true; }

  private:
    // What undoes the take-over. Without an alternate screen the program's screen would stay
    // under the shell's prompt: it is cleared, and the cursor left on the bottom row.
    std::string give_back_bytes(int bottom_row) const {
        const TerminalStrings& s = painter_.strings;
        std::string bytes = EXTENDED_KEYS_OFF;
        bytes += s.sgr0;
        bytes += show_cursor_;
        if (!leave_alternate_.empty()) {
            bytes += leave_alternate_;
        } else {
            bytes += s.clear;
            if (!s.cup.empty()) {
                const char* bottom = tiparm(s.cup.c_str(), bottom_row < 0 ? 0 : bottom_row, 0);
                if (bottom) bytes += bottom;
            }
        }
        return bytes;
    }

    void follow_resize() {
        resize_pending_ = false;
        int columns = 0, rows = 0;
        size(columns, rows);
        resize_painter(painter_, columns, rows);
    }

    TERMINAL* terminal_ = nullptr;
    KeyReader reader_;
    TerminalPainter painter_;
    std::string enter_alternate_, leave_alternate_, hide_cursor_, show_cursor_;
    bool taken_ = false;
    bool resize_pending_ = false;
};

const char SET_TERM_HINT[] = "; try TERM=xterm-256color";

}  // namespace

std::string console_refusal() {
    if (!isatty(STDIN_FILENO)) return "standard input is not a terminal";
    if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
    return "";
}

std::string display_refusal() {
    std::string refusal = console_refusal();
    if (!refusal.empty()) return refusal;
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') return std::string("TERM is not set") + SET_TERM_HINT;
    const std::string named = "TERM=" + printable(term);
    int error = 0;
    if (setupterm(term, STDOUT_FILENO, &error) != OK) {
        return named + " is not a known terminal type" + SET_TERM_HINT;
    }
    const bool full_screen =
        !string_capability("cup").empty() && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
    del_curterm(cur_term);
    if (!full_screen) return named + " cannot show a full screen" + SET_TERM_HINT;
    return "";
}

std::unique_ptr<DisplayHost> make_terminal_host() {
    return std::make_unique<TerminalHost>();
}

}  // namespace vpc
