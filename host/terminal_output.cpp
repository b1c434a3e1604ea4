// Painting video memory onto a terminal with the terminal's own strings from terminfo.
#include "host/terminal_output.h"

#include <term.h>
// term.h names every terminfo capability as a macro; these clash with ordinary words.
#undef columns
#undef lines

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

#include "host/cp437.h"

namespace vpc {

namespace {

// The cell shown where the terminal is larger than the text mode: a blank on black.
constexpr uint16_t PADDING_CELL = 0x0720;
constexpr uint8_t BLANK_ON_BLACK = 0x07;

// PC colour index to the terminal's: the PC counts blue, green, red; terminals red, green, blue.
constexpr int TERMINAL_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// With 8 colours, the PC colour (0 to 15) as a base colour (0 to 7, the PC's numbering). The base
// colours stay. A bright one cannot be shown: bold in its base colour looks the same as that
// colour where a terminal shows bold as a heavier face, so the colour scheme's pairs would run
// together (a field on the grey of its dialog, the selection and the cursor cell, white key
// names on grey). Each bright colour takes the base colour that keeps them apart and readable:
// dark grey black; bright cyan green, as foreground and background alike, so that the memory
// map's halves of one class match; bright yellow (the error text on grey) red; bright white
// magenta as a foreground (the key names on grey) and cyan as a background (the fields and the
// file list's current entry in their grey window).
constexpr uint8_t EIGHT_COLOUR_FOREGROUND[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 2, 4, 5, 4, 5};
constexpr uint8_t EIGHT_COLOUR_BACKGROUND[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 2, 4, 5, 6, 3};

// Single steps are repeated only this often; a counted motion is shorter beyond.
constexpr int STEPS_MAX = 8;
// The distances the painter looks for lines that moved up by, as far as a DEBUG window's rows.
constexpr int SCROLL_DISTANCE_MAX = 32;

// Removes the delays ("$<5>") that only matter on real serial terminals.
std::string without_padding(const char* value) {
    std::string s;
    for (const char* p = value; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end && *end != '>')
                ++end;
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        s += *p;
    }
    return s;
}

std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
    return without_padding(value);
}

// The capability with its parameters filled in. Each cursor motion weighs several candidates,
// and tiparm interprets the format anew for each: the results are kept, a few hundred of them.
std::string with_parameters(const std::string& format, int a, int b = 0) {
    struct Formatted {
        std::string format;
        int a = 0, b = 0;
        std::string result;
    };
    static std::array<Formatted, 512> kept;
    const std::size_t slot =
        (std::hash<std::string>{}(format) ^ std::size_t(a) * 0x9E3779B1u ^ std::size_t(b) << 16) %
        kept.size();
    Formatted& entry = kept[slot];
    if (entry.a != a || entry.b != b || entry.format != format) {
        const char* s = tiparm(format.c_str(), a, b);
        entry = Formatted{format, a, b, s ? s : ""};
    }
    return entry.result;
}

std::string repeated(const std::string& step, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += step;
    return s;
}

// Keeps the shortest candidate.
struct Shortest {
    std::string best;
    bool found = false;
    void consider(std::string candidate) {
        if (!found || candidate.size() < best.size()) {
            best = std::move(candidate);
            found = true;
        }
    }
};

// Along one axis from `from` to `to`: the absolute motion, single steps or a counted motion.
Shortest axis_motion(const std::string& absolute, const std::string& step_back,
                     const std::string& step_on, const std::string& steps_back,
                     const std::string& steps_on, int from, int to) {
    Shortest way;
    const int n = std::abs(to - from);
    if (n == 0) {
        way.consider("");
        return way;
    }
    const std::string& step = to < from ? step_back : step_on;
    const std::string& steps = to < from ? steps_back : steps_on;
    if (!absolute.empty()) way.consider(with_parameters(absolute, to));
    if (!step.empty() && n <= STEPS_MAX) way.consider(repeated(step, n));
    if (!steps.empty()) way.consider(with_parameters(steps, n));
    return way;
}

