// Screen output on two routes: DOS standard output before the display is taken over and after
// the exit, video memory in between.
#include "screen/screen.h"

#include "machine/vpc.h"

// Puts text, framed windows and hexadecimal digits on the display, and saves and restores the
// picture in video memory. Printing ends in put_char, which picks DOS or video memory by
// screen.route; the shared screen record carries the position, attribute and window origin from
// one call to the next. The columns must be set before build_row_offsets, and that must run before
// direct output, because put_char finds its cell through the offset table.
Screen screen;
bool force_redraw;

// clang-format off
const AttributeTable COLOUR_ATTRIBUTES = {{
    0x78, 0x7F, 0x7E, 0x79, 0x00, 0x07, 0x71, 0x10, 0x17, 0x78, 0x71, 0x13, 0x31, 0xB9, 0x1B, 0xF8,
    0xF8, 0xB8,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0xDC,
    0x77, 0x57, 0x67, 0x27, 0x37, 0x47, 0x78, 0x75, 0x76, 0x72, 0x73, 0x74, 0x78, 0x07, 0x07, 0x07,
    0x07, 0x09, 0x07, 0x78, 0x73, 0x7B, 0x74, 0x08, 0x03, 0x0B, 0x04, 0x20, 0x20, 0x20, 0x20,
    0x2F, 0x31, 0x4F, 0x1C, 0x17, 0x17, 0x1B, 0x1E, 0x70,
}};

// Entries stand in the same order as in the colour table, since roles index both; 12h to 19h are
// characters, not attributes.
const AttributeTable MONO_ATTRIBUTES = {{
    0x07, 0x0F, 0x0F, 0x07, 0x07, 0x07, 0x07, 0x07, 0x0F, 0x0F, 0x0F, 0x07, 0x70, 0x70, 0x0F, 0x70,
    0x07, 0x70,
    0xDA, 0xBF, 0xC3, 0xB4, 0xC0, 0xD9, 0xB3, 0xC4,
    0x07, 0x70, 0x70, 0x70, 0x70, 0x70, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x06, 0x05, 0x04,
    0x03, 0x09, 0x07, 0x07, 0x07, 0x07, 0x07, 0x08, 0x07, 0x07, 0x07, 0x07, 0xFE, 0x04, 0x03,
    0x70, 0x0F, 0x01, 0x0F, 0x07, 0x07, 0x01, 0x0F, 0x70,
}};
// clang-format on

AttributeTable attribute_table = COLOUR_ATTRIBUTES;

namespace {

constexpr uint8_t DISPLAY_END = '~';
constexpr uint8_t DISPLAY_NEW_LINE = '`';
constexpr uint8_t DISPLAY_ATTRIBUTE_FIRST = 0xE0;

// The DOS screen as found at start, columns x rows cells of 2 bytes.
uint8_t screen_save_area[65536];

uint8_t* video_memory() {
    return vpc::video_segment(screen.video_segment);
}

// Prints one plain-form text and returns the byte after its "~".
const uint8_t* print_display(const uint8_t* p) {
    // Only "~" stops the loop, not a NUL, so a text without it would be read past its end.
    for (; *p != DISPLAY_END; ++p) {
        if (*p >= DISPLAY_ATTRIBUTE_FIRST) {
            set_attribute(uint8_t(*p - DISPLAY_ATTRIBUTE_FIRST));
        } else if (*p == DISPLAY_NEW_LINE) {
            put_char('\r');
            put_char('\n');
        } else {
            put_char(*p);
        }
    }
    return p + 1;
}

void print_hex_digit(uint8_t nibble) {
    // The mask lets callers pass a value with higher bits still set.
    nibble &= 0x0F;
    put_char(uint8_t(nibble < 10 ? '0' + nibble : 'A' + nibble - 10));
}

// One window row: left glyph and right glyph in the frame attribute, width + 2 middle
// characters in the middle attribute.
void draw_window_row(uint8_t left, uint8_t middle, uint8_t middle_role, uint8_t right,
                     uint8_t width) {
    set_attribute(ATTR_WINDOW_FRAME);
    put_char(left);
    set_attribute(middle_role);
    repeat_char(middle, uint8_t(width + 2));
    set_attribute(ATTR_WINDOW_FRAME);
    put_char(right);
}

}  // namespace

void set_route(OutputRoute route) {
    screen.route = route;
}

void build_row_offsets() {
    for (int row = 0; row < 256; ++row) {
        // With 80 columns, row 2 starts at 320. All 256 rows are filled, so any output_row is a
        // valid index.
        screen.row_offsets[row] = uint16_t(row * screen.columns * 2);
    }
}

void use_mono_attributes() {
    attribute_table = MONO_ATTRIBUTES;
}

void put_char(uint8_t ch) {
    // On this route the output position stays put and the attribute has no effect.
    if (screen.route == OutputRoute::Dos) {
        vpc::dos_put_char(ch);
        return;
    }
    uint8_t* video = video_memory();
    if (video != nullptr) {
        uint16_t offset =
            uint16_t(screen.row_offsets[screen.output_row] + 2 * screen.output_column);
        video[offset] = ch;
        // The cast wraps the attribute's offset at 64K, as the character's offset does.
        video[uint16_t(offset + 1)] = screen.attribute;
    }
    // The position advances even without video memory; past the last cell it returns to the top
    // left, with no scrolling.
    if (++screen.output_column >= screen.columns) {
        screen.output_column = 0;
        if (++screen.output_row >= screen.rows) screen.output_row = 0;
    }
}

