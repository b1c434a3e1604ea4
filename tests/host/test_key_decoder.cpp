#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/key_decoder.h"
#include "tests/host/pc_keyboard_keys.h"

namespace {

constexpr uint64_t MS = 1'000'000;
constexpr uint8_t SH = 0x02;  // left Shift in the BIOS shift flags

// A decoder as the terminal host builds it, for one terminal type, fed by hand.
struct Terminal {
    explicit Terminal(const char* term, int encoding = TERMKEY_FLAG_UTF8) {
        reader.termkey = termkey_new_abstract(term, encoding | TERMKEY_FLAG_CONVERTKP);
    }
    ~Terminal() { termkey_destroy(reader.termkey); }
    void push(const std::string& bytes) {
        vpc::push_terminal_bytes(reader, bytes.data(), bytes.size());
    }
    // Every key the bytes make, giving up on a waiting sequence when its time has passed.
    std::vector<vpc::BiosKey> keys(const std::string& bytes) {
        push(bytes);
        std::vector<vpc::BiosKey> out;
        uint64_t now = 0, retry = 0;
        vpc::BiosKey key{};
        for (;;) {
            if (vpc::read_terminal_key(reader, now, key, retry)) {
                out.push_back(key);
            } else if (retry != 0) {
                now = retry;
            } else {
                return out;
            }
        }
    }
    vpc::KeyReader reader;
};

void expect_one_key(const std::vector<vpc::BiosKey>& keys, uint8_t ch, uint8_t scan,
                    uint8_t flags) {
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].ch, ch);
    EXPECT_EQ(keys[0].scan, scan);
    EXPECT_EQ(keys[0].shift_flags, flags);
}

struct KeyCase {
    const char* what;
    const char* bytes;
    uint8_t ch, scan, flags;
};

