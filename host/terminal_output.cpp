// Painting video memory onto a terminal with the terminal's own strings from terminfo.
#include "host/terminal_output.h"

#include <term.h>
// term.h names every terminfo capability as a macro; these clash with ordinary words.
#undef columns
#undef lines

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

std::string with_parameters(const std::string& format, int a, int b = 0) {
    const char* s = tiparm(format.c_str(), a, b);
    return s ? s : "";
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
    return axis_motion(s.vpa, s.cuu1, s.cud1, s.cuu, s.cud, from, to);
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

bool same_rendition(const TerminalPainter& painter, int a, int b) {
    return rendition_of(painter.colours, uint8_t(a)) == rendition_of(painter.colours, uint8_t(b));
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
    if (painter.attribute < 0 || column < painter.cursor_column ||
        column - painter.cursor_column > STEPS_MAX)
        return false;
    const std::size_t row_start = std::size_t(painter.cursor_row) * std::size_t(painter.columns);
    for (int c = painter.cursor_column; c < column; ++c) {
        const uint16_t cell = painter.shown[row_start + std::size_t(c)];
        if (!same_rendition(painter, cell >> 8, painter.attribute)) return false;
        put_glyph(painter, uint8_t(cell), out);
    }
    return true;
}

void move_cursor(TerminalPainter& painter, int row, int column, std::string& out) {
    if (painter.cursor_row == row && painter.cursor_column == column) return;
    const TerminalStrings& s = painter.strings;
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
    if (painter.attribute < 0 || (now.bold && !want.bold) || (now.reverse && !want.reverse) ||
        (now.underline && !want.underline)) {
        out += s.sgr0;
        now = Rendition{};
    }
    if (want.bold && !now.bold) out += s.bold;
    if (want.reverse && !now.reverse) out += s.rev;
    if (want.underline && !now.underline) out += s.smul;
    if (want.foreground >= 0 && want.foreground != now.foreground && !s.setaf.empty())
        out += with_parameters(s.setaf, want.foreground);
    if (want.background >= 0 && want.background != now.background && !s.setab.empty())
        out += with_parameters(s.setab, want.background);
    painter.attribute = attribute;
}

// Black on black shows nothing but its black cell, as a blank on black does; a monochrome
// adapter shows nothing for attribute 00h either.
uint16_t shown_form(uint16_t cell, TerminalColours colours) {
    if ((cell >> 8) != 0x00) return cell;
    return colours == TerminalColours::MONO ? uint16_t(' ') : uint16_t(BLANK_ON_BLACK << 8 | ' ');
}

// Cell (r, c) of the terminal: from video memory, or the padding outside the text mode.
uint16_t cell_at(const TerminalPainter& painter, const uint8_t* video, int columns, int rows, int r,
                 int c) {
    uint16_t cell = PADDING_CELL;
    if (video && r < rows && c < columns) {
        const uint16_t offset = uint16_t(2u * unsigned(r * columns + c));
        cell = uint16_t(video[offset] | video[uint16_t(offset + 1)] << 8);
    }
    return shown_form(cell, painter.colours);
}

// Writes the cell at (r, c) and, where the terminal repeats a character for fewer bytes, the run
// of the same cell that follows it on the row and is to be drawn too; returns the cells written.
int put_run(TerminalPainter& painter, const uint8_t* video, int columns, int rows, int r, int c,
            uint16_t cell, std::string& out) {
    uint16_t* shown = &painter.shown[std::size_t(r) * std::size_t(painter.columns)];
    shown[c] = cell;
    const uint8_t ch = uint8_t(cell);
    const char32_t glyph = painter.utf8 ? cp437_to_unicode(ch) : char32_t(cp437_to_ascii(ch));
    int n = 1;
    if (!painter.strings.rep.empty() && glyph >= 0x20 && glyph < 0x7F) {
        const bool last_cell_scrolls = painter.strings.am && !painter.strings.xenl;
        const int end =
            last_cell_scrolls && r == painter.rows - 1 ? painter.columns - 1 : painter.columns;
        while (c + n < end && cell_at(painter, video, columns, rows, r, c + n) == cell &&
               (!painter.known || shown[c + n] != cell))
            ++n;
        if (n > 1) {
            const std::string run = with_parameters(painter.strings.rep, int(glyph), n);
            if (int(run.size()) < n) {
                out += run;
                for (int k = 1; k < n; ++k)
                    shown[c + k] = cell;
                return n;
            }
        }
    }
    put_glyph(painter, ch, out);
    return 1;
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
    // Output processing may turn a line feed into a new line: it is no step down.
    if (s.cud1 == "\n") s.cud1.clear();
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
    s.rep = capability("rep");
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
    painter.shown.assign(std::size_t(painter.columns) * std::size_t(painter.rows), 0);
    painter.known = false;
    painter.cursor_row = painter.cursor_column = -1;
    painter.attribute = -1;
}

void paint_terminal(TerminalPainter& painter, const uint8_t* video, int columns, int rows,
                    std::string& out) {
    if (painter.columns < 1 || painter.rows < 1) return;
    const TerminalStrings& s = painter.strings;
    if (!painter.known) {
        // Cleared in the terminal's own colours, then every cell drawn.
        out += s.sgr0;
        out += s.clear;
        painter.attribute = -1;
        painter.cursor_row = painter.cursor_column = s.clear.empty() ? -1 : 0;
    }
    // A terminal that moves on to the next row after its last column scrolls when its last cell
    // is written: that cell is left as it is.
    const bool last_cell_scrolls = s.am && !s.xenl;
    for (int r = 0; r < painter.rows; ++r) {
        for (int c = 0; c < painter.columns; ++c) {
            const uint16_t cell = cell_at(painter, video, columns, rows, r, c);
            const uint16_t& shown =
                painter.shown[std::size_t(r) * std::size_t(painter.columns) + c];
            if (painter.known && shown == cell) continue;
            if (last_cell_scrolls && r == painter.rows - 1 && c == painter.columns - 1) continue;
            move_cursor(painter, r, c, out);
            set_attribute(painter, uint8_t(cell >> 8), out);
            const int n = put_run(painter, video, columns, rows, r, c, cell, out);
            c += n - 1;
            // After the last column the cursor waits at the margin or has gone on: unknown.
            painter.cursor_column += n;
            if (painter.cursor_column >= painter.columns) {
                painter.cursor_row = painter.cursor_column = -1;
            }
        }
    }
    painter.known = true;
}

}  // namespace vpc