// Along one line of the screen, also from its start.
Shortest horizontal_motion(const TerminalStrings& s, int from, int to) {
    Shortest way = axis_motion(s.hpa, s.cub1, s.cuf1, s.cub, s.cuf, from, to);
    if (!s.cr.empty() && from != to) {
        if (to == 0) {
            way.consider(s.cr);
        } else if (!s.cuf.empty()) {
            way.consider(s.cr + with_parameters(s.cuf, to));
        }
    }
    return way;
}

Shortest vertical_motion(const TerminalStrings& s, int from, int to) {
    // Output processing may turn a line feed into a new line: then it is no step down.
    static const std::string NONE;
    const bool line_feed = s.cud1 == "\n";
    return axis_motion(s.vpa, s.cuu1, line_feed && !s.line_feed_moves_down ? NONE : s.cud1, s.cuu,
                       s.cud, from, to);
}

}  // namespace

Rendition rendition_of(TerminalColours colours, uint8_t attribute) {
    Rendition r;
    const int foreground = TERMINAL_COLOUR[attribute & 0x07];
    const int background = TERMINAL_COLOUR[(attribute >> 4) & 0x07];
    switch (colours) {
        case TerminalColours::SIXTEEN:
            r.foreground = foreground + ((attribute & 0x08) ? 8 : 0);
            r.background = background + ((attribute & 0x80) ? 8 : 0);
            break;
        case TerminalColours::EIGHT:
            r.foreground = TERMINAL_COLOUR[EIGHT_COLOUR_FOREGROUND[attribute & 0x0F]];
            r.background = TERMINAL_COLOUR[EIGHT_COLOUR_BACKGROUND[attribute >> 4]];
            r.bold = (attribute & 0x08) != 0;
            break;
        case TerminalColours::MONO:
            r.reverse = (attribute & 0xF0) != 0;
            r.bold = (attribute & 0x08) != 0;
            r.underline = (attribute & 0x07) == 0x01;
            break;
    }
    return r;
}