// What xterm and tmux send (tmux with extended-keys on, in both of its report formats), with
// the key the PC keyboard gives for it.
const KeyCase KEY_CASES[] = {
    {"Up", "\x1b[A", 0x00, 0x48, 0},
    {"Up, application mode", "\x1bOA", 0x00, 0x48, 0},
    {"Down", "\x1b[B", 0x00, 0x50, 0},
    {"Left", "\x1b[D", 0x00, 0x4B, 0},
    {"Right", "\x1bOC", 0x00, 0x4D, 0},
    {"Home", "\x1b[H", 0x00, 0x47, 0},
    {"Home, application mode", "\x1bOH", 0x00, 0x47, 0},
    {"Home, VT220 Find", "\x1b[1~", 0x00, 0x47, 0},
    {"End", "\x1b[F", 0x00, 0x4F, 0},
    {"End, VT220 Select", "\x1b[4~", 0x00, 0x4F, 0},
    {"PgUp", "\x1b[5~", 0x00, 0x49, 0},
    {"PgDn", "\x1b[6~", 0x00, 0x51, 0},
    {"Ins", "\x1b[2~", 0x00, 0x52, 0},
    {"Del", "\x1b[3~", 0x00, 0x53, 0},
    {"F1", "\x1bOP", 0x00, 0x3B, 0},
    {"F1, VT220", "\x1b[11~", 0x00, 0x3B, 0},
    {"F10", "\x1b[21~", 0x00, 0x44, 0},
    {"F4", "\x1bOS", 0x00, 0x3E, 0},
    {"F5", "\x1b[15~", 0x00, 0x3F, 0},
    {"F7", "\x1b[18~", 0x00, 0x41, 0},
    {"F8", "\x1b[19~", 0x00, 0x42, 0},
    {"F9", "\x1b[20~", 0x00, 0x43, 0},
    {"Shift+F5", "\x1b[15;2~", 0x00, 0x58, SH},
    {"Shift+F7", "\x1b[18;2~", 0x00, 0x5A, SH},
    {"Shift+F8", "\x1b[19;2~", 0x00, 0x5B, SH},
    {"Shift+Up", "\x1b[1;2A", 0x00, 0x48, SH},
    {"Shift+Down", "\x1b[1;2B", 0x00, 0x50, SH},
    {"Shift+Left", "\x1b[1;2D", 0x00, 0x4B, SH},
    {"Shift+Right", "\x1b[1;2C", 0x00, 0x4D, SH},
    {"Shift+Home", "\x1b[1;2H", 0x00, 0x47, SH},
    {"Shift+End", "\x1b[1;2F", 0x00, 0x4F, SH},
    {"Shift+PgUp", "\x1b[5;2~", 0x00, 0x49, SH},
    {"Shift+PgDn", "\x1b[6;2~", 0x00, 0x51, SH},
    {"Shift+Ins", "\x1b[2;2~", 0x00, 0x52, SH},
    {"Shift+Del", "\x1b[3;2~", 0x00, 0x53, SH},
    {"Ctrl+Left", "\x1b[1;5D", 0x00, 0x73, 0},
    {"Ctrl+Right", "\x1b[1;5C", 0x00, 0x74, 0},
    {"Ctrl+Up", "\x1b[1;5A", 0x00, 0x8D, 0},
    {"Ctrl+Down", "\x1b[1;5B", 0x00, 0x91, 0},
    {"Ctrl+Home", "\x1b[1;5H", 0x00, 0x77, 0},
    {"Ctrl+End", "\x1b[1;5F", 0x00, 0x75, 0},
    {"Ctrl+PgUp", "\x1b[5;5~", 0x00, 0x84, 0},
    {"Ctrl+PgDn", "\x1b[6;5~", 0x00, 0x76, 0},
    {"Shift+Ctrl+Left", "\x1b[1;6D", 0x00, 0x73, SH},
    {"Shift+Ctrl+Right", "\x1b[1;6C", 0x00, 0x74, SH},
    {"Shift+Ctrl+PgUp", "\x1b[5;6~", 0x00, 0x84, SH},
    {"Shift+Ctrl+PgDn", "\x1b[6;6~", 0x00, 0x76, SH},
    {"Alt+Q", "\x1bq", 0x00, 0x10, 0},
    {"Alt+Shift+Q", "\x1bQ", 0x00, 0x10, 0},
    {"Alt+Q, CSI u", "\x1b[113;3u", 0x00, 0x10, 0},
    {"Alt+Q, CSI 27", "\x1b[27;3;113~", 0x00, 0x10, 0},
    {"Alt+R", "\x1br", 0x00, 0x13, 0},
    {"Alt+T", "\x1bt", 0x00, 0x14, 0},
    {"Alt+I", "\x1bi", 0x00, 0x17, 0},
    {"Alt+S", "\x1bs", 0x00, 0x1F, 0},
    {"Alt+F",
     "\x1b"
     "f",
     0x00, 0x21, 0},
    {"Alt+H", "\x1bh", 0x00, 0x23, 0},
    {"Alt+L", "\x1bl", 0x00, 0x26, 0},
    {"Alt+X", "\x1bx", 0x00, 0x2D, 0},
    {"Alt+C",
     "\x1b"
     "c",
     0x00, 0x2E, 0},
    {"Alt+V", "\x1bv", 0x00, 0x2F, 0},
    {"Alt+B",
     "\x1b"
     "b",
     0x00, 0x30, 0},
    {"Alt+N", "\x1bn", 0x00, 0x31, 0},
    {"Alt+M", "\x1bm", 0x00, 0x32, 0},
    {"BkSp (DEL byte)", "\x7f", 0x08, 0x0E, 0},
    {"Shift+BkSp, CSI u", "\x1b[127;2u", 0x08, 0x0E, SH},
    {"Shift+BkSp, CSI 27", "\x1b[27;2;127~", 0x08, 0x0E, SH},
    {"BkSp (Ctrl+H byte, stty erase ^H)", "\x08", 0x08, 0x0E, 0},
    {"Ctrl+H, CSI u", "\x1b[104;5u", 0x08, 0x0E, 0},
    {"Ctrl+H, CSI 27", "\x1b[27;5;104~", 0x08, 0x0E, 0},
    {"Ctrl+BkSp, CSI u", "\x1b[127;5u", 0x7F, 0x0E, 0},
    {"Ctrl+BkSp, CSI 27", "\x1b[27;5;127~", 0x7F, 0x0E, 0},
    {"Tab", "\t", 0x09, 0x0F, 0},
    {"Shift+Tab", "\x1b[Z", 0x00, 0x0F, SH},
    {"Enter", "\r", 0x0D, 0x1C, 0},
    {"Ctrl+Enter, CSI 27", "\x1b[27;5;13~", 0x0A, 0x1C, 0},
    {"Ctrl+Enter, CSI u", "\x1b[13;5u", 0x0A, 0x1C, 0},
    {"Ctrl+J", "\n", 0x0A, 0x24, 0},
    {"Ctrl+A", "\x01", 0x01, 0x1E, 0},
    {"Ctrl+Z", "\x1a", 0x1A, 0x2C, 0},
    {"Ctrl+Y", "\x19", 0x19, 0x15, 0},
    {"Ctrl+Shift+Z, CSI u", "\x1b[122;6u", 0x1A, 0x2C, SH},
    {"Ctrl+Shift+Z, CSI u with the capital (tmux)", "\x1b[90;6u", 0x1A, 0x2C, SH},
    {"Ctrl+Shift+Z, CSI 27", "\x1b[27;6;90~", 0x1A, 0x2C, SH},
    {"Ctrl+]", "\x1d", 0x1D, 0x00, 0},
    {"a", "a", 0x61, 0x1E, 0},
    {"Shift+A, modifyOtherKeys 2", "\x1b[27;2;65~", 0x41, 0x1E, 0},
    {"Ctrl+A, modifyOtherKeys 2", "\x1b[27;5;97~", 0x01, 0x1E, 0},
    {"Shift+Space, modifyOtherKeys 2", "\x1b[27;2;32~", 0x20, 0x39, 0},
    {"Shift+A is only its character", "A", 0x41, 0x1E, 0},
    {"Space", " ", 0x20, 0x39, 0},
    {"~", "~", 0x7E, 0x00, 0},
    {"e acute", "\xC3\xA9", 0x82, 0x00, 0},
    {"half", "\xC2\xBD", 0xAB, 0x00, 0},
};