void print_text(const char* text) {
    print_display(reinterpret_cast<const uint8_t*>(text));
}

void print_at(const char* list) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(list);
    while (*p != DISPLAY_END) {
        move_to(p[0], p[1]);
        p = print_display(p + 2);
    }
}

void move_to(uint8_t column, uint8_t row) {
    screen.output_column = uint8_t(screen.window_column + column);
    screen.output_row = uint8_t(screen.window_row + row);
}

void draw_window(uint8_t width, uint8_t height, const char* list) {
    const uint8_t* glyph = attribute_table.entry;
    // On an 80 by 25 screen, width 40 and height 10 give left 20 and top 7. The frame takes
    // columns 18 to 61 and rows 7 to 18, so it is 4 wider and 2 taller than the sizes given; width
    // may be at most columns - 4.
    uint8_t left = uint8_t((screen.columns - width) / 2);
    uint8_t top = uint8_t((screen.rows - height) / 2);
    screen.window_column = left;
    screen.window_row = uint8_t(top + 1);

    uint8_t frame_column = uint8_t(left - 2);
    uint8_t row = top;
    auto start_row = [&] {
        screen.output_column = frame_column;
        screen.output_row = row++;
    };
    start_row();
    draw_window_row(glyph[GLYPH_TOP_LEFT], glyph[GLYPH_HORIZONTAL], ATTR_WINDOW_FRAME,
                    glyph[GLYPH_TOP_RIGHT], width);
    for (int i = 0; i < height - 2; ++i) {
        start_row();
        draw_window_row(glyph[GLYPH_VERTICAL], ' ', ATTR_WINDOW_FILL, glyph[GLYPH_VERTICAL], width);
    }
    // The rule falls on window row height - 2, leaving row height - 1 below it for a footer.
    start_row();
    draw_window_row(glyph[GLYPH_TEE_LEFT], 0xC4, ATTR_WINDOW_FILL, glyph[GLYPH_TEE_RIGHT], width);
    start_row();
    draw_window_row(glyph[GLYPH_VERTICAL], ' ', ATTR_WINDOW_FILL, glyph[GLYPH_VERTICAL], width);
    start_row();
    draw_window_row(glyph[GLYPH_BOTTOM_LEFT], glyph[GLYPH_HORIZONTAL], ATTR_WINDOW_BOTTOM,
                    glyph[GLYPH_BOTTOM_RIGHT], width);

    force_redraw = true;
    print_at(list);
}

void repeat_char(uint8_t ch, uint8_t n) {
    for (int i = 0; i < n; ++i)
        put_char(ch);
}

void print_spaces(uint8_t n) {
    // Returning early keeps the current attribute when nothing is printed.
    if (n == 0) return;
    set_attribute(ATTR_DIALOG_TEXT);
    repeat_char(' ', n);
}

void print_error(const char* message) {
    // The literal is split because the E of ERROR would otherwise be read as another digit of the
    // hex escape.
    print_text(
        "\xE2"
        "ERROR \x04 ~");
    print_text(message);
}

KeyCode hit_any_key() {
    print_text(
        "\xE1"
        "Hit any key~");
    return flush_and_wait_key();
}

void show_bottom_line(const char* text) {
    // Without rows, rows - 1 would wrap to 255; under 3 columns there is no cell between the
    // margins.
    if (screen.columns < 3 || screen.rows == 0) return;
    screen.output_row = uint8_t(screen.rows - 1);
    screen.output_column = 1;
    set_attribute(ATTR_DIALOG_TEXT);
    for (int column = 1; column < screen.columns - 1; ++column)
        put_char(*text ? uint8_t(*text++) : uint8_t(' '));
}

void print_hex2(uint8_t b) {
    print_hex_digit(uint8_t(b >> 4));
    print_hex_digit(b);
}

void print_hex3(uint16_t w) {
    // The top four bits are dropped: 1234h prints as 234.
    print_hex_digit(uint8_t(w >> 8));
    print_hex_digit(uint8_t(w >> 4));
    print_hex_digit(uint8_t(w));
}

void save_screen() {
    const uint8_t* video = video_memory();
    if (video == nullptr) return;
    uint32_t bytes = uint32_t(screen.columns) * screen.rows * 2;
    // The save area caps the copy at 64K; 80 by 25 cells need 4000 bytes.
    for (uint32_t i = 0; i < bytes && i < sizeof screen_save_area; ++i) {
        screen_save_area[i] = video[i];
    }
}

void restore_screen() {
    uint8_t* video = video_memory();
    if (video == nullptr) return;
    // The size is computed anew, so columns and rows must still be those of save_screen.
    uint32_t bytes = uint32_t(screen.columns) * screen.rows * 2;
    for (uint32_t i = 0; i < bytes && i < sizeof screen_save_area; ++i) {
        video[i] = screen_save_area[i];
    }
}

void reset_screen() {
    // Zeroing also selects the DOS route, the enumerator with value 0.
    screen = Screen{};
    force_redraw = false;
    attribute_table = COLOUR_ATTRIBUTES;
    for (uint8_t& byte : screen_save_area)
        byte = 0;
}