namespace {

// A blank shows nothing of its foreground: in colour two blanks look alike when their backgrounds
// do. (Monochrome shows the background as reverse video, which a blank does show.)
bool looks_same(const TerminalPainter& painter, uint32_t a, uint32_t b) {
    if (a == b) return a != UNKNOWN_CELL;
    if (a == UNKNOWN_CELL || b == UNKNOWN_CELL || uint8_t(a) != uint8_t(b)) return false;
    const Rendition ra = rendition_of(painter.colours, uint8_t(a >> 8));
    const Rendition rb = rendition_of(painter.colours, uint8_t(b >> 8));
    if (uint8_t(a) == ' ' && painter.colours != TerminalColours::MONO)
        return ra.background == rb.background;
    return ra == rb;
}

// The attribute to write a cell in: its own, but a blank keeps the foreground the terminal has.
uint8_t attribute_to_write(const TerminalPainter& painter, uint16_t cell) {
    const uint8_t attribute = uint8_t(cell >> 8);
    if (uint8_t(cell) != ' ' || painter.colours == TerminalColours::MONO || painter.attribute < 0)
        return attribute;
    return uint8_t((painter.attribute & 0x0F) | (attribute & 0xF0));
}

void put_glyph(const TerminalPainter& painter, uint8_t ch, std::string& out) {
    if (painter.utf8) {
        char bytes[4];
        out.append(bytes, cp437_to_utf8(ch, bytes));
    } else {
        out += cp437_to_ascii(ch);
    }
}

// Writing again the few cells up to `column` on the cursor's row, when the terminal already
// shows them in the attributes it writes in; false when one of them is not such a cell.
bool rewrite_up_to(const TerminalPainter& painter, int column, std::string& out) {
    if (painter.attribute < 0 || painter.cursor_row < 0 || column < painter.cursor_column ||
        column - painter.cursor_column > STEPS_MAX)
        return false;
    const std::size_t row_start = std::size_t(painter.cursor_row) * std::size_t(painter.columns);
    for (int c = painter.cursor_column; c < column; ++c) {
        const uint32_t cell = painter.shown[row_start + std::size_t(c)];
        if (cell == UNKNOWN_CELL ||
            !looks_same(painter, cell, uint16_t(uint8_t(cell) | painter.attribute << 8)))
            return false;
        put_glyph(painter, uint8_t(cell), out);
    }
    return true;
}

void move_cursor(TerminalPainter& painter, int row, int column, std::string& out) {
    if (painter.cursor_row == row && painter.cursor_column == column) return;
    const TerminalStrings& s = painter.strings;
    if (painter.cursor_column == painter.columns) {
        // Past the end of its row, the next character goes to the start of the next one; any
        // other motion is from a place terminals do not agree on.
        if (row == painter.cursor_row + 1 && column == 0) {
            painter.cursor_row = row;
            painter.cursor_column = 0;
            return;
        }
        painter.cursor_row = painter.cursor_column = -1;
    }
    Shortest way;
    if (!s.cup.empty()) way.consider(with_parameters(s.cup, row, column));
    if (painter.cursor_row >= 0) {
        Shortest down = vertical_motion(s, painter.cursor_row, row);
        Shortest across = horizontal_motion(s, painter.cursor_column, column);
        if (down.found && across.found) way.consider(down.best + across.best);
        std::string again;
        if (painter.cursor_row == row && rewrite_up_to(painter, column, again)) way.consider(again);
    }
    out += way.best;
    painter.cursor_row = row;
    painter.cursor_column = column;
}

// A control sequence that sets renditions (CSI, parameters, m): two of them in a row say the same
// as one with both parameter lists.
bool is_rendition_sequence(const std::string& piece) {
    if (piece.size() < 3 || piece[0] != '\x1b' || piece[1] != '[' || piece.back() != 'm')
        return false;
    for (std::size_t i = 2; i + 1 < piece.size(); ++i) {
        if (!(std::isdigit(static_cast<unsigned char>(piece[i])) || piece[i] == ';')) return false;
    }
    return true;
}

// The rendition strings of one change, the ones in a row that allow it sent as one sequence.
struct RenditionOut {
    std::string& out;
    bool merging = false;  // out ends with a rendition sequence of this change
    void add(const std::string& piece) {
        if (piece.empty()) return;
        const bool mergeable = is_rendition_sequence(piece);
        if (merging && mergeable) {
            out.back() = ';';
            out.append(piece, 2, std::string::npos);
        } else {
            out += piece;
        }
        merging = mergeable;
    }
};

// The terminal writes in `attribute` from now on. Bold, reverse and underline are switched off
// only by the reset, which also gives the terminal's own colours back.
void set_attribute(TerminalPainter& painter, uint8_t attribute, std::string& out) {
    const TerminalStrings& s = painter.strings;
    const Rendition want = rendition_of(painter.colours, attribute);
    Rendition now;
    if (painter.attribute >= 0) {
        now = rendition_of(painter.colours, uint8_t(painter.attribute));
        if (now == want) {
            painter.attribute = attribute;
            return;
        }
    }
    RenditionOut sequence{out};
    if (painter.attribute == ATTRIBUTE_UNKNOWN || (now.bold && !want.bold) ||
        (now.reverse && !want.reverse) || (now.underline && !want.underline)) {
        sequence.add(s.sgr0);
        now = Rendition{};
    }
    if (want.bold && !now.bold) sequence.add(s.bold);
    if (want.reverse && !now.reverse) sequence.add(s.rev);
    if (want.underline && !now.underline) sequence.add(s.smul);
    if (want.foreground >= 0 && want.foreground != now.foreground && !s.setaf.empty())
        sequence.add(with_parameters(s.setaf, want.foreground));
    if (want.background >= 0 && want.background != now.background && !s.setab.empty())
        sequence.add(with_parameters(s.setab, want.background));
    painter.attribute = attribute;
}

// Black on black shows nothing but its black cell, as a blank on black does; a monochrome
// adapter shows nothing for attribute 00h either.
uint16_t shown_form(uint16_t cell, TerminalColours colours) {
    if ((cell >> 8) != 0x00) return cell;
    return colours == TerminalColours::MONO ? uint16_t(' ') : uint16_t(BLANK_ON_BLACK << 8 | ' ');
}

// Which rows hold a cell that differs from what the terminal shows, and how many do.
int mark_changed_rows(TerminalPainter& painter) {
    const std::size_t width = std::size_t(painter.columns);
    painter.changed_rows.assign(std::size_t(painter.rows), false);
    int changed = 0;
    for (std::size_t r = 0; r < std::size_t(painter.rows); ++r) {
        const auto row = std::ptrdiff_t(r * width);
        const bool same = std::equal(painter.frame.begin() + row,
                                     painter.frame.begin() + row + std::ptrdiff_t(width),
                                     painter.shown.begin() + row);
        painter.changed_rows[r] = !same;
        changed += !same;
    }
    return changed;
}

// What the terminal is to show, cell by cell: video memory's cells, or the padding outside the
// text mode. Read once a paint, which then looks only here.
void read_frame(TerminalPainter& painter, const uint8_t* video, int columns, int rows) {
    painter.frame.resize(std::size_t(painter.columns) * std::size_t(painter.rows));
    const uint16_t padding = shown_form(PADDING_CELL, painter.colours);
    uint16_t* cell = painter.frame.data();
    for (int r = 0; r < painter.rows; ++r) {
        const int from_video = video && r < rows ? std::min(columns, painter.columns) : 0;
        uint16_t offset = uint16_t(2u * unsigned(r * columns));  // 64 KB, wrapping
        for (int c = 0; c < from_video; ++c, offset = uint16_t(offset + 2)) {
            *cell++ = shown_form(uint16_t(video[offset] | video[uint16_t(offset + 1)] << 8),
                                 painter.colours);
        }
        cell = std::fill_n(cell, painter.columns - from_video, padding);
    }
}

// The terminal's repeat of `glyph` (its bytes) n times in all, or "" when it has none for it.
// The repeat's parameter is the character as one byte; the glyph's own bytes, whatever their
// number, take its place, as the terminal repeats the last character it was sent.
std::string repeat_string(const TerminalStrings& s, const std::string& glyph, int n) {
    if (s.rep.empty()) return "";
    constexpr char MARK = '\x01';  // no terminal string carries it
    std::string run = with_parameters(s.rep, MARK, n);
    const std::size_t at = run.find(MARK);
    if (at == std::string::npos || run.find(MARK, at + 1) != std::string::npos) return "";
    return run.replace(at, 1, glyph);
}

// Writes the cell at (r, c) and, where the terminal repeats a character for fewer bytes, the run
// of the same cell that follows it on the row and is to be drawn too; returns the cells written.
// The cell is written in the attribute the terminal writes in now, which set_attribute made fit
// (a blank may keep a foreground of its own, which nobody sees). What the terminal shows is kept
// as video memory has it.
int put_run(TerminalPainter& painter, int r, int c, uint16_t cell, std::string& out) {
    uint32_t* shown = &painter.shown[std::size_t(r) * std::size_t(painter.columns)];
    const uint16_t* frame = &painter.frame[std::size_t(r) * std::size_t(painter.columns)];
    shown[c] = cell;
    std::string glyph;
    put_glyph(painter, uint8_t(cell), glyph);
    int n = 1;
    if (!painter.strings.rep.empty() && (glyph.size() == 1 || !painter.strings.rep_ascii_only)) {
        const bool last_cell_scrolls = painter.strings.am && !painter.strings.xenl;
        const int end =
            last_cell_scrolls && r == painter.rows - 1 ? painter.columns - 1 : painter.columns;
        for (; c + n < end; ++n) {
            const uint16_t next = frame[c + n];
            if (!looks_same(painter, next, cell)) break;
            if (looks_same(painter, shown[c + n], next)) break;
        }
        if (n > 1) {
            const std::string run = repeat_string(painter.strings, glyph, n);
            if (!run.empty() && run.size() < std::size_t(n) * glyph.size()) {
                out += run;
                for (int k = 1; k < n; ++k)
                    shown[c + k] = frame[c + k];
                return n;
            }
        }
    }
    out += glyph;
    return 1;
}

// The cursor after writing the last column of its row. With automatic margins the next
// character goes to the start of the next row: at once (am), or once it comes, the cursor waiting
// past the end meanwhile (am and xenl). Without them, or on the last row, where it stands is
// not certain.
void past_last_column(TerminalPainter& painter) {
    const TerminalStrings& s = painter.strings;
    if (!s.am || painter.cursor_row + 1 >= painter.rows) {
        painter.cursor_row = painter.cursor_column = -1;
    } else if (s.xenl) {
        painter.cursor_column = painter.columns;
    } else {
        ++painter.cursor_row;
        painter.cursor_column = 0;
    }
}

}  // namespace

