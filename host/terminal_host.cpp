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

// ---------------------------------------------------------------- the key reader

bool open_key_reader(KeyReader& reader) {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    const bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    const char* term = std::getenv("TERM");
    reader.termkey = termkey_new_abstract(
        term && *term ? term : "dumb",
        (utf8 ? TERMKEY_FLAG_UTF8 : TERMKEY_FLAG_RAW) | TERMKEY_FLAG_CONVERTKP);
    if (reader.termkey) termkey_set_buffer_size(reader.termkey, TERMINAL_BUFFER_BYTES);
    return utf8;
}

// ---------------------------------------------------------------- the display host

namespace {

// At the take-over the terminal is asked, in this order, whether meta sends escape and
// bracketed paste are on (DECRQM), for its flags of the progressive keyboard protocol, for its
// modifyOtherKeys level, and for its device attributes, which every terminal answers last.
// The two modes are switched on right after the questions, which the terminal answers first.
constexpr char QUERIES[] =
    "\x1b[?1036$p"
    "\x1b[?2004$p"
    "\x1b[?u"
    "\x1b[?4m"
    "\x1b[c";
// Alt as Esc and the key (xterm sets the eighth bit otherwise), and pastes between markers.
constexpr char META_SENDS_ESCAPE_ON[] = "\x1b[?1036h";
constexpr char META_SENDS_ESCAPE_OFF[] = "\x1b[?1036l";
constexpr char BRACKETED_PASTE_ON[] = "\x1b[?2004h";
constexpr char BRACKETED_PASTE_OFF[] = "\x1b[?2004l";
// Modified keys as sequences: the progressive protocol's "disambiguate" on its stack, where
// the terminal answered for it; else xterm's modifyOtherKeys at level 2 (tmux's extended keys
// too), set back at the exit to the level the terminal reported, or to its own initial value.
constexpr char KEYBOARD_PROTOCOL_PUSH[] = "\x1b[>1u";
constexpr char KEYBOARD_PROTOCOL_POP[] = "\x1b[<u";
constexpr char MODIFY_OTHER_KEYS_2[] = "\x1b[>4;2m";
constexpr char MODIFY_OTHER_KEYS_INITIAL[] = "\x1b[>4m";
constexpr int MODIFY_OTHER_KEYS_LEVEL = 2;
// The first number of the device attributes of a VT220 and every later terminal.
constexpr int VT220_CONFORMANCE = 62;

// What the host has switched on in the terminal's keyboard, and what it found there.
struct KeyModes {
    bool keyboard_protocol = false;  // pushed
    bool modify_other_keys = false;  // set to level 2
    int modify_other_keys_found = -1;
    bool meta_sends_escape_found = false;  // on before the take-over: left on at the exit
    bool bracketed_paste_found = false;
    bool answers_complete = false;
};

// DECRPM states 1 and 3: set, and permanently set.
bool mode_was_set(int state) {
    return state == 1 || state == 3;
}

// Below the last row of any terminal: cursor addressing stops at the last row.
constexpr int ROW_BELOW_ANY = 998;

std::string string_capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
    return value;
}

