#include "host/key_decoder.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "host/cp437.h"

namespace vpc {
namespace {

// The shift flag the decoder reports (BIOS keyboard service 02h, bit 1).
constexpr uint8_t KEY_FLAG_LEFT_SHIFT = 1 << 1;

// Scan codes of the PC keys that have no character.
constexpr uint8_t SCAN_ESC = 0x01;
constexpr uint8_t SCAN_BACKSPACE = 0x0E;
constexpr uint8_t SCAN_TAB = 0x0F;
constexpr uint8_t SCAN_ENTER = 0x1C;
constexpr uint8_t SCAN_SPACE = 0x39;
constexpr uint8_t SCAN_HOME = 0x47;
constexpr uint8_t SCAN_UP = 0x48;
constexpr uint8_t SCAN_PAGE_UP = 0x49;
constexpr uint8_t SCAN_LEFT = 0x4B;
constexpr uint8_t SCAN_RIGHT = 0x4D;
constexpr uint8_t SCAN_END = 0x4F;
constexpr uint8_t SCAN_DOWN = 0x50;
constexpr uint8_t SCAN_PAGE_DOWN = 0x51;
constexpr uint8_t SCAN_INSERT = 0x52;
constexpr uint8_t SCAN_DELETE = 0x53;

constexpr int MOD_SHIFT = TERMKEY_KEYMOD_SHIFT;
constexpr int MOD_ALT = TERMKEY_KEYMOD_ALT;
constexpr int MOD_CTRL = TERMKEY_KEYMOD_CTRL;
// Super, Hyper and Meta of the progressive protocol (xterm's Meta too): no PC key has them.
// Caps Lock and Num Lock above them change nothing.
constexpr int MOD_NOT_ON_PC = 8 | 16 | 32;

constexpr uint8_t CH_NONE = 0x00;
constexpr uint8_t CH_BACKSPACE = 0x08;
constexpr uint8_t CH_TAB = 0x09;
constexpr uint8_t CH_LINE_FEED = 0x0A;
constexpr uint8_t CH_ENTER = 0x0D;
constexpr uint8_t CH_ESC = 0x1B;
constexpr uint8_t CH_CTRL_BACKSPACE = 0x7F;

// The letter keys in the order of their scan codes, row by row.
struct LetterRow {
    const char* letters;
    uint8_t first_scan;
};
constexpr LetterRow LETTER_ROWS[] = {{"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}};

// Scan code of the key that carries an ASCII letter of either case, or 0.
uint8_t letter_scan(char32_t cp) {
    if (cp >= 'a' && cp <= 'z') cp -= 'a' - 'A';
    for (const LetterRow& row : LETTER_ROWS)
        for (int i = 0; row.letters[i] != '\0'; ++i)
            if (static_cast<char32_t>(row.letters[i]) == cp)
                return static_cast<uint8_t>(row.first_scan + i);
    return 0;
}

bool make_key(BiosKey& bios, uint8_t ch, uint8_t scan, uint8_t flags = 0) {
    bios = {ch, scan, flags};
    return true;
}

// The cursor block: its scan codes alone (and with Shift) and with Ctrl.
struct CursorKey {
    TermKeySym sym;
    uint8_t scan;
    uint8_t ctrl_scan;
};
constexpr CursorKey CURSOR_KEYS[] = {
    {TERMKEY_SYM_UP, SCAN_UP, 0x8D},
    {TERMKEY_SYM_DOWN, SCAN_DOWN, 0x91},
    {TERMKEY_SYM_LEFT, SCAN_LEFT, 0x73},
    {TERMKEY_SYM_RIGHT, SCAN_RIGHT, 0x74},
    {TERMKEY_SYM_HOME, SCAN_HOME, 0x77},
    {TERMKEY_SYM_END, SCAN_END, 0x75},
    {TERMKEY_SYM_PAGEUP, SCAN_PAGE_UP, 0x84},
    {TERMKEY_SYM_PAGEDOWN, SCAN_PAGE_DOWN, 0x76},
    {TERMKEY_SYM_INSERT, SCAN_INSERT, 0x92},
    {TERMKEY_SYM_DELETE, SCAN_DELETE, 0x93},
    // Terminals that send the VT220 editing-pad codes name Home and End Find and Select.
    {TERMKEY_SYM_FIND, SCAN_HOME, 0x77},
    {TERMKEY_SYM_SELECT, SCAN_END, 0x75},
};

// Function keys 1 to 12: scan codes alone, with Shift, with Ctrl, with Alt.
struct FunctionKey {
    uint8_t scan, shift_scan, ctrl_scan, alt_scan;
};
constexpr FunctionKey FUNCTION_KEYS[] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};

// A character key: Alt+letter, Ctrl+letter, or a typed character.
bool decode_character(char32_t cp, int mods, BiosKey& bios) {
    if (mods & MOD_ALT) {
        const uint8_t scan = letter_scan(cp);
        if (scan == 0 || (mods & MOD_CTRL)) return false;
        return make_key(bios, CH_NONE, scan);
    }
    if (mods & MOD_CTRL) {
        if (cp >= 'a' && cp <= 'z') cp -= 'a' - 'A';
        // The Shift flag rides along as the BIOS keeps it; only Ctrl+Shift+Z looks at it.
        const uint8_t flags = (mods & MOD_SHIFT) ? KEY_FLAG_LEFT_SHIFT : 0;
        // Ctrl+H is the 08h byte, which terminals set to ^H send for BkSp: the PC keyboard
        // gives BkSp's character for it too.
        if (cp == 'H') return make_key(bios, CH_BACKSPACE, SCAN_BACKSPACE, flags);
        // Ctrl with a letter or one of [ \ ] ^ _ gives a control code; Ctrl+@ would be NUL,
        // which the BIOS reports as an extended key, so it is left out.
        if (cp > '@' && cp <= '_')
            return make_key(bios, static_cast<uint8_t>(cp & 0x1F), letter_scan(cp), flags);
        return false;
    }
    const int byte = cp437_from_unicode(cp);
    // Glyphs of the control codes and of 7Fh would arrive as commands, not as text.
    if (byte < 0x20 || byte == 0x7F) return false;
    const uint8_t scan = cp == ' ' ? SCAN_SPACE : letter_scan(cp);
    return make_key(bios, static_cast<uint8_t>(byte), scan);
}

// Terminal descriptions name Shift+F1 to Shift+F12 function keys 13 to 24, so the library
// reports the shifted keys of xterm and tmux that way.
constexpr int SHIFTED_FUNCTION_KEYS = 12;

bool decode_function(int number, int mods, BiosKey& bios) {
    const int count = static_cast<int>(std::size(FUNCTION_KEYS));
    if (number > count && number <= count + SHIFTED_FUNCTION_KEYS) {
        number -= count;
        mods |= MOD_SHIFT;
    }
    if (number < 1 || number > count) return false;
    const FunctionKey& f = FUNCTION_KEYS[number - 1];
    const uint8_t flags = (mods & MOD_SHIFT) ? KEY_FLAG_LEFT_SHIFT : 0;
    if (mods & MOD_ALT) return make_key(bios, CH_NONE, f.alt_scan, flags);
    if (mods & MOD_CTRL) return make_key(bios, CH_NONE, f.ctrl_scan, flags);
    if (mods & MOD_SHIFT) return make_key(bios, CH_NONE, f.shift_scan, flags);
    return make_key(bios, CH_NONE, f.scan);
}

bool decode_keysym(TermKeySym sym, int mods, BiosKey& bios) {
    const bool shift = mods & MOD_SHIFT, ctrl = mods & MOD_CTRL, alt = mods & MOD_ALT;
    const uint8_t flags = shift ? KEY_FLAG_LEFT_SHIFT : 0;
    for (const CursorKey& k : CURSOR_KEYS)
        if (k.sym == sym) {
            if (alt) return false;
            return make_key(bios, CH_NONE, ctrl ? k.ctrl_scan : k.scan, flags);
        }
    switch (sym) {
        case TERMKEY_SYM_BACKSPACE:
        case TERMKEY_SYM_DEL:  // the DEL byte, which most terminals send for BkSp
            if (alt) return false;
            if (ctrl) return make_key(bios, CH_CTRL_BACKSPACE, SCAN_BACKSPACE);
            return make_key(bios, CH_BACKSPACE, SCAN_BACKSPACE, flags);
        case TERMKEY_SYM_TAB:
            if (alt || ctrl) return false;
            if (shift) return make_key(bios, CH_NONE, SCAN_TAB, flags);
            return make_key(bios, CH_TAB, SCAN_TAB);
        case TERMKEY_SYM_ENTER:
            if (alt) return false;
            return make_key(bios, ctrl ? CH_LINE_FEED : CH_ENTER, SCAN_ENTER);
        case TERMKEY_SYM_ESCAPE:
            if (alt || ctrl) return false;
            return make_key(bios, CH_ESC, SCAN_ESC);
        case TERMKEY_SYM_SPACE:
            return decode_character(' ', mods, bios);
        default:
            return false;
    }
}

}  // namespace

// The library fills some keys of malformed sequences from memory it never wrote, so the type
// and the key symbol are read as plain numbers and checked before they are used as names.
static_assert(sizeof(TermKeyType) == sizeof(int) && sizeof(TermKeySym) == sizeof(int));
bool decode_terminal_key(const TermKeyKey& key, BiosKey& bios) {
    int type = 0;
    std::memcpy(&type, &key.type, sizeof type);
    if (key.modifiers & MOD_NOT_ON_PC) return false;
    switch (type) {
        case TERMKEY_TYPE_UNICODE: {
            const long cp = key.code.codepoint;
            if (cp < 0 || cp > 0x10FFFF) return false;
            return decode_character(static_cast<char32_t>(cp), key.modifiers, bios);
        }
        case TERMKEY_TYPE_FUNCTION:
            return decode_function(key.code.number, key.modifiers, bios);
        case TERMKEY_TYPE_KEYSYM: {
            int sym = 0;
            std::memcpy(&sym, &key.code.sym, sizeof sym);
            if (sym < 0 || sym >= TERMKEY_N_SYMS) return false;
            return decode_keysym(static_cast<TermKeySym>(sym), key.modifiers, bios);
        }
        default:
            return false;
    }
}

namespace {

enum StreamState : uint8_t {
    STREAM_TEXT,
    STREAM_ESCAPE,
    STREAM_SEQUENCE_START,  // right after the introducer
    STREAM_SEQUENCE,
    STREAM_DROPPING,
    STREAM_REPORT,  // an answer of the terminal, collected in `report`
};

constexpr uint8_t BYTE_ESC = 0x1B;
constexpr uint8_t BYTE_CSI = 0x9B;  // the 8-bit control sequence introducer
// Ends a cut sequence: a final byte that makes no key with any parameters.
constexpr char UNKNOWN_FINAL = 'x';
// The longest number in a key's sequence: a code point has at most 7 digits. Longer ones
// overflow in the library, which then indexes its tables with them.
constexpr int PARAMETER_DIGITS_MAX = 7;

// Bracketed paste: the start marker CSI 200 ~ and the end marker.
constexpr uint32_t PASTE_START_PARAMETER = 200;
constexpr char PASTE_END[] = "\x1b[201~";
constexpr std::size_t PASTE_END_LENGTH = sizeof PASTE_END - 1;

// What a byte may become on its way to the library: Backspace with Ctrl in its CSI u form.
constexpr char CTRL_BACKSPACE_SEQUENCE[] = "\x1b[127;5u";
constexpr std::size_t GROWTH_MAX = sizeof CTRL_BACKSPACE_SEQUENCE - 1;
// A held lead byte comes out with the next push, as Esc and its letter.
constexpr std::size_t HELD_BYTES_MAX = 2;

bool is_final(uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}

// Parameter and intermediate bytes: what may stand between the introducer and the final byte.
bool is_inside_sequence(uint8_t b) {
    return b >= 0x20 && b <= 0x3F;
}

// Keys come with digits, ':' and ';' only. The library reads past its tables or reads memory it
// never wrote for some other bytes inside a sequence (intermediate bytes, the private markers
// < = > ?, control and 8-bit bytes), which gives made-up keys or a crash.
bool is_cut_byte(uint8_t b) {
    return !(b >= 0x30 && b <= 0x3B) && !is_final(b);
}

// A private marker right after the introducer: the sequence is an answer, not a key.
bool is_private_marker(uint8_t b) {
    return b >= 0x3C && b <= 0x3F;
}

bool is_continuation(uint8_t b) {
    return b >= 0x80 && b <= 0xBF;
}

// The continuation bytes that a UTF-8 lead byte announces.
int utf8_continuations_of(uint8_t lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF7) return 3;
    if (lead >= 0xF8 && lead <= 0xFB) return 4;
    if (lead >= 0xFC && lead <= 0xFD) return 5;
    return 0;
}

// The numbers of a collected answer (after its marker, up to its final byte).
struct ReportFields {
    char marker;
    char intermediate;  // the last intermediate byte, or 0
    char final;
    int parameters[4];
    int count;
};

ReportFields read_report(const KeyReader& reader) {
    ReportFields f{reader.report[0], 0, reader.report[reader.report_length - 1], {0, 0, 0, 0}, 0};
    bool in_number = false;
    for (std::size_t i = 1; i + 1 < reader.report_length; ++i) {
        const char c = reader.report[i];
        if (c >= '0' && c <= '9') {
            if (!in_number && f.count < 4) ++f.count;
            in_number = true;
            int& value = f.parameters[f.count - 1];
            if (value < 100000) value = value * 10 + (c - '0');
        } else if (c == ';' || c == ':') {
            if (!in_number && f.count < 4) ++f.count;  // an empty parameter
            in_number = false;
        } else if (c >= 0x20 && c <= 0x2F) {
            f.intermediate = c;
        }
    }
    return f;
}

// The answers the host asks for; anything else with a private marker (a mouse report, an
// answer to someone else's query) is taken out and dropped.
void take_report(KeyReader& reader) {
    const ReportFields f = read_report(reader);
    TerminalAnswers& a = reader.answers;
    if (f.marker == '?' && f.final == 'u' && f.intermediate == 0) {
        a.keyboard_flags = f.parameters[0];
    } else if (f.marker == '>' && f.final == 'm' && f.parameters[0] == 4) {
        a.modify_other_keys = f.parameters[1];
    } else if (f.marker == '?' && f.final == 'y' && f.intermediate == '$' && f.count == 2) {
        if (f.parameters[0] == 1036) a.meta_sends_escape = f.parameters[1];
        if (f.parameters[0] == 2004) a.bracketed_paste = f.parameters[1];
    } else if (f.marker == '?' && f.final == 'c' && f.intermediate == 0) {
        a.device_attributes = true;
        a.conformance = f.parameters[0];
    } else {
        return;
    }
    ++reader.answers_seen;
}

void append_paste_bytes(KeyReader& reader, const char* bytes, std::size_t count) {
    PastedBytes& paste = reader.pastes.back();
    if (paste.too_large) return;
    if (paste.bytes.size() + count > PASTE_BYTES_MAX) {
        paste.too_large = true;
        paste.bytes.clear();
        paste.bytes.shrink_to_fit();
        return;
    }
    paste.bytes.append(bytes, count);
}

// Every byte of a paste is text until the end marker; a marker begun and broken off was text.
void take_paste_byte(KeyReader& reader, uint8_t b) {
    if (b == uint8_t(PASTE_END[reader.paste_end_matched])) {
        if (++reader.paste_end_matched == PASTE_END_LENGTH) {
            reader.pasting = false;
            reader.paste_end_matched = 0;
        }
        return;
    }
    append_paste_bytes(reader, PASTE_END, reader.paste_end_matched);
    reader.paste_end_matched = b == BYTE_ESC ? 1 : 0;
    if (reader.paste_end_matched == 0) append_paste_bytes(reader, reinterpret_cast<char*>(&b), 1);
}

void start_paste(KeyReader& reader) {
    reader.pastes.emplace_back();
    reader.pasting = true;
    reader.paste_end_matched = 0;
    reader.paste_key_due = true;
}

// A byte of 80h or more that stands alone, outside any UTF-8 character: a terminal that sets
// the eighth bit for Alt sent it. With a letter in its low seven bits it goes on as Esc and
// that letter (in lower case, so that no Esc O or Esc P starts a sequence); anything else as it
// is, which the library makes no key of.
void put_lone_high_byte(uint8_t b, std::string& kept) {
    const char c = char(b & 0x7F);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        kept += char(BYTE_ESC);
        kept += char(c | 0x20);
        return;
    }
    kept += char(b);
}

// A byte of the text (no sequence is open): into `kept`, with the stream state it leaves.
void keep_text_byte(KeyReader& reader, bool utf8, uint8_t b, std::string& kept) {
    const uint8_t backspace_with_ctrl = reader.erase_byte == 0x08 ? 0x7F : 0x08;
    if (reader.ctrl_letters_reported && b == backspace_with_ctrl &&
        reader.stream_state == STREAM_TEXT) {
        kept += CTRL_BACKSPACE_SEQUENCE;
        return;
    }
    kept += char(b);
    if (utf8 && reader.utf8_continuations > 0 && is_continuation(b)) {
        --reader.utf8_continuations;
        reader.stream_state = STREAM_TEXT;
        return;
    }
    reader.utf8_continuations = utf8 ? utf8_continuations_of(b) : 0;
    const bool starts_sequence =
        b == BYTE_CSI || (reader.stream_state == STREAM_ESCAPE && b == '[');
    reader.parameter_digits = 0;
    reader.first_parameter = 0;
    reader.more_parameters = false;
    reader.stream_state = starts_sequence ? STREAM_SEQUENCE_START
                          : b == BYTE_ESC ? STREAM_ESCAPE
                                          : STREAM_TEXT;
}

// A byte inside a control sequence; false when it ended the sequence without being part of it
// (it then stands for itself).
bool take_sequence_byte(KeyReader& reader, uint8_t b, std::string& kept) {
    switch (reader.stream_state) {
        case STREAM_SEQUENCE_START:
            if (is_private_marker(b)) {
                kept += UNKNOWN_FINAL;
                reader.stream_state = STREAM_REPORT;
                reader.report[0] = char(b);
                reader.report_length = 1;
                return true;
            }
            [[fallthrough]];
        case STREAM_SEQUENCE: {
            // The library reads everything up to a final byte as the sequence. An empty
            // first parameter is no key either, and leaves the key unwritten.
            const bool digit = b >= '0' && b <= '9';
            reader.parameter_digits = digit ? reader.parameter_digits + 1 : 0;
            if (is_cut_byte(b) || reader.parameter_digits > PARAMETER_DIGITS_MAX ||
                (reader.stream_state == STREAM_SEQUENCE_START && (b == ';' || b == ':'))) {
                kept += UNKNOWN_FINAL;
                reader.stream_state = STREAM_DROPPING;
                return true;
            }
            if (digit && !reader.more_parameters) {
                reader.first_parameter = reader.first_parameter * 10 + uint32_t(b - '0');
            }
            if (b == ';' || b == ':') reader.more_parameters = true;
            kept += char(b);
            if (!is_final(b)) {
                reader.stream_state = STREAM_SEQUENCE;
                return true;
            }
            const bool paste_starts = b == '~' && reader.stream_state == STREAM_SEQUENCE &&
                                      reader.first_parameter == PASTE_START_PARAMETER &&
                                      !reader.more_parameters;
            reader.stream_state = STREAM_TEXT;
            if (paste_starts) start_paste(reader);
            return true;
        }
        case STREAM_REPORT: {
            if (!is_inside_sequence(b) && !is_final(b)) {
                reader.stream_state = STREAM_TEXT;
                return false;
            }
            // Of a long answer (the device attributes list many) the first parameters and the
            // final byte are kept: nothing the host asks for lies beyond them.
            if (reader.report_length < REPORT_BYTES_MAX) {
                reader.report[reader.report_length++] = char(b);
            } else if (is_final(b)) {
                reader.report[REPORT_BYTES_MAX - 1] = char(b);
            }
            if (is_final(b)) {
                reader.stream_state = STREAM_TEXT;
                take_report(reader);
            }
            return true;
        }
        case STREAM_DROPPING:
            if (is_inside_sequence(b)) return true;
            reader.stream_state = STREAM_TEXT;
            return is_final(b);  // a control or 8-bit byte ends the sequence and stands for itself
        default:
            return false;
    }
}

// A held lead byte once the byte after it is known: the first byte of a character, or alone.
void release_held_lead(KeyReader& reader, bool utf8, bool next_continues, std::string& kept) {
    const uint8_t lead = reader.held_lead;
    reader.held_lead = 0;
    reader.held_waiting = false;
    if (next_continues) {
        keep_text_byte(reader, utf8, lead, kept);
    } else {
        put_lone_high_byte(lead, kept);
    }
}

}  // namespace

