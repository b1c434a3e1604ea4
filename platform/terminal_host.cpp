// The display and keyboard of the virtual PC on a Linux terminal: ncursesw shows video memory,
// libtermkey splits the typed bytes into keys.
#include "platform/terminal_host.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>
// term.h names every terminfo capability as a macro; this one clashes with ordinary words.
#undef columns

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/terminal_host_shared.h"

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

// PC colour index to curses colour: the PC counts blue, green, red; curses red, green, blue.
constexpr short CURSES_COLOUR[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr uint8_t BLANK_ON_BLACK = 0x07;

// The cell shown where the terminal is larger than the text mode: a blank on black.
constexpr uint16_t PADDING_CELL = 0x0020;

// Signals for which ncurses puts in its own handlers when it starts; the machine has its own.
constexpr int CURSES_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGWINCH};

void append_capability(std::string& out, const char* name) {
    const char* value = tigetstr(name);
    if (value && value != reinterpret_cast<const char*>(-1)) out += value;
}

class TerminalHost final : public DisplayHost {
  public:
    TerminalHost() {
        utf8_ = open_key_reader(reader_);
        colours16_ = terminfo_has_16_colours();
    }
    ~TerminalHost() override {
        give_back();
        if (reader_.termkey) termkey_destroy(reader_.termkey);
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

    bool has_16_colours() override { return colours16_; }

    void take_over() override {
        if (screen_) return;
        std::fflush(stdout);
        termios found;
        const bool have_modes = tcgetattr(STDIN_FILENO, &found) == 0;

        struct sigaction before[std::size(CURSES_SIGNALS)];
        for (std::size_t i = 0; i < std::size(CURSES_SIGNALS); ++i)
            sigaction(CURSES_SIGNALS[i], nullptr, &before[i]);
        screen_ = newterm(nullptr, stdout, stdin);
        for (std::size_t i = 0; i < std::size(CURSES_SIGNALS); ++i)
            sigaction(CURSES_SIGNALS[i], &before[i], nullptr);
        if (!screen_) return;

        set_term(screen_);
        raw();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        typeahead(-1);  // curses never reads input here; it must not hold output back for it
        leaveok(stdscr, TRUE);
        curs_set(0);
        if (colours16_ && has_colors() && start_color() == OK) set_up_colour_pairs();

        std::string reset = EXTENDED_KEYS_OFF;
        append_capability(reset, "sgr0");
        append_capability(reset, "cnorm");
        append_capability(reset, "rmcup");
        std::string take;
        append_capability(take, "smcup");
        append_capability(take, "civis");
        take += EXTENDED_KEYS_ON;
        termios program;
        const bool have_program = have_modes && tcgetattr(STDIN_FILENO, &program) == 0;
        hold_terminal(have_modes ? &found : nullptr, have_program ? &program : nullptr, reset,
                      take);

        refresh();  // flushes what curses has sent so far, so that nothing comes between
        write_terminal(EXTENDED_KEYS_ON, sizeof EXTENDED_KEYS_ON - 1);
        shown_.clear();
        redraw_all_ = true;
    }

    void give_back() override {
        if (!screen_) return;
        write_terminal(EXTENDED_KEYS_OFF, sizeof EXTENDED_KEYS_OFF - 1);
        curs_set(1);
        endwin();  // leaves the alternate screen
        delscreen(screen_);
        screen_ = nullptr;
        release_terminal();
    }

    void present(const uint8_t* video, int columns, int rows) override {
        if (!screen_) return;
        if (resize_pending_) follow_resize();
        const int term_rows = LINES, term_columns = COLS;
        if (term_rows < 1 || term_columns < 1) return;
        const std::size_t cells =
            static_cast<std::size_t>(term_rows) * static_cast<std::size_t>(term_columns);
        if (shown_.size() != cells || shown_columns_ != term_columns) {
            shown_.assign(cells, 0);
            shown_columns_ = term_columns;
            redraw_all_ = true;
        }
        bool changed = false;
        for (int r = 0; r < term_rows; ++r) {
            for (int c = 0; c < term_columns; ++c) {
                uint16_t cell = PADDING_CELL;
                if (video && r < rows && c < columns) {
                    const uint16_t offset =
                        static_cast<uint16_t>(2u * static_cast<unsigned>(r * columns + c));
                    cell = static_cast<uint16_t>(video[offset] |
                                                 video[static_cast<uint16_t>(offset + 1)] << 8);
                }
                uint16_t& shown = shown_[static_cast<std::size_t>(r) * term_columns + c];
                if (!redraw_all_ && shown == cell) continue;
                shown = cell;
                draw_cell(r, c, static_cast<uint8_t>(cell), static_cast<uint8_t>(cell >> 8));
                changed = true;
            }
        }
        redraw_all_ = false;
        if (changed) refresh();
    }

    int input_fd() override { return reader_.input_ended ? -1 : STDIN_FILENO; }

    bool next_key(BiosKey& key) override {
        if (!reader_.termkey) return false;
        uint64_t retry_at = 0;
        if (next_terminal_key(reader_, STDIN_FILENO, clock_ns(), key, retry_at)) return true;
        if (retry_at != 0) schedule_event(retry_at);
        return false;
    }

    void resized() override { resize_pending_ = true; }

  private:
    static bool terminfo_has_16_colours() {
        int error = 0;
        if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return false;
        TERMINAL* probe = cur_term;
        const bool enough = tigetnum("colors") >= 16 && tigetnum("pairs") >= 256;
        del_curterm(probe);
        return enough;
    }

    // One pair per attribute: pair a shows attribute a. Pair 0 is the terminal's own default
    // colours, so attribute 00h is drawn otherwise (below).
    static void set_up_colour_pairs() {
        for (int a = 1; a < 256; ++a) {
            const int fg = CURSES_COLOUR[a & 7] + ((a & 0x08) ? 8 : 0);
            const int bg = CURSES_COLOUR[(a >> 4) & 7] + ((a & 0x80) ? 8 : 0);
            init_extended_pair(a, fg, bg);
        }
    }

    void follow_resize() {
        resize_pending_ = false;
        int columns = 0, rows = 0;
        size(columns, rows);
        resize_term(rows, columns);
        clearok(curscr, TRUE);
        redraw_all_ = true;
    }

    void draw_cell(int r, int c, uint8_t ch, uint8_t attribute) {
        attr_t attrs = A_NORMAL;
        int pair = 0;
        if (colours16_) {
            // Black on black shows nothing but its black cell, as a blank on black does.
            if (attribute == 0x00) {
                ch = ' ';
                attribute = BLANK_ON_BLACK;
            }
            pair = attribute;
        } else {
            // A monochrome adapter: any background is reverse video, the bright bit bold,
            // foreground 1 underlined, and attribute 00h shows nothing.
            if (attribute == 0x00) ch = ' ';
            if (attribute & 0xF0) attrs |= A_REVERSE;
            if (attribute & 0x08) attrs |= A_BOLD;
            if ((attribute & 0x07) == 0x01) attrs |= A_UNDERLINE;
        }
        wchar_t glyph[2] = {utf8_ ? static_cast<wchar_t>(cp437_to_unicode(ch))
                                  : static_cast<wchar_t>(cp437_to_ascii(ch)),
                            L'\0'};
        cchar_t cell;
        setcchar(&cell, glyph, attrs, 0, &pair);
        mvadd_wch(r, c, &cell);  // fails harmlessly in the last cell, after drawing it
    }

    SCREEN* screen_ = nullptr;
    KeyReader reader_;
    bool utf8_ = false;
    bool colours16_ = false;
    bool resize_pending_ = false;
    bool redraw_all_ = true;
    std::vector<uint16_t> shown_;  // the cells on the terminal, character and attribute
    int shown_columns_ = 0;
};

}  // namespace

std::unique_ptr<DisplayHost> make_terminal_host() {
    return std::make_unique<TerminalHost>();
}

}  // namespace vpc