const char* const TERMINALS[] = {"xterm-256color", "screen-256color", "tmux-256color"};

TEST(KeyDecoder, TerminalSequencesGiveTheirBiosKeys) {
    for (const char* term : TERMINALS) {
        Terminal t(term);
        ASSERT_NE(t.reader.termkey, nullptr) << term;
        for (const KeyCase& c : KEY_CASES) {
            SCOPED_TRACE(testing::Message() << term << ": " << c.what);
            expect_one_key(t.keys(c.bytes), c.ch, c.scan, c.flags);
        }
    }
}

// Keys the PC keyboard has no code for are dropped whole, none of their bytes leaking through
// as characters.
TEST(KeyDecoder, KeysWithoutBiosCodeAreDroppedWhole) {
    const char* const dropped[] = {
        "\xE2\x82\xAC",  // euro sign: not in the character set
        "\xE2\x98\xBA",  // the face glyph of 01h, which would arrive as Ctrl+A
        "\xE2\x8C\x82",  // the house glyph of 7Fh, which would arrive as Ctrl+BkSp
        "\x1b"
        "1",          // Alt+1
        "\x1b[1;3D",  // Alt+Left
        "\x1b[1;7C",  // Ctrl+Alt+Right
        "\x1b[M !!",  // mouse report
        "\x1b[99x",   // unknown sequence
    };
    for (const char* term : TERMINALS) {
        Terminal t(term);
        for (const char* bytes : dropped) {
            SCOPED_TRACE(testing::Message()
                         << term << ": " << testing::PrintToString(std::string(bytes)));
            EXPECT_TRUE(t.keys(bytes).empty());
        }
    }
}

// Outside a UTF-8 locale every byte is a character of its own, taken as Latin-1.
TEST(KeyDecoder, EightBitCharactersOutsideUtf8) {
    Terminal t("xterm-256color", TERMKEY_FLAG_RAW);
    const std::vector<vpc::BiosKey> keys = t.keys("\xE9\xFC\xA4x");
    ASSERT_EQ(keys.size(), 3u);  // the currency sign A4h has no glyph
    EXPECT_EQ(keys[0].ch, 0x82);
    EXPECT_EQ(keys[1].ch, 0x81);
    EXPECT_EQ(keys[2].ch, 'x');
}

// Control sequences with intermediate bytes, private markers, control or 8-bit bytes (reports,
// an rxvt Shift+Ins followed by a letter, mouse reports, line noise) are no keys: they must give
// no key, neither crash the decoder nor make up keys from memory it never wrote.
TEST(KeyDecoder, MalformedSequencesGiveNoKey) {
    const struct {
        const char* bytes;
        std::vector<uint8_t> chars;  // the keys that stay, by character
    } cases[] = {
        {"\x1b[ A", {}},
        {"\x1b[1$A", {}},
        {"\x1b[?1 Z", {}},
        {"\x1b[\x1b A", {}},
        {"\x1b\x1b[!A", {}},
        {"\x1b[1\x01/Ax", {'x'}},
        {"a \x1b[ Ab c", {'a', ' ', 'b', ' ', 'c'}},
        {"\x9b A", {}},
        {"\x1b[?F", {}},
        {"\x1b[?1;2A", {}},
        {"\x1b[>Fz", {'z'}},
        {"\x1b[=F", {}},
        {"\x1b[1?A", {}},
        {"\x1b[<0;10;5M", {}},
        {"\x1b[1\xC7"
         "3u",
         {}},
        {"\x1b[\x1b;3u", {}},
        {"\x1b[;3u", {}},
        {"\x1b[:1uy", {'y'}},
        {"\x1b[88888888888888888888888888888888u", {}},
        {"\x1b\x1b[4294967286u", {}},
        {"\x1b[1;88888888888u", {}},
    };
    for (const int encoding : {TERMKEY_FLAG_UTF8, TERMKEY_FLAG_RAW}) {
        for (const char* term : TERMINALS) {
            Terminal t(term, encoding);
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << term << " " << encoding << ": "
                                                << testing::PrintToString(std::string(c.bytes)));
                std::vector<uint8_t> chars;
                for (const vpc::BiosKey& key : t.keys(c.bytes))
                    chars.push_back(key.ch);
                EXPECT_EQ(chars, c.chars);
            }
        }
    }
}

