// The display and console hosts on a pseudo-terminal standing in for the user's terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/terminal_host.h"

namespace {

// A pseudo-terminal put in place of standard input and output for the life of the object. A
// thread drains what the hosts write, so that a large redraw never fills the terminal's buffer.
class PtyTerminal {
  public:
    PtyTerminal(const char* term, int columns, int rows) {
        setenv("TERM", term, 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave_ < 0) return;
        fcntl(master_, F_SETFL, O_NONBLOCK);
        set_size(columns, rows);
        std::fflush(stdout);
        saved_in_ = dup(STDIN_FILENO);
        saved_out_ = dup(STDOUT_FILENO);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        drain_ = std::thread([this] { drain(); });
    }
    ~PtyTerminal() {
        std::fflush(stdout);
        stop_ = true;
        if (drain_.joinable()) drain_.join();
        if (saved_in_ >= 0) dup2(saved_in_, STDIN_FILENO);
        if (saved_out_ >= 0) dup2(saved_out_, STDOUT_FILENO);
        for (int fd : {saved_in_, saved_out_, slave_, master_})
            if (fd >= 0) close(fd);
        std::setlocale(LC_CTYPE, "C");
    }
    bool ok() const { return saved_out_ >= 0; }
    void set_size(int columns, int rows) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &ws);
    }
    // What the hosts wrote since the last call: everything before a mark written after it.
    std::string output() {
        static const std::string MARK = "<end of output>";
        if (write(slave_, MARK.data(), MARK.size()) != ssize_t(MARK.size())) return "?";
        std::unique_lock<std::mutex> lock(mutex_);
        std::size_t at = std::string::npos;
        arrived_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return (at = received_.find(MARK)) != std::string::npos; });
        if (at == std::string::npos) return "?";
        std::string out = received_.substr(0, at);
        received_.erase(0, at + MARK.size());
        return out;
    }
    // Typed bytes, once they can be read on standard input.
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        pollfd p{STDIN_FILENO, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
    }
    termios modes() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }

  private:
    void drain() {
        char buffer[4096];
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buffer, std::size_t(n));
            arrived_.notify_all();
        }
    }

    int master_ = -1, slave_ = -1, saved_in_ = -1, saved_out_ = -1;
    std::thread drain_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string received_;
};

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// The text a terminal shows for the output, control sequences left out.
std::string visible_text(const std::string& out) {
    std::string text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\x1b') {
            text += out[i];
        } else if (i + 1 < out.size() && out[i + 1] == '[') {
            i += 2;
            while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E))
                ++i;
        } else {
            i += 2;  // a character set choice such as ESC ( B
        }
    }
    return text;
}

// Text-mode video memory of columns x rows cells.
struct Video {
    Video(int columns, int rows) : columns(columns), rows(rows), cells(65536) {}
    void set(int r, int c, uint8_t ch, uint8_t attribute) {
        const size_t offset = size_t(2 * (r * columns + c));
        cells[offset] = ch;
        cells[offset + 1] = attribute;
    }
    int columns, rows;
    std::vector<uint8_t> cells;
};

// While a PtyTerminal stands in, the test's own messages would go to it too, so each test
// records what it sees inside the terminal's scope and checks it afterwards.

// Colour from 8 colours up; monochrome below and where the terminal type is unknown.
TEST(TerminalHost, ColoursAsTheTerminalDescriptionSays) {
    const struct {
        const char* term;
        bool colours;
    } cases[] = {{"xterm-256color", true}, {"screen-256color", true}, {"xterm", true},
                 {"linux", true},          {"vt100", false},          {"no-such-terminal", false}};
    for (const auto& c : cases) {
        bool colours;
        {
            PtyTerminal pty(c.term, 80, 25);
            ASSERT_TRUE(pty.ok());
            colours = vpc::make_terminal_host()->has_colours();
        }
        EXPECT_EQ(colours, c.colours) << c.term;
    }
}