std::size_t terminal_bytes_room(const KeyReader& reader) {
    const std::size_t remaining = termkey_get_buffer_remaining(reader.termkey);
    return remaining < HELD_BYTES_MAX ? 0 : (remaining - HELD_BYTES_MAX) / GROWTH_MAX;
}

namespace {

// The bytes as they come, up to the end of a paste: what follows it waits in `deferred` until
// the paste's key has come out, so that it comes after the paste.
void take_in(KeyReader& reader, const char* bytes, std::size_t count) {
    const bool utf8 = termkey_get_flags(reader.termkey) & TERMKEY_FLAG_UTF8;
    std::string kept;
    kept.reserve(count * GROWTH_MAX + HELD_BYTES_MAX);
    if (reader.held_lead != 0 && count > 0) {
        release_held_lead(reader, utf8, is_continuation(uint8_t(bytes[0])), kept);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (reader.pasting) {
            take_paste_byte(reader, b);
            if (!reader.pasting) {
                reader.deferred.append(bytes + i + 1, count - i - 1);
                break;
            }
            continue;
        }
        if (reader.stream_state != STREAM_TEXT && reader.stream_state != STREAM_ESCAPE &&
            take_sequence_byte(reader, b, kept))
            continue;
        // In UTF-8 a byte from C0h up that no continuation byte follows is no character: the
        // eighth-bit form of Alt. At the end of what came, the next byte decides.
        const bool may_lead = utf8 && b >= 0xC0 && reader.stream_state == STREAM_TEXT;
        if (may_lead && i + 1 == count) {
            reader.held_lead = b;
            continue;
        }
        if (may_lead && !is_continuation(uint8_t(bytes[i + 1]))) {
            put_lone_high_byte(b, kept);
            continue;
        }
        keep_text_byte(reader, utf8, b, kept);
    }
    termkey_push_bytes(reader.termkey, kept.data(), kept.size());
}

// The bytes that came after a paste, once its key is out: as many as the library has room for,
// or all of them into a paste (which the library never sees).
void release_deferred(KeyReader& reader) {
    const std::string later = std::move(reader.deferred);
    reader.deferred.clear();
    const std::size_t room = reader.pasting ? later.size() : terminal_bytes_room(reader);
    const std::size_t now = std::min(later.size(), room);
    take_in(reader, later.data(), now);
    reader.deferred.append(later, now, std::string::npos);
}

// The oldest paste has ended: its end marker has come.
bool oldest_paste_ended(const KeyReader& reader) {
    return reader.pastes.size() > (reader.pasting ? 1u : 0u);
}

// The escape wait of what waits for more bytes, from the first time it is found waiting: true
// once it has passed; else retry_at_ns is when it will have.
bool escape_wait_over(const KeyReader& reader, bool& waiting, uint64_t& since_ns, uint64_t now_ns,
                      uint64_t& retry_at_ns) {
    if (!waiting) {
        waiting = true;
        since_ns = now_ns;
    }
    const uint64_t give_up_at = since_ns + reader.escape_wait_ns;
    if (now_ns >= give_up_at) return true;
    retry_at_ns = give_up_at;
    return false;
}

// The held lead byte, once nothing has followed it within the escape wait, is alone.
bool give_up_held_lead(KeyReader& reader, uint64_t now_ns, uint64_t& retry_at_ns) {
    if (!escape_wait_over(reader, reader.held_waiting, reader.held_since_ns, now_ns, retry_at_ns))
        return false;
    std::string kept;
    const bool utf8 = termkey_get_flags(reader.termkey) & TERMKEY_FLAG_UTF8;
    release_held_lead(reader, utf8, false, kept);
    termkey_push_bytes(reader.termkey, kept.data(), kept.size());
    return true;
}

}  // namespace