TerminalStrings read_terminal_strings() {
    TerminalStrings s;
    s.cup = capability("cup");
    s.vpa = capability("vpa");
    s.hpa = capability("hpa");
    s.cub1 = capability("cub1");
    s.cuf1 = capability("cuf1");
    s.cuu1 = capability("cuu1");
    s.cud1 = capability("cud1");
    s.cr = capability("cr");
    s.cub = capability("cub");
    s.cuf = capability("cuf");
    s.cuu = capability("cuu");
    s.cud = capability("cud");
    s.setaf = capability("setaf");
    s.setab = capability("setab");
    s.sgr0 = capability("sgr0");
    s.bold = capability("bold");
    s.rev = capability("rev");
    s.smul = capability("smul");
    s.clear = capability("clear");
    s.csr = capability("csr");
    s.ind = capability("ind");
    s.indn = capability("indn");
    s.rep = capability("rep");
    s.bce = tigetflag("bce") > 0;
    s.am = tigetflag("am") > 0;
    s.xenl = tigetflag("xenl") > 0;
    return s;
}

TerminalColours read_terminal_colours() {
    const int colours = tigetnum("colors");
    const bool settable = !capability("setaf").empty() && !capability("setab").empty();
    if (!settable || colours < 8) return TerminalColours::MONO;
    return colours >= 16 ? TerminalColours::SIXTEEN : TerminalColours::EIGHT;
}