// With 8 colours a bright colour is a base colour of its own, a bright foreground bold as well;
// bold goes off again only through the reset.
TEST(TerminalHost, EightColoursShowBrightColoursInBaseColours) {
    std::string out;
    {
        PtyTerminal pty("xterm", 20, 1);
        ASSERT_TRUE(pty.ok());
        auto host = vpc::make_terminal_host();
        host->take_over();
        pty.output();
        Video video(20, 1);
        for (int c = 0; c < 20; ++c)
            video.set(0, c, ' ', 0x07);
        video.set(0, 0, 'Y', 0x1E);  // bright yellow on blue
        video.set(0, 1, 'W', 0xF1);  // blue on bright white
        host->present(video.cells.data(), 20, 1);
        out = pty.output();
        host->give_back();
    }
    // Bold and the colours in one sequence.
    const std::string yellow_as_red = "\x1b[1;31;44mY";
    const std::string blue_on_cyan = "\x1b(B\x1b[m\x1b[34;46mW";
    EXPECT_TRUE(contains(out, yellow_as_red)) << testing::PrintToString(out);
    EXPECT_TRUE(contains(out, blue_on_cyan)) << testing::PrintToString(out);
    EXPECT_FALSE(contains(out, "\x1b[9")) << "a bright colour the terminal does not have";
    EXPECT_FALSE(contains(out, "\x1b[10"));
}

// The take-over asks the terminal about its keyboard and switches on Alt as Esc and bracketed
// paste right after the questions; a terminal that answers nothing gets nothing more, and both
// modes are switched off again at the exit.
TEST(TerminalHost, TakeOverAndGiveBackLeaveTheModesAsFound) {
    termios before, during, after;
    std::string taken, given;
    {
        PtyTerminal pty("xterm-256color", 80, 25);
        ASSERT_TRUE(pty.ok());
        before = pty.modes();
        auto host = vpc::make_terminal_host();
        host->take_over();
        during = pty.modes();
        taken = pty.output();
        host->give_back();
        after = pty.modes();
        given = pty.output();
    }
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_TRUE(contains(taken, "\x1b[?1049h"));  // alternate screen
    EXPECT_TRUE(contains(taken, "\x1b[?25l"));    // cursor hidden
    EXPECT_TRUE(
        contains(taken, "\x1b[?1036$p\x1b[?2004$p\x1b[?u\x1b[?4m\x1b[c\x1b[?1036h\x1b[?2004h"))
        << testing::PrintToString(taken);
    EXPECT_FALSE(contains(taken, "\x1b[>")) << "no key reports asked for before the answers";
    EXPECT_TRUE(same_modes(after, before));
    EXPECT_TRUE(contains(given, "\x1b[?2004l\x1b[?1036l")) << testing::PrintToString(given);
    EXPECT_FALSE(contains(given, "\x1b[>4")) << testing::PrintToString(given);
    EXPECT_FALSE(contains(given, "\x1b[<u"));
    EXPECT_TRUE(contains(given, "\x1b[?1049l"));
    EXPECT_TRUE(contains(given, "\x1b[?25h"));
}