// A wait given up while later bytes are already buffered leaves the library reading on in them:
// a sequence begun there is still watched when its rest arrives.
TEST(KeyDecoder, SequenceBehindAGivenUpWaitIsStillWatched) {
    Terminal t("xterm-256color");
    vpc::BiosKey key{};
    uint64_t retry = 0;
    // An 8-bit control byte that waits, then the start of a sequence, given up together; then
    // the rest of the sequence, which must give no key, then a letter.
    const struct {
        const char* bytes;
        uint64_t at;
    } reads[] = {{"\x9d\x00R[", 0}, {"'R\x1b[", 60 * MS}, {"'R", 70 * MS}, {"z", 200 * MS}};
    std::vector<std::vector<uint8_t>> chars;
    for (const auto& read : reads) {
        t.push(read.bytes);
        chars.emplace_back();
        while (vpc::read_terminal_key(t.reader, read.at, key, retry)) {
            EXPECT_EQ(pc_keyboard::fault_of(key), nullptr);
            chars.back().push_back(key.ch);
        }
    }
    EXPECT_EQ(chars[2], std::vector<uint8_t>{});
    EXPECT_EQ(chars[3], std::vector<uint8_t>{'z'});
}

// In UTF-8 the byte 9Bh inside a character is part of it, not the start of a sequence.
TEST(KeyDecoder, Utf8CharacterWithByte9BhIsACharacter) {
    Terminal t("xterm-256color");
    const std::vector<vpc::BiosKey> keys = t.keys("\xE2\x95\x9B x");  // the box corner BEh
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].ch, 0xBE);
    EXPECT_EQ(keys[1].ch, ' ');
    EXPECT_EQ(keys[2].ch, 'x');
}

// Random terminal bytes, rich in the pieces of control sequences: every byte is taken in, and
// every key that comes out is one a PC keyboard can give.
TEST(KeyDecoder, RandomBytesGiveOnlyPcKeys) {
    const std::string pieces[] = {"\x1b", "[",    "O",    ";",    ":",    "?",     ">",     "<",
                                  " ",    "$",    "~",    "u",    "M",    "A",     "Z",     "1",
                                  "5",    "27",   "\x9b", "\x7f", "\x08", "\r",    "\xC3",  "\xA9",
                                  "\xE2", "\x82", "q",    "\x00", "\xFF", "\x1b[", "\x1bO", "13"};
    std::mt19937 random(20261223);
    for (const int encoding : {TERMKEY_FLAG_UTF8, TERMKEY_FLAG_RAW}) {
        for (const char* term : TERMINALS) {
            SCOPED_TRACE(testing::Message() << term << " " << encoding);
            Terminal t(term, encoding);
            std::string sent;
            for (int read = 0; read < 200; ++read) {
                std::string bytes;
                const int count = 1 + int(random() % 12);
                for (int i = 0; i < count; ++i) {
                    if (random() % 4 == 0) {
                        bytes += char(random() % 256);
                    } else {
                        bytes += pieces[random() % std::size(pieces)];
                    }
                }
                sent += bytes;
                for (const vpc::BiosKey& key : t.keys(bytes)) {
                    const char* fault = pc_keyboard::fault_of(key);
                    ASSERT_EQ(fault, nullptr) << std::hex << int(key.ch) << "/" << int(key.scan)
                                              << " after " << testing::PrintToString(sent);
                }
            }
            EXPECT_EQ(termkey_get_buffer_remaining(t.reader.termkey),
                      termkey_get_buffer_size(t.reader.termkey));
        }
    }
}

TEST(KeyDecoder, CtrlSpaceByteIsDropped) {
    Terminal t("xterm-256color");
    EXPECT_TRUE(t.keys(std::string("\0", 1)).empty());
}

TEST(KeyDecoder, SequencesInOneReadComeOutInOrder) {
    Terminal t("screen-256color");
    const std::vector<vpc::BiosKey> keys = t.keys("x\x1b[1;2D\x7f\x1bOP\r");
    const uint16_t expected[][2] = {
        {0x78, 0x2D}, {0x00, 0x4B}, {0x08, 0x0E}, {0x00, 0x3B}, {0x0D, 0x1C}};
    ASSERT_EQ(keys.size(), std::size(expected));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].ch, expected[i][0]) << i;
        EXPECT_EQ(keys[i].scan, expected[i][1]) << i;
    }
}

