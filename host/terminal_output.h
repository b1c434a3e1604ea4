// The bytes that bring a terminal from what it shows to what text-mode video memory holds: only
// the changed cells, each reached by the shortest cursor motion the terminal knows, in the
// attributes the terminal is already writing in. Nothing is reset at the end of an update; the
// terminal keeps the last attributes until the next one, and the reset is sent once, when the
// terminal is given back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vpc {

// How the terminal shows PC attributes: 16 colours as they are; 8 colours with the base colours
// as they are and each bright colour as a base colour of its own (a bright foreground bold as
// well); monochrome as video modes (any background reverse, the bright bit bold, foreground 1
// underlined).
enum class TerminalColours : uint8_t { MONO, EIGHT, SIXTEEN };

// What the terminal is asked to show for a PC attribute. Colours are the terminal's numbers
// (red, green, blue from bit 0; 8 and up the bright ones); -1 the terminal's own.
struct Rendition {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool reverse = false;
    bool underline = false;
    bool operator==(const Rendition&) const = default;
};
Rendition rendition_of(TerminalColours colours, uint8_t attribute);

// The terminfo strings the painter uses, padding removed; empty when the terminal has none.
struct TerminalStrings {
    std::string cup, vpa, hpa;               // absolute motions
    std::string cub1, cuf1, cuu1, cud1, cr;  // one step
    bool line_feed_moves_down = false;       // cud1 "\n" is taken as it is (no output processing)
    std::string cub, cuf, cuu, cud;          // n steps
    std::string setaf, setab, sgr0, bold, rev, smul;
    std::string clear;
    std::string csr, ind, indn;   // the scroll region; its rows moved up one, n
    std::string rep;              // a character repeated n times
    bool rep_ascii_only = false;  // ... when it is an ASCII one
    bool bce = false;   // what is erased or scrolled in is blank in the background written in
    bool am = false;    // writing the last column moves the cursor to the next row
    bool xenl = false;  // ... only once the next character comes
};

// The strings of the terminal set up last with setupterm.
TerminalStrings read_terminal_strings();

// How many colours the terminal set up last with setupterm shows the PC's way.
TerminalColours read_terminal_colours();

// A terminal cell whose contents are not known.
constexpr uint32_t UNKNOWN_CELL = 0x10000;

// What the terminal writes in when it is not a PC attribute.
constexpr int ATTRIBUTE_UNKNOWN = -1;
constexpr int ATTRIBUTE_RESET = -2;  // the terminal's own, as the reset leaves it

// A terminal and what it shows.
struct TerminalPainter {
    TerminalStrings strings;
    TerminalColours colours = TerminalColours::MONO;
    bool utf8 = false;  // glyphs as UTF-8, else their ASCII stand-ins
    int columns = 0;    // the terminal's size
    int rows = 0;
    std::vector<uint32_t> shown;        // per terminal cell: character | attribute << 8, or unknown
    std::vector<uint16_t> frame;        // per terminal cell, what the paint under way is to show
    std::vector<bool> changed_rows;     // the rows of it that differ from `shown`
    bool known = false;                 // false: the terminal's contents are unknown
    int cursor_row = -1;                // where the terminal's cursor stands; -1 unknown
    int cursor_column = -1;             // `columns`: waiting past the end of its row
    int attribute = ATTRIBUTE_UNKNOWN;  // the PC attribute the terminal writes in now
};

// A new terminal size, or a terminal others have written to (taken again after a stop): its
// contents are unknown, so the next paint clears and draws it all.
void resize_painter(TerminalPainter& painter, int columns, int rows);

// Appends to `out` the bytes that make the terminal show the top-left part of a text mode of
// columns x rows cells (cell (r, c) at offset 2 * (r * columns + c) of 64 KB of video memory;
// nullptr for none), padded with blanks where the terminal is larger.
void paint_terminal(TerminalPainter& painter, const uint8_t* video, int columns, int rows,
                    std::string& out);

}  // namespace vpc