// What the host switches on after the terminal's answers, and puts back at the exit, for the
// answers real terminals give: the progressive protocol pushed and popped on the program's
// screen, else modifyOtherKeys at level 2 (never lower than the level found) and back to it;
// meta sends escape and bracketed paste left on where they were on.
TEST(TerminalHost, KeyReportsFollowTheTerminalsAnswers) {
    const struct {
        const char* terminal;
        const char* answers;
        const char* switched_on;  // after the answers; "" for nothing
        const char* given_back;   // before the alternate screen is left
    } cases[] = {
        {"kitty, foot", "\x1b[?0u\x1b[?62;52c", "\x1b[>1u", "\x1b[<u\x1b[?2004l\x1b[?1036l"},
        {"xterm", "\x1b[?1036;2$y\x1b[?2004;2$y\x1b[>4;0m\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
         "\x1b[>4;2m", "\x1b[>4;0m\x1b[?2004l\x1b[?1036l"},
        {"xterm with modifyOtherKeys 1", "\x1b[?1036;2$y\x1b[?2004;2$y\x1b[>4;1m\x1b[?64c",
         "\x1b[>4;2m", "\x1b[>4;1m\x1b[?2004l\x1b[?1036l"},
        {"xterm with modifyOtherKeys 2 and metaSendsEscape",
         "\x1b[?1036;1$y\x1b[?2004;2$y\x1b[>4;2m\x1b[?64c", "", "\x1b[?2004l"},
        {"tmux", "\x1b[?1;2c", "\x1b[>4;2m", "\x1b[>4m\x1b[?2004l\x1b[?1036l"},
        {"bracketed paste on already", "\x1b[?2004;1$y\x1b[?1;2c", "\x1b[>4;2m",
         "\x1b[>4m\x1b[?1036l"},
    };
    for (const auto& c : cases) {
        std::string switched_on, stopped, continued, given, afterwards;
        {
            PtyTerminal pty("xterm-256color", 80, 25);
            ASSERT_TRUE(pty.ok());
            auto host = vpc::make_terminal_host();
            host->take_over();
            pty.output();
            pty.type(c.answers);
            vpc::BiosKey key{};
            while (host->next_key(key)) {
            }
            switched_on = pty.output();
            vpc::terminal_emergency_stop();
            stopped = pty.output();
            vpc::terminal_emergency_continue();
            continued = pty.output();
            host->give_back();
            given = pty.output();
            vpc::terminal_emergency_restore();
            afterwards = pty.output();
        }
        SCOPED_TRACE(c.terminal);
        EXPECT_EQ(switched_on, c.switched_on);
        EXPECT_TRUE(contains(given, std::string(c.given_back) + "\x1b(B\x1b[m"))
            << testing::PrintToString(given);
        EXPECT_TRUE(contains(stopped, c.given_back)) << testing::PrintToString(stopped);
        EXPECT_TRUE(contains(continued, std::string("\x1b[?1036h\x1b[?2004h") + c.switched_on))
            << testing::PrintToString(continued);
        EXPECT_EQ(afterwards, "") << "given back once";
    }
}

// Where the terminal reports Ctrl with a letter as a sequence (xterm at modifyOtherKeys 2),
// the byte 08h is Backspace with Ctrl, as xterm sends it; where it does not (tmux), 08h is
// Ctrl+H, which is BkSp.
TEST(TerminalHost, CtrlBackspaceByteFollowsTheTerminal) {
    const struct {
        const char* answers;
        uint8_t ch_of_08h;
    } cases[] = {{"\x1b[>4;0m\x1b[?64c", 0x7F}, {"\x1b[?1;2c", 0x08}, {"\x1b[?0u\x1b[?62c", 0x7F}};
    for (const auto& c : cases) {
        std::vector<vpc::BiosKey> keys;
        {
            PtyTerminal pty("xterm-256color", 80, 25);
            ASSERT_TRUE(pty.ok());
            auto host = vpc::make_terminal_host();
            host->take_over();
            pty.type(c.answers);
            vpc::BiosKey key{};
            while (host->next_key(key)) {
            }
            pty.type("\x08\x7f");
            while (host->next_key(key))
                keys.push_back(key);
            host->give_back();
        }
        SCOPED_TRACE(testing::PrintToString(std::string(c.answers)));
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0].ch, c.ch_of_08h);
        EXPECT_EQ(keys[0].scan, 0x0E);
        EXPECT_EQ(keys[1].ch, 0x08);  // the erase character, DEL: BkSp
    }
}