void resize_painter(TerminalPainter& painter, int columns, int rows) {
    painter.columns = columns < 0 ? 0 : columns;
    painter.rows = rows < 0 ? 0 : rows;
    painter.shown.assign(std::size_t(painter.columns) * std::size_t(painter.rows), UNKNOWN_CELL);
    painter.known = false;
    painter.cursor_row = painter.cursor_column = -1;
    painter.attribute = ATTRIBUTE_UNKNOWN;
}

namespace {

// The cells that differ from what the terminal shows, each reached by the shortest motion.
void paint_changes(TerminalPainter& painter, std::string& out) {
    // A terminal that moves on to the next row after its last column scrolls when its last cell
    // is written: that cell is left as it is.
    const bool last_cell_scrolls = painter.strings.am && !painter.strings.xenl;
    for (int r = 0; r < painter.rows; ++r) {
        if (!painter.changed_rows[std::size_t(r)]) continue;
        for (int c = 0; c < painter.columns; ++c) {
            const std::size_t i = std::size_t(r) * std::size_t(painter.columns) + std::size_t(c);
            const uint16_t cell = painter.frame[i];
            const uint32_t shown = painter.shown[i];
            if (shown == cell || looks_same(painter, shown, cell)) continue;
            if (last_cell_scrolls && r == painter.rows - 1 && c == painter.columns - 1) continue;
            move_cursor(painter, r, c, out);
            set_attribute(painter, attribute_to_write(painter, cell), out);
            const int n = put_run(painter, r, c, cell, out);
            c += n - 1;
            painter.cursor_column += n;
            if (painter.cursor_column >= painter.columns) past_last_column(painter);
        }
    }
}

// Rows top to bottom moved up by `by`, as the terminal's scroll region does it.
struct Scroll {
    int top = 0, bottom = 0, by = 0;
};

// Lines that moved change every row they pass: changes on fewer rows than this are left to the
// changes alone (a key typed changes one).
constexpr int SCROLL_CHANGED_ROWS_MIN = 3;

// The scroll that would put most changed cells right: for each distance, the rows whose cells
// it makes right, less those it makes wrong, taken as the best run of rows (a window's lines
// move up in it, while the rows around it, beside other text, may not). None when nothing
// gains.
Scroll scroll_that_helps(const TerminalPainter& painter, int changed_rows) {
    const int width = painter.columns;
    Scroll best;
    if (changed_rows < SCROLL_CHANGED_ROWS_MIN) return best;
    const std::vector<uint16_t>& now = painter.frame;
    int best_gain = 0;
    for (int by = 1; by < painter.rows && by <= SCROLL_DISTANCE_MAX; ++by) {
        int run = 0, run_top = 0;
        for (int r = 0; r + by < painter.rows; ++r) {
            int gain = 0;
            const std::size_t row = std::size_t(r) * std::size_t(width);
            const std::size_t from = std::size_t(r + by) * std::size_t(width);
            for (int c = 0; c < width; ++c) {
                const uint16_t want = now[row + std::size_t(c)];
                const bool right_now = painter.shown[row + std::size_t(c)] == want;
                const bool right_moved = painter.shown[from + std::size_t(c)] == want;
                gain += int(right_moved) - int(right_now);
            }
            if (run <= 0) {
                run = 0;
                run_top = r;
            }
            run += gain;
            if (run > best_gain) {
                best_gain = run;
                best = {run_top, r + by, by};
            }
        }
    }
    return best;
}

// The terminal's scroll region set, its rows moved up, the region set back to the whole
// screen; false when the terminal cannot. Where the terminal's cursor is afterwards is not
// relied on; the rows that came in at the bottom are blanks in the background written in, where
// the terminal erases so, and unknown elsewhere.
bool scroll_up(TerminalPainter& painter, const Scroll& scroll, std::string& out) {
    const TerminalStrings& s = painter.strings;
    if (s.csr.empty() || (s.indn.empty() && (s.ind.empty() || s.cup.empty()))) return false;
    out += with_parameters(s.csr, scroll.top, scroll.bottom);
    if (!s.indn.empty()) {
        out += with_parameters(s.indn, scroll.by);
    } else {
        out += with_parameters(s.cup, scroll.bottom, 0);
        out += repeated(s.ind, scroll.by);
    }
    out += with_parameters(s.csr, 0, painter.rows - 1);
    painter.cursor_row = painter.cursor_column = -1;
    const uint32_t came_in =
        s.bce && painter.attribute >= 0 && painter.colours != TerminalColours::MONO
            ? uint32_t(' ' | painter.attribute << 8)
            : UNKNOWN_CELL;
    const std::size_t width = std::size_t(painter.columns);
    for (int r = scroll.top; r <= scroll.bottom; ++r) {
        const std::size_t row = std::size_t(r) * width;
        if (r + scroll.by <= scroll.bottom) {
            std::copy_n(painter.shown.begin() + std::ptrdiff_t(row + scroll.by * width), width,
                        painter.shown.begin() + std::ptrdiff_t(row));
        } else {
            std::fill_n(painter.shown.begin() + std::ptrdiff_t(row), width, came_in);
        }
    }
    return true;
}

}  // namespace