// Esc waits for the escape time: a letter within it makes Alt+letter, after it the Esc stands
// alone and the letter is a letter.
TEST(KeyDecoder, LoneEscComesOutAfterTheEscapeWait) {
    Terminal t("tmux-256color");
    vpc::BiosKey key{};
    uint64_t retry = 0;
    t.push("\x1b");
    EXPECT_FALSE(vpc::read_terminal_key(t.reader, 0, key, retry));
    EXPECT_EQ(retry, 50 * MS);
    EXPECT_FALSE(vpc::read_terminal_key(t.reader, 49 * MS, key, retry));
    EXPECT_EQ(retry, 50 * MS);
    ASSERT_TRUE(vpc::read_terminal_key(t.reader, 50 * MS, key, retry));
    EXPECT_EQ(key.ch, 0x1B);
    EXPECT_EQ(key.scan, 0x01);

    t.push("q");
    ASSERT_TRUE(vpc::read_terminal_key(t.reader, 60 * MS, key, retry));
    EXPECT_EQ(key.ch, 'q');
    EXPECT_EQ(key.scan, 0x10);

    // A new Esc starts its own wait.
    t.push("\x1b");
    EXPECT_FALSE(vpc::read_terminal_key(t.reader, 1000 * MS, key, retry));
    EXPECT_EQ(retry, 1050 * MS);
    EXPECT_FALSE(vpc::read_terminal_key(t.reader, 1049 * MS, key, retry));
}

TEST(KeyDecoder, SequenceCompletedWithinTheWaitIsOneKey) {
    Terminal t("xterm-256color");
    vpc::BiosKey key{};
    uint64_t retry = 0;
    t.push("\x1b[1;");
    EXPECT_FALSE(vpc::read_terminal_key(t.reader, 0, key, retry));
    t.push("5C");
    ASSERT_TRUE(vpc::read_terminal_key(t.reader, 10 * MS, key, retry));
    EXPECT_EQ(key.ch, 0x00);
    EXPECT_EQ(key.scan, 0x74);
    EXPECT_FALSE(vpc::read_terminal_key(t.reader, 10 * MS, key, retry));
    EXPECT_EQ(retry, 0u);
}

// The same through a descriptor, as the hosts read the terminal.
struct Pipe {
    Pipe() {
        if (pipe(fds) != 0) fds[0] = fds[1] = -1;
    }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    void write_bytes(const std::string& s) {
        ASSERT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size()));
    }
    int fds[2];
};

TEST(KeyDecoder, KeysAreReadFromTheDescriptorWithoutBlocking) {
    Terminal t("xterm-256color");
    Pipe p;
    ASSERT_GE(p.fds[0], 0);
    vpc::BiosKey key{};
    uint64_t retry = 1;
    EXPECT_FALSE(vpc::next_terminal_key(t.reader, p.fds[0], 0, key, retry));
    EXPECT_EQ(retry, 0u);

    p.write_bytes("\x1b[5;5~z");
    ASSERT_TRUE(vpc::next_terminal_key(t.reader, p.fds[0], 0, key, retry));
    EXPECT_EQ(key.scan, 0x84);
    ASSERT_TRUE(vpc::next_terminal_key(t.reader, p.fds[0], 0, key, retry));
    EXPECT_EQ(key.ch, 'z');
    EXPECT_FALSE(vpc::next_terminal_key(t.reader, p.fds[0], 0, key, retry));
}

// An Esc whose wait has run out is Esc even when a letter has arrived since; within the wait
// the letter makes Alt+letter.
TEST(KeyDecoder, TimedOutEscComesOutBeforeLaterBytes) {
    Terminal t("screen-256color");
    Pipe p;
    ASSERT_GE(p.fds[0], 0);
    vpc::BiosKey key{};
    uint64_t retry = 0;
    p.write_bytes("\x1b");
    EXPECT_FALSE(vpc::next_terminal_key(t.reader, p.fds[0], 0, key, retry));
    EXPECT_EQ(retry, 50 * MS);
    p.write_bytes("q");
    ASSERT_TRUE(vpc::next_terminal_key(t.reader, p.fds[0], 60 * MS, key, retry));
    EXPECT_EQ(key.ch, 0x1B);
    ASSERT_TRUE(vpc::next_terminal_key(t.reader, p.fds[0], 60 * MS, key, retry));
    EXPECT_EQ(key.ch, 'q');

    p.write_bytes("\x1b");
    EXPECT_FALSE(vpc::next_terminal_key(t.reader, p.fds[0], 100 * MS, key, retry));
    p.write_bytes("q");
    ASSERT_TRUE(vpc::next_terminal_key(t.reader, p.fds[0], 110 * MS, key, retry));
    EXPECT_EQ(key.ch, 0x00);
    EXPECT_EQ(key.scan, 0x10);
}