// From signal handlers: a stop (job control) gives the terminal back as it was found and the
// continue takes it again as the program had it; a fatal signal gives it back once and for all.
TEST(TerminalHost, EmergencyPathsGiveTheTerminalBack) {
    termios before, during, stopped, continued, restored, after;
    std::string stop_output, continue_output, reset, again;
    {
        PtyTerminal pty("xterm-256color", 80, 25);
        ASSERT_TRUE(pty.ok());
        before = pty.modes();
        auto host = vpc::make_terminal_host();
        host->take_over();
        during = pty.modes();
        pty.output();
        vpc::terminal_emergency_stop();
        stopped = pty.modes();
        stop_output = pty.output();
        vpc::terminal_emergency_continue();
        continued = pty.modes();
        continue_output = pty.output();
        vpc::terminal_emergency_restore();
        restored = pty.modes();
        reset = pty.output();
        vpc::terminal_emergency_restore();
        vpc::terminal_emergency_continue();
        again = pty.output();
        host->give_back();
        after = pty.modes();
    }
    EXPECT_TRUE(same_modes(stopped, before));
    EXPECT_TRUE(contains(stop_output, "\x1b[?1049l"));
    EXPECT_TRUE(contains(stop_output, "\x1b[?2004l\x1b[?1036l"));
    EXPECT_TRUE(same_modes(continued, during));
    EXPECT_TRUE(contains(continue_output, "\x1b[?1049h"));
    EXPECT_TRUE(contains(continue_output, "\x1b[?25l"));
    EXPECT_TRUE(contains(continue_output, "\x1b[?1036h\x1b[?2004h"));
    EXPECT_FALSE(contains(continue_output, "\x1b[?u")) << "the questions are asked once";
    EXPECT_TRUE(same_modes(restored, before));
    EXPECT_TRUE(contains(reset, "\x1b[?2004l\x1b[?1036l"));
    EXPECT_TRUE(contains(reset, "\x1b[?1049l"));
    EXPECT_EQ(again, "");
    EXPECT_TRUE(same_modes(after, before));
}

TEST(TerminalHost, OnlyChangedCellsAreSent) {
    std::string first, unchanged, second;
    {
        PtyTerminal pty("xterm-256color", 20, 4);
        ASSERT_TRUE(pty.ok());
        auto host = vpc::make_terminal_host();
        host->take_over();
        pty.output();
        Video video(20, 4);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 20; ++c)
                video.set(r, c, uint8_t('a' + c), 0x07);
        video.set(0, 0, 0x82, 0x1E);
        video.set(1, 5, 0xC4, 0x07);
        host->present(video.cells.data(), 20, 4);
        first = pty.output();
        host->present(video.cells.data(), 20, 4);
        unchanged = pty.output();
        video.set(2, 3, 0xDB, 0x07);
        host->present(video.cells.data(), 20, 4);
        second = pty.output();
        host->give_back();
    }
    EXPECT_TRUE(contains(first, "\xC3\xA9"));      // 82h
    EXPECT_TRUE(contains(first, "\xE2\x94\x80"));  // C4h
    EXPECT_TRUE(contains(first, "\x1b[93;44m"));   // bright yellow on blue, 1Eh
    EXPECT_EQ(unchanged, "");
    EXPECT_TRUE(contains(second, "\xE2\x96\x88"));  // DBh
    EXPECT_EQ(visible_text(second), "\xE2\x96\x88") << testing::PrintToString(second);
}

TEST(TerminalHost, MonochromeTerminalShowsAttributesAsVideoModes) {
    bool colours = true;
    std::string out;
    {
        PtyTerminal pty("vt100", 20, 2);
        ASSERT_TRUE(pty.ok());
        auto host = vpc::make_terminal_host();
        colours = host->has_colours();
        host->take_over();
        pty.output();
        Video video(20, 2);
        for (int c = 0; c < 20; ++c)
            video.set(0, c, ' ', 0x07);
        for (int c = 0; c < 20; ++c)
            video.set(1, c, ' ', 0x07);
        video.set(0, 0, 'R', 0x70);
        video.set(0, 2, 'B', 0x0F);
        video.set(0, 4, 'U', 0x01);
        video.set(0, 6, 'X', 0x00);
        host->present(video.cells.data(), 20, 2);
        out = pty.output();
        host->give_back();
    }
    EXPECT_FALSE(colours);
    EXPECT_TRUE(contains(out, "\x1b[7m") || contains(out, ";7m")) << testing::PrintToString(out);
    EXPECT_TRUE(contains(out, "\x1b[1m") || contains(out, ";1m"));
    EXPECT_TRUE(contains(out, "\x1b[4m") || contains(out, ";4m"));
    EXPECT_TRUE(contains(out, "R") && contains(out, "B") && contains(out, "U"));
    EXPECT_FALSE(contains(out, "X"));
    EXPECT_FALSE(contains(out, "\x1b[3"));  // no colours
}

