// Everything ft2edit shows: characters at an output position in the current attribute, the
// DisplayString screen-text format, centred framed windows, hexadecimal numbers, and the DOS
// screen saved at start-up and given back at exit.
//
// A DisplayString is a byte string written as a C string literal. Plain form: text up to "~",
// where the bytes E0h..FFh select AttributeTable entry (byte - E0h) and "`" outputs CR LF (DOS
// route only). Positioned form: pieces of column byte, row byte, text, "~", relative to the
// window origin, the list ended by a "~" where the next column would stand, e.g.
//     "\x02\x00" "\xE1" "Alt-X~" "\x00\x02~" "~"
#pragma once

#include <cstdint>

#include "screen/keyboard.h"

enum class OutputRoute : uint8_t {
    Dos,     // DOS standard output (banner, usage text, after exit)
    Direct,  // video memory
};

struct Screen {
    uint8_t columns;
    uint8_t rows;
    uint8_t output_column;
    uint8_t output_row;
    uint8_t attribute;  // the current attribute
    OutputRoute route;
    uint16_t video_segment;
    uint16_t row_offsets[256];  // 16-bit offsets that wrap, like the video memory they index
    uint8_t window_column;      // screen position of window coordinate (0, 0)
    uint8_t window_row;
    bool mono_adapter;
};

extern Screen screen;

// Set by draw_window: the editor loop repaints everything before the next key.
extern bool force_redraw;

// Entries 00h..11h attributes, 12h..19h frame characters, 1Ah..38h the memory map, 39h..41h the
// debugger's view.
constexpr int ATTRIBUTE_TABLE_SIZE = 0x42;

struct AttributeTable {
    uint8_t entry[ATTRIBUTE_TABLE_SIZE];
};

// The table in force; starts as the colour variant.
extern AttributeTable attribute_table;
extern const AttributeTable COLOUR_ATTRIBUTES;
extern const AttributeTable MONO_ATTRIBUTES;

// Roles: indexes into AttributeTable. Entries 00h..1Fh are also selected by DisplayString
// bytes E0h..FFh.
enum AttributeRole : uint8_t {
    ATTR_DIALOG_TEXT = 0x00,
    ATTR_DIALOG_KEY = 0x01,
    ATTR_DIALOG_ERROR = 0x02,
    ATTR_DIALOG_TITLE = 0x03,
    ATTR_SCREEN_SIDE = 0x04,
    ATTR_SCREEN_TOP = 0x05,
    ATTR_SCREEN_RULE = 0x06,
    ATTR_SCREEN_BOTTOM = 0x07,
    ATTR_WINDOW_FRAME = 0x08,
    ATTR_WINDOW_FILL = 0x09,
    ATTR_WINDOW_BOTTOM = 0x0A,
    ATTR_EDIT_TEXT = 0x0B,
    ATTR_EDIT_CURSOR = 0x0C,
    ATTR_EDIT_SELECTION = 0x0D,
    ATTR_EDIT_SCROLL_MARK = 0x0E,
    ATTR_LIST_CURRENT = 0x0F,
    ATTR_FIELD_TEXT = 0x10,
    ATTR_FIELD_CURSOR = 0x11,
    GLYPH_TOP_LEFT = 0x12,
    GLYPH_TOP_RIGHT = 0x13,
    GLYPH_TEE_LEFT = 0x14,
    GLYPH_TEE_RIGHT = 0x15,
    GLYPH_BOTTOM_LEFT = 0x16,
    GLYPH_BOTTOM_RIGHT = 0x17,
    GLYPH_VERTICAL = 0x18,
    GLYPH_HORIZONTAL = 0x19,
    // The memory map's entries. Each of these starts a run: one entry per RAM class in the
    // order Bit, Nib, Byte, Word, Pins, Unused, or per EEPROM class in the order empty,
    // empty DATA, DATA, program.
    ATTR_MAP_RAM_SAMPLE = 0x1A,      // legend sample (one entry for all classes)
    ATTR_MAP_RAM_CELL = 0x1B,        // 6 entries
    ATTR_MAP_RAM_NAME = 0x21,        // 6 entries: legend names
    GLYPH_MAP_RAM_CELL = 0x27,       // 6 entries
    ATTR_MAP_EEPROM_CLASS = 0x2D,    // 4 entries
    ATTR_MAP_EEPROM_NIBBLE = 0x31,   // 4 entries: colour nibble of the EEPROM overview
    GLYPH_MAP_EEPROM_SAMPLE = 0x35,  // 4 entries
    // The debugger's view: the statement about to run, the cursor on its line, breakpoint
    // lines, the breakpoint mark, line numbers, the side pane's text and headings, values
    // changed since the last stop, the pin chosen for input.
    ATTR_DEBUG_CURRENT = 0x39,
    ATTR_DEBUG_CURRENT_CURSOR = 0x3A,
    ATTR_DEBUG_BREAKPOINT = 0x3B,
    ATTR_DEBUG_MARK = 0x3C,
    ATTR_DEBUG_GUTTER = 0x3D,
    ATTR_DEBUG_PANE = 0x3E,
    ATTR_DEBUG_HEADING = 0x3F,
    ATTR_DEBUG_CHANGED = 0x40,
    ATTR_DEBUG_SELECTED = 0x41,
};

inline uint8_t attribute_of(uint8_t role) {
    return attribute_table.entry[role % ATTRIBUTE_TABLE_SIZE];
}
inline void set_attribute(uint8_t role) {
    screen.attribute = attribute_of(role);
}

// Start-up and exit: the route switch, the row-offset table for the current columns and rows,
// and the monochrome variant copied over the table.
void set_route(OutputRoute route);
void build_row_offsets();
void use_mono_attributes();

void put_char(uint8_t ch);
void print_text(const char* text);
void print_at(const char* list);
// Output position to window coordinates (column, row), as a positioned piece does.
void move_to(uint8_t column, uint8_t row);
void draw_window(uint8_t width, uint8_t height, const char* list);
void repeat_char(uint8_t ch, uint8_t n);
void print_spaces(uint8_t n);
void print_error(const char* message);
KeyCode hit_any_key();
// A line of advice on the screen's bottom row (columns 1 to columns - 2, cut to fit), in dialog
// text colour; it stays until the next redraw of the editor screen.
void show_bottom_line(const char* text);
void print_hex2(uint8_t b);
void print_hex3(uint16_t w);

void save_screen();
void restore_screen();

// Program start for tests: DOS route, colour table, zeroed record and save area.
void reset_screen();