// The modified keys the editor needs, as each kind of terminal sends them once the host has set
// it up (the reader as the host leaves it after the terminal's answers): xterm with its
// defaults (Alt sets the eighth bit; in UTF-8 that is a character), with meta sending escape,
// at modifyOtherKeys 1 and 2; the progressive protocol of kitty, foot, WezTerm and Ghostty
// with "disambiguate"; tmux with extended keys. What a terminal cannot tell apart arrives as
// the key it looks like (xterm at level 1: Shift-BkSp as BkSp, Ctrl-Shift-Z as Ctrl-Z).
TEST(KeyDecoder, ModifiedKeysAsTerminalsReportThem) {
    constexpr uint8_t ALT_R = 0x13, BKSP = 0x0E, ENTER = 0x1C, Z = 0x2C, INS = 0x52;
    const struct {
        const char* terminal;
        bool ctrl_letters_reported;
        const char* key;
        const char* bytes;
        uint8_t ch, scan, flags;
    } cases[] = {
        {"xterm, eighth bit in UTF-8", false, "Alt-R is the character", "\xC3\xB2", 0x95, 0, 0},
        {"xterm, eighth bit, raw", false, "Alt-R", "\xF2", 0x00, ALT_R, 0},
        {"xterm, eighth bit, raw", false, "Alt-Shift-R", "\xD2", 0x00, ALT_R, 0},
        {"xterm, meta sends escape", false, "Alt-R", "\x1br", 0x00, ALT_R, 0},
        {"xterm, meta sends escape", false, "Alt-Shift-R", "\x1bR", 0x00, ALT_R, 0},
        {"xterm", false, "Ctrl-BkSp is Ctrl-H", "\x08", 0x08, BKSP, 0},
        {"xterm, modifyOtherKeys 1", false, "Ctrl-Enter", "\x1b[27;5;13~", 0x0A, ENTER, 0},
        {"xterm, modifyOtherKeys 1", false, "Shift-BkSp is BkSp", "\x7f", 0x08, BKSP, 0},
        {"xterm, modifyOtherKeys 1", false, "Ctrl-Shift-Z is Ctrl-Z", "\x1a", 0x1A, Z, 0},
        {"xterm, modifyOtherKeys 2", true, "Alt-R", "\x1b[27;3;114~", 0x00, ALT_R, 0},
        {"xterm, modifyOtherKeys 2", true, "Alt-Shift-R", "\x1b[27;4;82~", 0x00, ALT_R, 0},
        {"xterm, modifyOtherKeys 2", true, "Ctrl-BkSp", "\x08", 0x7F, BKSP, 0},
        {"xterm, modifyOtherKeys 2", true, "BkSp", "\x7f", 0x08, BKSP, 0},
        {"xterm, modifyOtherKeys 2", true, "Ctrl-H is BkSp", "\x1b[27;5;104~", 0x08, BKSP, 0},
        {"xterm, modifyOtherKeys 2", true, "Shift-BkSp", "\x1b[27;2;127~", 0x08, BKSP, SH},
        {"xterm, modifyOtherKeys 2", true, "Ctrl-Enter", "\x1b[27;5;13~", 0x0A, ENTER, 0},
        {"xterm, modifyOtherKeys 2", true, "Ctrl-Shift-Z", "\x1b[27;6;90~", 0x1A, Z, SH},
        {"xterm, modifyOtherKeys 2", true, "Ctrl-R", "\x1b[27;5;114~", 0x12, ALT_R, 0},
        {"xterm, Shift-Ins given to the program", true, "Shift-Ins", "\x1b[2;2~", 0x00, INS, SH},
        {"kitty", true, "Alt-R", "\x1b[114;3u", 0x00, ALT_R, 0},
        {"kitty", true, "Ctrl-BkSp", "\x1b[127;5u", 0x7F, BKSP, 0},
        {"kitty", true, "Shift-BkSp", "\x1b[127;2u", 0x08, BKSP, SH},
        {"kitty", true, "Ctrl-Enter", "\x1b[13;5u", 0x0A, ENTER, 0},
        {"kitty", true, "Ctrl-Shift-Z", "\x1b[122;6u", 0x1A, Z, SH},
        {"kitty", true, "Shift-Ins", "\x1b[2;2~", 0x00, INS, SH},
        {"kitty", true, "Esc", "\x1b[27u", 0x1B, 0x01, 0},
        {"kitty, Num Lock on", true, "Ctrl-BkSp", "\x1b[127;133u", 0x7F, BKSP, 0},
        {"kitty, Caps Lock on", true, "Alt-R", "\x1b[114;67u", 0x00, ALT_R, 0},
        {"foot", true, "Ctrl-Shift-Z", "\x1b[122;6u", 0x1A, Z, SH},
        {"tmux, extended keys", false, "Alt-R", "\x1br", 0x00, ALT_R, 0},
        {"tmux, extended keys", false, "Ctrl-BkSp", "\x1b[127;5u", 0x7F, BKSP, 0},
        {"tmux, extended keys", false, "Shift-BkSp", "\x1b[127;2u", 0x08, BKSP, SH},
        {"tmux, extended keys", false, "Ctrl-Enter", "\x1b[13;5u", 0x0A, ENTER, 0},
        {"tmux, extended keys", false, "Ctrl-Shift-Z", "\x1b[90;6u", 0x1A, Z, SH},
        {"tmux, extended keys", false, "Ctrl-H is BkSp", "\x08", 0x08, BKSP, 0},
        {"tmux, extended keys", false, "Shift-Ins", "\x1b[2;2~", 0x00, INS, SH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.terminal << ": " << c.key);
        Terminal t(std::strstr(c.terminal, "tmux") ? "tmux-256color" : "xterm-256color");
        t.reader.ctrl_letters_reported = c.ctrl_letters_reported;
        expect_one_key(t.keys(c.bytes), c.ch, c.scan, c.flags);
    }
}