// The terminal shows the top-left part of video memory and pads the rest with blanks.
TEST(TerminalHost, VideoIsClippedToTheTerminal) {
    std::string out, grown;
    {
        PtyTerminal pty("xterm-256color", 10, 2);
        ASSERT_TRUE(pty.ok());
        auto host = vpc::make_terminal_host();
        host->take_over();
        pty.output();
        Video video(20, 3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 20; ++c)
                video.set(r, c, uint8_t(r == 2 ? 'Z' : 'a' + c), 0x07);
        host->present(video.cells.data(), 20, 3);
        out = pty.output();
        // Grown, the terminal shows the rest at once.
        pty.set_size(30, 4);
        host->resized();
        host->present(video.cells.data(), 20, 3);
        grown = pty.output();
        host->give_back();
    }
    EXPECT_TRUE(contains(out, "abcdefghij")) << testing::PrintToString(out);
    EXPECT_FALSE(contains(out, "k"));
    EXPECT_FALSE(contains(out, "Z"));
    EXPECT_TRUE(contains(grown, "klmnopqrst")) << testing::PrintToString(grown);
    EXPECT_TRUE(contains(grown, "Z"));
}

TEST(TerminalHost, AnyTerminalSizeIsSurvived) {
    const struct {
        int columns, rows, reported_columns, reported_rows;
    } sizes[] = {{0, 0, 1, 1}, {1, 1, 1, 1}, {3, 1, 3, 1}, {1, 40, 1, 40}, {300, 120, 300, 120}};
    Video video(80, 25);
    for (int i = 0; i < 80 * 25; ++i)
        video.set(i / 80, i % 80, uint8_t(i), uint8_t(i * 7));
    int reported[std::size(sizes)][2] = {};
    {
        PtyTerminal pty("xterm-256color", 80, 25);
        ASSERT_TRUE(pty.ok());
        auto host = vpc::make_terminal_host();
        host->take_over();
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            pty.set_size(sizes[i].columns, sizes[i].rows);
            host->size(reported[i][0], reported[i][1]);
            host->resized();
            host->present(video.cells.data(), 80, 25);
            host->present(video.cells.data(), 80, 25);
            pty.output();
        }
        host->give_back();
    }
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        EXPECT_EQ(reported[i][0], sizes[i].reported_columns) << i;
        EXPECT_EQ(reported[i][1], sizes[i].reported_rows) << i;
    }
}

// Whether the bytes are well-formed UTF-8.
bool is_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const uint8_t lead = uint8_t(text[i]);
        const int more = lead < 0x80             ? 0
                         : (lead & 0xE0) == 0xC0 ? 1
                         : (lead & 0xF0) == 0xE0 ? 2
                         : (lead & 0xF8) == 0xF0 ? 3
                                                 : -1;
        if (more < 0 || i + std::size_t(more) >= text.size() + (more == 0 ? 1 : 0)) return false;
        for (int k = 1; k <= more; ++k)
            if ((uint8_t(text[i + std::size_t(k)]) & 0xC0) != 0x80) return false;
        i += std::size_t(more) + 1;
    }
    return true;
}