void push_terminal_bytes(KeyReader& reader, const char* bytes, std::size_t count) {
    const bool after_a_paste =
        (reader.paste_key_due && !reader.pasting) || !reader.deferred.empty();
    if (after_a_paste) {
        reader.deferred.append(bytes, count);
        return;
    }
    take_in(reader, bytes, count);
}

// A paste's key is due from its start marker on (whose bytes the library makes an unknown
// sequence of, which is no key): it comes out once the keys before the paste are out and the
// paste has ended.
bool read_terminal_key(KeyReader& reader, uint64_t now_ns, BiosKey& key, uint64_t& retry_at_ns) {
    retry_at_ns = 0;
    for (;;) {
        TermKeyKey tk;
        TermKeyResult result = termkey_getkey(reader.termkey, &tk);
        if (result == TERMKEY_RES_NONE) {
            if (reader.paste_key_due && !reader.pasting) {
                reader.paste_key_due = false;
                key = BiosKey{0x00, BIOS_SCAN_PASTE, 0};
                return true;
            }
            if (!reader.deferred.empty()) {
                release_deferred(reader);
                continue;
            }
            if (reader.paste_key_due) return false;  // the rest of the paste comes as bytes
            if (reader.held_lead == 0) return false;
            if (!give_up_held_lead(reader, now_ns, retry_at_ns)) return false;
            continue;
        }
        if (result == TERMKEY_RES_AGAIN) {
            if (!escape_wait_over(reader, reader.partial, reader.partial_since_ns, now_ns,
                                  retry_at_ns))
                return false;
            result = termkey_getkey_force(reader.termkey, &tk);
            // When what waited was the last of the bytes, it is given up and the bytes that follow
            // start afresh; otherwise the library reads on in the bytes pushed after it.
            if (termkey_get_buffer_remaining(reader.termkey) ==
                termkey_get_buffer_size(reader.termkey)) {
                reader.stream_state = STREAM_TEXT;
                reader.utf8_continuations = 0;
            }
        }
        reader.partial = false;
        if (result != TERMKEY_RES_KEY) return false;
        if (decode_terminal_key(tk, key)) return true;
    }
}