// Super, Hyper and Meta (which a PC keyboard does not have) make no key; they must not type.
TEST(KeyDecoder, ModifiersBeyondThePcsMakeNoKey) {
    Terminal t("xterm-256color");
    EXPECT_TRUE(t.keys("\x1b[114;9u").empty());     // Super+R
    EXPECT_TRUE(t.keys("\x1b[27;9;114~").empty());  // Meta+R
    EXPECT_TRUE(t.keys("\x1b[127;17u").empty());    // Hyper+BkSp
}

// In UTF-8 a byte of 80h or more that starts no character is the eighth-bit form of Alt: alone
// it waits the escape time for a continuation byte, as Esc does for its letter.
TEST(KeyDecoder, EighthBitAltInUtf8WaitsForAContinuation) {
    Terminal t("xterm-256color");
    vpc::BiosKey key{};
    uint64_t retry = 0;
    t.push("\xE9");
    EXPECT_FALSE(vpc::read_terminal_key(t.reader, 0, key, retry));
    EXPECT_EQ(retry, 50 * MS);
    ASSERT_TRUE(vpc::read_terminal_key(t.reader, 50 * MS, key, retry));
    EXPECT_EQ(key.ch, 0x00);
    EXPECT_EQ(key.scan, 0x17);  // Alt+I
    // Its continuation in the next read makes it a character.
    t.push("\xC3");
    EXPECT_FALSE(vpc::read_terminal_key(t.reader, 60 * MS, key, retry));
    t.push("\xA9x");
    ASSERT_TRUE(vpc::read_terminal_key(t.reader, 70 * MS, key, retry));
    EXPECT_EQ(key.ch, 0x82);  // e acute
    ASSERT_TRUE(vpc::read_terminal_key(t.reader, 70 * MS, key, retry));
    EXPECT_EQ(key.ch, 'x');
    // Followed by a byte that continues nothing, it is Alt at once.
    const std::vector<vpc::BiosKey> keys = t.keys("\xEFq\xC1");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].scan, 0x18);  // Alt+O, not the start of an Esc O sequence
    EXPECT_EQ(keys[1].ch, 'q');
    EXPECT_EQ(keys[2].scan, 0x1E);  // C1h, never in UTF-8: Alt+Shift+A
}

// The terminal's answers to the host's questions are taken out of the stream, between keys.
TEST(KeyDecoder, AnswersOfTheTerminalAreTakenOut) {
    Terminal t("xterm-256color");
    const std::vector<vpc::BiosKey> keys = t.keys(
        "a\x1b[?1036;1$y\x1b[?2004;2$y"
        "b\x1b[?5u\x1b[>4;1m\x1b[?64;1;2;6;9;15;16;17;18;21;22;28;29c"
        "c");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].ch, 'a');
    EXPECT_EQ(keys[1].ch, 'b');
    EXPECT_EQ(keys[2].ch, 'c');
    const vpc::TerminalAnswers& a = t.reader.answers;
    EXPECT_EQ(a.meta_sends_escape, 1);
    EXPECT_EQ(a.bracketed_paste, 2);
    EXPECT_EQ(a.keyboard_flags, 5);
    EXPECT_EQ(a.modify_other_keys, 1);
    EXPECT_TRUE(a.device_attributes);
    EXPECT_EQ(a.conformance, 64);
    EXPECT_EQ(t.reader.answers_seen, 5u);
    // Answers to questions the host does not ask change nothing.
    t.keys("\x1b[?1;2;3$y\x1b[>0;276;0c\x1b[<0;10;5M");
    EXPECT_EQ(t.reader.answers_seen, 5u);
}