// Every character with every attribute, in two screens of 256 columns by 128 rows (cell (r, c)
// is character c with attribute r, then r + 80h), on a colour and on a monochrome terminal, in
// UTF-8 and outside it, where only ASCII stand-ins may reach the terminal.
TEST(TerminalHost, EveryCharacterWithEveryAttributeIsShown) {
    const struct {
        const char* term;
        const char* locale;
        bool utf8;
    } cases[] = {{"xterm-256color", "C.UTF-8", true},
                 {"xterm-256color", "C", false},
                 {"xterm", "C.UTF-8", true},
                 {"vt100", "C", false}};
    constexpr int COLUMNS = 256, ROWS = 128;
    for (const auto& c : cases) {
        std::string shown;
        termios before{}, after{};
        {
            PtyTerminal pty(c.term, COLUMNS, ROWS);
            ASSERT_TRUE(pty.ok());
            setenv("LC_ALL", c.locale, 1);
            before = pty.modes();
            auto host = vpc::make_terminal_host();
            host->take_over();
            pty.output();
            Video video(COLUMNS, ROWS);
            for (int half = 0; half < 2; ++half) {
                for (int r = 0; r < ROWS; ++r)
                    for (int col = 0; col < COLUMNS; ++col)
                        video.set(r, col, uint8_t(col), uint8_t(r + half * 0x80));
                host->present(video.cells.data(), COLUMNS, ROWS);
                shown += pty.output();
            }
            host->give_back();
            after = pty.modes();
        }
        SCOPED_TRACE(testing::Message() << c.term << " in " << c.locale);
        EXPECT_TRUE(same_modes(after, before));
        const std::string text = visible_text(shown);
        if (c.utf8) {
            EXPECT_TRUE(is_utf8(text));
            for (const char* glyph : {"\xE2\x98\xBA", "\xE2\x8C\x82", "\xC3\x87", "\xE2\x96\x88",
                                      "\xCE\xB1", "\xC2\xA0"})  // 01h 7Fh 80h DBh E0h FFh
                EXPECT_TRUE(contains(text, glyph)) << testing::PrintToString(std::string(glyph));
        } else {
            for (const char ch : text)
                ASSERT_LT(uint8_t(ch), 0x80) << "8-bit byte on a terminal outside UTF-8";
            EXPECT_TRUE(contains(text, "#")) << "the stand-in of the blocks";
        }
    }
}

// Sizes that change faster than the screen is shown: only the last one counts, and the screen
// after it is whole, whatever came before (nothing, one cell, more than the text mode).
TEST(TerminalHost, RapidResizesEndInTheLastSize) {
    Video video(80, 25);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            video.set(r, c, uint8_t(r == 1 ? 'B' : 'A' + c % 26), 0x07);
    const struct {
        int columns, rows;
    } storm[] = {{0, 0}, {1, 1}, {400, 300}, {2, 100}, {100, 2}, {0, 50}, {7, 0}, {255, 255}};
    std::string last;
    {
        PtyTerminal pty("xterm-256color", 80, 25);
        ASSERT_TRUE(pty.ok());
        auto host = vpc::make_terminal_host();
        host->take_over();
        host->present(video.cells.data(), 80, 25);
        for (int round = 0; round < 3; ++round) {
            for (const auto& size : storm) {
                pty.set_size(size.columns, size.rows);
                host->resized();
                // Every other size is shown before the next arrives.
                if ((&size - storm) % 2 == round % 2) host->present(video.cells.data(), 80, 25);
            }
        }
        pty.output();
        pty.set_size(5, 1);
        host->resized();
        host->resized();
        host->present(video.cells.data(), 80, 25);
        last = visible_text(pty.output());
        host->give_back();
    }
    EXPECT_TRUE(contains(last, "ABCDE")) << testing::PrintToString(last);
    EXPECT_FALSE(contains(last, "F"));
    EXPECT_FALSE(contains(last, "B\nB"));
    EXPECT_FALSE(contains(last, "BBBBB"));  // row 1 is off the terminal
}

// ---------------------------------------------------------------- console host