PastedText take_paste(KeyReader& reader) {
    PastedText pasted;
    if (reader.pastes.empty() || !oldest_paste_ended(reader)) return pasted;
    const PastedBytes paste = std::move(reader.pastes.front());
    reader.pastes.pop_front();
    pasted.too_large = paste.too_large;
    const bool utf8 = termkey_get_flags(reader.termkey) & TERMKEY_FLAG_UTF8;
    pasted.text.reserve(paste.bytes.size());
    // The string's terminating NUL stops a UTF-8 character cut short at the end.
    const char* c = paste.bytes.c_str();
    const char* const end = c + paste.bytes.size();
    while (c < end) {
        const uint8_t b = uint8_t(*c);
        if (b == '\r' || b == '\n' || b == '\t') {
            pasted.text += char(b);
            ++c;
            continue;
        }
        int byte = b;
        if (b < 0x80) {
            ++c;
            if (b < 0x20 || b == 0x7F) continue;  // control characters run no command here
        } else if (utf8) {
            byte = cp437_from_utf8(c);
        } else {
            byte = cp437_from_unicode(b);
            ++c;
        }
        // Only the glyphs from 20h up are text; those of the control codes would be commands.
        if (byte >= 0x20) pasted.text += char(byte);
    }
    return pasted;
}