// What the terminal sends for a paste: its key, in its place among the keys, once the paste has
// ended; its text whole, whatever it holds, with nothing of it decoded as keys.
TEST(KeyDecoder, BracketedPasteIsOneKeyWithItsText) {
    Terminal t("xterm-256color");
    vpc::BiosKey key{};
    uint64_t retry = 0;
    t.push("x\x1b[200~LINE1\rline2\x1bq\x1b[1;5C\x1a\t\xC3\xA9\xE2\x82\xAC\x1b[20");
    ASSERT_TRUE(vpc::read_terminal_key(t.reader, 0, key, retry));
    EXPECT_EQ(key.ch, 'x');
    EXPECT_FALSE(vpc::read_terminal_key(t.reader, 0, key, retry)) << "the paste is not over";
    EXPECT_EQ(retry, 0u);
    t.push("x\r\n\x1b[2");
    t.push("01~y");
    ASSERT_TRUE(vpc::read_terminal_key(t.reader, 0, key, retry));
    EXPECT_EQ(key.ch, 0x00);
    EXPECT_EQ(key.scan, vpc::BIOS_SCAN_PASTE);
    EXPECT_EQ(pc_keyboard::fault_of(key), nullptr);
    ASSERT_TRUE(vpc::read_terminal_key(t.reader, 0, key, retry));
    EXPECT_EQ(key.ch, 'y');
    const vpc::PastedText pasted = vpc::take_paste(t.reader);
    EXPECT_FALSE(pasted.too_large);
    // Esc, Ctrl-Z and the euro sign (no glyph) left out; e acute in the code page.
    EXPECT_EQ(pasted.text, "LINE1\rline2q[1;5C\t\x82[20x\r\n");
    EXPECT_TRUE(t.reader.pastes.empty());
}

// Only CSI 200 ~ itself starts a paste; sequences that look like it are no keys, and what
// follows them is typed.
TEST(KeyDecoder, LookalikesOfThePasteMarkerStartNoPaste) {
    for (const char* bytes : {"\x1b[20:0~z", "\x1b[200;2~z", "\x1b[2000~z", "\x1b[201~z"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        Terminal t("xterm-256color");
        const std::vector<vpc::BiosKey> keys = t.keys(bytes);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].ch, 'z');
        EXPECT_TRUE(t.reader.pastes.empty());
    }
}

TEST(KeyDecoder, PastesComeOutInOrderAndTooLargeOnesAreMarked) {
    Terminal t("xterm-256color");
    const std::string large(vpc::PASTE_BYTES_MAX + 1, 'a');
    t.push("\x1b[200~one\x1b[201~\x1b[200~");
    for (std::size_t at = 0; at < large.size(); at += 4096)
        t.push(large.substr(at, 4096));
    t.push("\x1b[201~\x1b[200~\x1b[201~");
    const std::vector<vpc::BiosKey> keys = t.keys("");
    ASSERT_EQ(keys.size(), 3u);
    vpc::PastedText first = vpc::take_paste(t.reader);
    EXPECT_EQ(first.text, "one");
    vpc::PastedText second = vpc::take_paste(t.reader);
    EXPECT_TRUE(second.too_large);
    EXPECT_TRUE(second.text.empty());
    vpc::PastedText third = vpc::take_paste(t.reader);
    EXPECT_FALSE(third.too_large);
    EXPECT_EQ(third.text, "");
}

TEST(KeyDecoder, EndOfInputIsNoticed) {
    Terminal t("xterm-256color");
    Pipe p;
    ASSERT_GE(p.fds[0], 0);
    vpc::BiosKey key{};
    uint64_t retry = 0;
    p.write_bytes("k");
    close(p.fds[1]);
    p.fds[1] = -1;
    ASSERT_TRUE(vpc::next_terminal_key(t.reader, p.fds[0], 0, key, retry));
    EXPECT_EQ(key.ch, 'k');
    EXPECT_FALSE(t.reader.input_ended);
    EXPECT_FALSE(vpc::next_terminal_key(t.reader, p.fds[0], 0, key, retry));
    EXPECT_TRUE(t.reader.input_ended);
}

}  // namespace