void paint_terminal(TerminalPainter& painter, const uint8_t* video, int columns, int rows,
                    std::string& out) {
    if (painter.columns < 1 || painter.rows < 1) return;
    const TerminalStrings& s = painter.strings;
    if (!painter.known) {
        // Cleared in the terminal's own colours, then every cell drawn.
        out += s.sgr0;
        out += s.clear;
        painter.attribute = ATTRIBUTE_RESET;
        painter.cursor_row = painter.cursor_column = s.clear.empty() ? -1 : 0;
        painter.known = true;
        read_frame(painter, video, columns, rows);
        mark_changed_rows(painter);
        paint_changes(painter, out);
        return;
    }
    read_frame(painter, video, columns, rows);
    const int changed_rows = mark_changed_rows(painter);
    if (changed_rows == 0) return;
    // Lines that moved up (a DEBUG window scrolling) go by the terminal's own scrolling when that
    // and the changes left afterwards take fewer bytes than the changes alone.
    const Scroll scroll = scroll_that_helps(painter, changed_rows);
    if (scroll.by > 0) {
        TerminalPainter scrolled = painter;
        std::string by_scrolling;
        if (scroll_up(scrolled, scroll, by_scrolling)) {
            mark_changed_rows(scrolled);
            paint_changes(scrolled, by_scrolling);
            TerminalPainter unscrolled = painter;
            std::string by_changes;
            paint_changes(unscrolled, by_changes);
            const bool scrolling = by_scrolling.size() < by_changes.size();
            painter = std::move(scrolling ? scrolled : unscrolled);
            out += scrolling ? by_scrolling : by_changes;
            return;
        }
    }
    paint_changes(painter, out);
}

}  // namespace vpc