namespace {

// Moves what the descriptor has ready into the reader; false when nothing came.
bool read_waiting_bytes(KeyReader& reader, int fd) {
    const std::size_t room = terminal_bytes_room(reader);
    if (fd < 0 || room == 0 || reader.input_ended || reader.drained) return false;
    if (!reader.readable) {
        pollfd p{fd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&p, 1, 0);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return false;
    }
    reader.readable = false;
    char bytes[TERMINAL_READ_BYTES];
    const std::size_t asked = room < sizeof bytes ? room : sizeof bytes;
    ssize_t n;
    do {
        n = read(fd, bytes, asked);
    } while (n < 0 && errno == EINTR);
    if (n > 0 && std::size_t(n) < asked && reader.looks_told) reader.drained = true;
    if (n == 0 || (n < 0 && errno != EAGAIN)) {
        reader.input_ended = true;  // a hang-up: its signal ends the run
        return false;
    }
    if (n < 0) return false;
    push_terminal_bytes(reader, bytes, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

bool next_terminal_key(KeyReader& reader, int fd, uint64_t now_ns, BiosKey& key,
                       uint64_t& retry_at_ns) {
    for (;;) {
        if (read_terminal_key(reader, now_ns, key, retry_at_ns)) return true;
        if (!read_waiting_bytes(reader, fd)) return false;
    }
}

}  // namespace vpc