TEST(ConsoleHost, RawInputForTheRunAndTheModesBackExactly) {
    termios before, during, restored, stopped, continued, after_signal;
    {
        PtyTerminal pty("xterm-256color", 80, 25);
        ASSERT_TRUE(pty.ok());
        before = pty.modes();
        auto console = vpc::make_console_host();
        console->start();
        during = pty.modes();
        console->restore();
        restored = pty.modes();
        console->start();
        vpc::terminal_emergency_stop();
        stopped = pty.modes();
        vpc::terminal_emergency_continue();
        continued = pty.modes();
        vpc::terminal_emergency_restore();
        after_signal = pty.modes();
    }
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(during.c_iflag & (ICRNL | IXON));
    EXPECT_EQ(during.c_oflag, before.c_oflag);  // line feeds still start a new line
    EXPECT_TRUE(same_modes(restored, before));
    EXPECT_TRUE(same_modes(stopped, before));
    EXPECT_TRUE(same_modes(continued, during));
    EXPECT_TRUE(same_modes(after_signal, before));
}

TEST(ConsoleHost, KeysBecomeGetchBytes) {
    const std::vector<int> expected = {'a', 0x0D, 0x08, 0x00, 0x74, 0x03, 0x00, 0x3B};
    std::vector<int> bytes;
    {
        PtyTerminal pty("xterm-256color", 80, 25);
        ASSERT_TRUE(pty.ok());
        auto console = vpc::make_console_host();
        console->start();
        pty.type("a\r\x7f\x1b[1;5C\x03\x1bOP");
        uint8_t byte = 0;
        // The terminal may pass the bytes on in more than one piece.
        for (int piece = 0; piece < 10 && bytes.size() < expected.size(); ++piece) {
            while (console->next_byte(byte))
                bytes.push_back(byte);
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (bytes.size() < expected.size()) poll(&p, 1, 100);
        }
        console->restore();
    }
    EXPECT_EQ(bytes, expected);
}

TEST(ConsoleHost, ControlBytesActAndOthersShowAsGlyphs) {
    const struct {
        uint8_t ch;
        const char* shown;
    } cases[] = {
        {'A', "A"},
        {0x0D, "\r"},
        {0x0A, "\r\n"},
        {0x07, "\a"},
        {0x08, "\b"},
        {0x09, "\xE2\x97\x8B"},
        {0x01, "\xE2\x98\xBA"},
        {0x1B, "\xE2\x86\x90"},
        {0xC4, "\xE2\x94\x80"},
    };
    std::vector<std::string> shown;
    {
        PtyTerminal pty("xterm-256color", 80, 25);
        ASSERT_TRUE(pty.ok());
        auto console = vpc::make_console_host();
        console->start();
        for (const auto& c : cases) {
            console->put_char(c.ch);
            shown.push_back(pty.output());
        }
        console->restore();
    }
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(shown[i], cases[i].shown) << std::hex << int(cases[i].ch);
}

// Outside UTF-8 every byte from the line reaches the terminal as one printable ASCII character,
// but for the four that act.
TEST(ConsoleHost, EveryByteShowsAsAsciiOutsideUtf8) {
    std::vector<std::string> shown;
    {
        PtyTerminal pty("vt100", 80, 25);
        ASSERT_TRUE(pty.ok());
        setenv("LC_ALL", "C", 1);
        auto console = vpc::make_console_host();
        console->start();
        for (int ch = 0; ch <= 0xFF; ++ch) {
            console->put_char(uint8_t(ch));
            shown.push_back(pty.output());
        }
        console->restore();
    }
    ASSERT_EQ(shown.size(), 256u);
    for (int ch = 0; ch <= 0xFF; ++ch) {
        if (ch == 0x07 || ch == 0x08 || ch == 0x0A || ch == 0x0D) continue;
        ASSERT_EQ(shown[ch].size(), 1u) << std::hex << ch;
        EXPECT_TRUE(shown[ch][0] >= 0x20 && shown[ch][0] < 0x7F) << std::hex << ch;
    }
}

}  // namespace