// The modes the program runs the terminal in: every key a byte of its own, unechoed, with
// Ctrl+C, Ctrl+Z and Ctrl+S as keys; a line feed sent as it is, so that it moves the cursor one
// row down and nothing more (one byte where a cursor motion takes four), the rest of the output
// processing as the user had it.
termios program_modes(const termios& found) {
    termios raw_input = found;
    raw_input.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw_input.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_input.c_oflag &= ~tcflag_t(ONLCR);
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
        painter_.strings.rep_ascii_only = true;  // until the terminal has said what it is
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
        painter_.strings.line_feed_moves_down = have_modes;
        if (have_modes) reader_.erase_byte = found.c_cc[VERASE] == 0x08 ? 0x08 : 0x7F;
        modes_ = KeyModes{};
        reader_.answers = TerminalAnswers{};
        reader_.ctrl_letters_reported = false;
        hold_terminal(have_modes ? &found : nullptr, have_modes ? &program : nullptr,
                      give_back_bytes(ROW_BELOW_ANY), take_bytes());
        if (have_modes) {
            while (tcsetattr(STDIN_FILENO, TCSADRAIN, &program) < 0 && errno == EINTR) {
            }
        }
        const std::string first =
            enter_alternate_ + hide_cursor_ + QUERIES + META_SENDS_ESCAPE_ON + BRACKETED_PASTE_ON;
        write_terminal(first.data(), first.size());
        answers_taken_ = reader_.answers_seen;
        taken_ = true;
        follow_resize();
    }

    void give_back() override {
        if (!taken_) return;
        taken_ = false;
        int columns = 0, rows = 0;
        size(columns, rows);
        release_terminal(give_back_bytes(rows - 1));
    }

    void present(const uint8_t* video, int columns, int rows) override {
        if (!taken_) return;
        if (resize_pending_) follow_resize();
        std::string out;
        paint_terminal(painter_, video, columns, rows, out);
        write_terminal(out.data(), out.size());
    }

    int input_fd() override { return reader_.input_ended ? -1 : STDIN_FILENO; }

    void look_for_keys(bool readable) override {
        reader_.readable = readable;
        reader_.looks_told = true;
        reader_.drained = false;
    }

    bool next_key(BiosKey& key) override {
        if (!reader_.termkey) return false;
        uint64_t retry_at = 0;
        const bool found = next_terminal_key(reader_, STDIN_FILENO, host_clock_ns(), key, retry_at);
        if (reader_.answers_seen != answers_taken_) take_answers();
        if (found) return true;
        if (retry_at != 0) host_schedule_event(retry_at);
        return false;
    }

    PastedText take_paste() override { return vpc::take_paste(reader_); }

    void resized() override { resize_pending_ = true; }

  private:
    // The terminal's answers: the keyboard reports switched on that it has, and what the exit
    // must put back. Each is switched on once.
    void take_answers() {
        answers_taken_ = reader_.answers_seen;
        const TerminalAnswers& a = reader_.answers;
        if (a.meta_sends_escape >= 0)
            modes_.meta_sends_escape_found = mode_was_set(a.meta_sends_escape);
        if (a.bracketed_paste >= 0) modes_.bracketed_paste_found = mode_was_set(a.bracketed_paste);
        if (a.keyboard_flags >= 0 && !modes_.keyboard_protocol && !modes_.modify_other_keys) {
            modes_.keyboard_protocol = true;
            reader_.ctrl_letters_reported = true;
            write_terminal(KEYBOARD_PROTOCOL_PUSH, sizeof KEYBOARD_PROTOCOL_PUSH - 1);
        }
        if (a.device_attributes && !modes_.answers_complete) {
            modes_.answers_complete = true;
            // A terminal of the VT100's class repeats ASCII characters at most, whatever TERM
            // says (tmux and screen answer so, and tmux repeats only those).
            painter_.strings.rep_ascii_only = a.conformance < VT220_CONFORMANCE;
            modes_.modify_other_keys_found = a.modify_other_keys;
            if (!modes_.keyboard_protocol && a.modify_other_keys < MODIFY_OTHER_KEYS_LEVEL) {
                modes_.modify_other_keys = true;
                write_terminal(MODIFY_OTHER_KEYS_2, sizeof MODIFY_OTHER_KEYS_2 - 1);
            }
            // A terminal that knows the level reports Ctrl with a letter as a sequence now.
            if (!modes_.keyboard_protocol && a.modify_other_keys >= 0)
                reader_.ctrl_letters_reported = true;
        }
        update_held_bytes(give_back_bytes(ROW_BELOW_ANY), take_bytes());
    }

    // What takes the terminal again after a stop: the screen and the keyboard as the program has
    // them (the answers are not asked for again).
    std::string take_bytes() const {
        std::string bytes = enter_alternate_ + hide_cursor_;
        bytes += META_SENDS_ESCAPE_ON;
        bytes += BRACKETED_PASTE_ON;
        if (modes_.keyboard_protocol) bytes += KEYBOARD_PROTOCOL_PUSH;
        if (modes_.modify_other_keys) bytes += MODIFY_OTHER_KEYS_2;
        return bytes;
    }

    // The keyboard as the terminal had it: popped and set back on the program's screen (the
    // protocol's stack belongs to the screen), before the shell's comes back.
    std::string keyboard_reset_bytes() const {
        std::string bytes;
        if (modes_.keyboard_protocol) bytes += KEYBOARD_PROTOCOL_POP;
        if (modes_.modify_other_keys) {
            const int found = modes_.modify_other_keys_found;
            bytes +=
                found < 0 ? MODIFY_OTHER_KEYS_INITIAL : "\x1b[>4;" + std::to_string(found) + "m";
        }
        if (!modes_.bracketed_paste_found) bytes += BRACKETED_PASTE_OFF;
        if (!modes_.meta_sends_escape_found) bytes += META_SENDS_ESCAPE_OFF;
        return bytes;
    }

    // What undoes the take-over. Without an alternate screen the program's screen would stay
    // under the shell's prompt: it is cleared, and the cursor left on the bottom row.
    std::string give_back_bytes(int bottom_row) const {
        const TerminalStrings& s = painter_.strings;
        std::string bytes = keyboard_reset_bytes();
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
    KeyModes modes_;
    uint32_t answers_taken_ = 0;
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
