// The memory map. Colours and characters come from the memory-map entries of the AttributeTable,
// so the colour and the monochrome scheme are the same code.
#include "link/memory_map.h"

#include <algorithm>

#include "compiler/compile_error.h"
#include "compiler/declarations.h"
#include "compiler/eeprom_image.h"
#include "compiler/symbols.h"
#include "frame/frame.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

MemoryMapState memory_map = {MAP_PAGE_RAM, 0x000};

namespace {

constexpr uint8_t MAP_WIDTH = 70;
constexpr uint8_t MAP_HEIGHT = 19;
constexpr uint8_t MAP_MIN_COLUMNS = 80;
constexpr uint8_t MAP_ROWS = 16;  // rows 0 to 15 hold the page
constexpr uint8_t LEGEND_ROW = 16;
constexpr uint8_t KEY_ROW = 18;
constexpr uint8_t PAGE_TITLE_COLUMN = 51;

constexpr uint8_t LOWER_HALF_BLOCK = 0xDC;
constexpr uint8_t UPPER_HALF_BLOCK = 0xDF;
constexpr uint8_t FULL_BLOCK = 0xDB;
constexpr uint8_t SMALL_SQUARE = 0xFE;
constexpr uint8_t MONO_CELL_ATTRIBUTE = 0x07;

// RAM classes in the order of their AttributeTable entries.
enum RamClass : uint8_t {
    RAM_BIT = 0,
    RAM_NIB = 1,
    RAM_BYTE = 2,
    RAM_WORD = 3,
    RAM_PINS = 4,
    RAM_UNUSED = 5,
};

struct RamLegendEntry {
    RamClass ram_class;
    const char* name;
};

const RamLegendEntry RAM_LEGEND[] = {
    {RAM_PINS, "Pins~"}, {RAM_WORD, "Word~"}, {RAM_BYTE, "Byte~"},
    {RAM_NIB, "Nib~"},   {RAM_BIT, "Bit~"},   {RAM_UNUSED, "Unused~"},
};

const char* const RAM_ROW_LABELS[MAP_ROWS] = {
    " INS~", "OUTS~", "DIRS~", "  W0~", "  W1~", "  W2~", "  W3~", "  W4~",
    "  W5~", "  W6~", "  W7~", "  W8~", "  W9~", " W10~", " W11~", " W12~",
};

const char* const EEPROM_CLASS_NAMES[4] = {" Empty~", " Empty Data~", " Data~", " Program~"};

// The entry of one class in a run of entries that starts at `first`.
uint8_t class_role(AttributeRole first, uint8_t class_index) {
    return uint8_t(first + class_index);
}

// The monochrome scheme is in force on a monochrome adapter or with /M.
bool mono_scheme() {
    return screen.mono_adapter || command_line.mono_option;
}

uint8_t eeprom_class(uint16_t address) {
    return eeprom_image.occupancy[address % EEPROM_SIZE] & OCC_CLASS_MASK;
}

// ---------------------------------------------------------------- key line and title

// At column 67 of the key line, in title colour (E3h).
const char MAP_WINDOW_TITLE[] = "\x43\x12\xE3Map~~";
// Key colour E1h, text colour E0h, title colour E3h.
const char KEYS_NEXT[] = "\xE1SPACE\xE0 Next   ~";
const char KEYS_SCROLL[] = "\xE1\x18\x19\xE0 Scroll   ~";
const char KEYS_EXIT[] = "\xE1Other\xE0 Exit~";
// Indexed by page; each ends just before the window's title "Map".
const char TITLE_DETAILED[] =
    "\xE3"
    "Detailed EEPROM~";
const char* const PAGE_TITLES[3] = {TITLE_DETAILED, "\xE3         EEPROM~", "\xE3            RAM~"};

void draw_key_line(uint8_t page) {
    move_to(0, KEY_ROW);
    print_text(KEYS_NEXT);
    if (page == MAP_PAGE_DETAILED) print_text(KEYS_SCROLL);
    print_text(KEYS_EXIT);
    print_spaces(12);
    move_to(PAGE_TITLE_COLUMN, KEY_ROW);
    print_text(PAGE_TITLES[page % 3]);
}

// ---------------------------------------------------------------- EEPROM legend

// At the output position: each class's sample character and name in its attribute.
void draw_eeprom_legend() {
    for (uint8_t c = 0; c < 4; ++c) {
        print_spaces(3);
        set_attribute(class_role(ATTR_MAP_EEPROM_CLASS, c));
        put_char(attribute_of(class_role(GLYPH_MAP_EEPROM_SAMPLE, c)));
        print_text(EEPROM_CLASS_NAMES[c]);
    }
    print_spaces(8);
}

// ---------------------------------------------------------------- page 2, RAM map

uint16_t bit_counter;

// One element of `bits` bits: a band in the class's cell attribute, then a gap.
void draw_ram_element(RamClass ram_class, uint8_t bits) {
    if (bit_counter % 16 == 0) {
        move_to(0, uint8_t(bit_counter / 16));
        set_attribute(ATTR_DIALOG_TEXT);
        print_text(RAM_ROW_LABELS[(bit_counter / 16) % MAP_ROWS]);
        put_char(' ');
    }
    const uint8_t cell = attribute_of(class_role(GLYPH_MAP_RAM_CELL, ram_class));
    set_attribute(class_role(ATTR_MAP_RAM_CELL, ram_class));
    put_char(' ');
    put_char(cell);
    put_char(' ');
    for (uint8_t i = 1; i < bits; ++i) {
        put_char(' ');
        put_char(' ');
        put_char(cell);
        put_char(' ');
    }
    bit_counter = uint16_t(bit_counter + bits);
    print_spaces(1);
    if (bit_counter % 16 == 0) print_spaces(1);
}

void draw_ram_elements(RamClass ram_class, uint16_t count, uint8_t bits) {
    for (uint16_t i = 0; i < count; ++i)
        draw_ram_element(ram_class, bits);
}

void draw_ram_legend() {
    move_to(6, LEGEND_ROW);
    print_spaces(mono_scheme() ? 2 : 1);
    for (const RamLegendEntry& entry : RAM_LEGEND) {
        print_spaces(3);
        set_attribute(ATTR_MAP_RAM_SAMPLE);
        put_char(attribute_of(class_role(GLYPH_MAP_RAM_CELL, entry.ram_class)));
        print_spaces(1);
        set_attribute(class_role(ATTR_MAP_RAM_NAME, entry.ram_class));
        print_text(entry.name);
    }
}

void draw_ram_map() {
    draw_ram_legend();
    bit_counter = 0;
    draw_ram_elements(RAM_PINS, 3, 16);
    draw_ram_elements(RAM_WORD, ram_map.count[SIZE_WORD], 16);
    draw_ram_elements(RAM_BYTE, ram_map.count[SIZE_BYTE], 8);
    draw_ram_elements(RAM_NIB, ram_map.count[SIZE_NIB], 4);
    draw_ram_elements(RAM_BIT, ram_map.count[SIZE_BIT], 1);
    draw_ram_elements(RAM_UNUSED, uint8_t(256 - bit_counter), 1);
}

// ---------------------------------------------------------------- page 1, EEPROM map

constexpr uint8_t EEPROM_MAP_CELLS = 64;

void draw_eeprom_map_legend() {
    move_to(3, LEGEND_ROW);
    print_spaces(8);
    if (!mono_scheme()) {
        draw_eeprom_legend();
        return;
    }
    print_spaces(20);
    put_char(SMALL_SQUARE);
    print_text(" Occupied~");
    print_spaces(22);
}

// Cell k of a row: byte U in its upper half, byte L in its lower half.
void draw_eeprom_cell(uint16_t upper, uint16_t lower) {
    const uint8_t upper_class = eeprom_class(upper);
    const uint8_t lower_class = eeprom_class(lower);
    if (screen.mono_adapter) {
        static const uint8_t BLOCKS[4] = {' ', UPPER_HALF_BLOCK, LOWER_HALF_BLOCK, FULL_BLOCK};
        screen.attribute = MONO_CELL_ATTRIBUTE;
        put_char(BLOCKS[(upper_class != 0 ? 1 : 0) | (lower_class != 0 ? 2 : 0)]);
        return;
    }
    const uint8_t background = attribute_of(class_role(ATTR_MAP_EEPROM_NIBBLE, upper_class));
    const uint8_t foreground = attribute_of(class_role(ATTR_MAP_EEPROM_NIBBLE, lower_class));
    screen.attribute = uint8_t((background & 0x0F) << 4 | (foreground & 0x0F));
    put_char(LOWER_HALF_BLOCK);
}

void draw_eeprom_map() {
    draw_eeprom_map_legend();
    for (uint8_t r = 0; r < MAP_ROWS; ++r) {
        const uint16_t row_address = uint16_t(128 * r);
        move_to(0, r);
        print_spaces(1);
        print_hex3(row_address);
        put_char(' ');
        for (uint8_t k = 0; k < EEPROM_MAP_CELLS; ++k) {
            draw_eeprom_cell(uint16_t(row_address + k),
                             uint16_t(row_address + EEPROM_MAP_CELLS + k));
        }
        print_spaces(1);
    }
}

// ---------------------------------------------------------------- page 0, detailed view

void draw_detailed_row(uint8_t r) {
    const uint16_t row_address = uint16_t(memory_map.view_top + 16 * r);
    move_to(0, r);
    set_attribute(ATTR_DIALOG_TEXT);
    print_hex3(row_address);
    put_char(' ');
    for (uint16_t a = row_address; a < row_address + 16; ++a) {
        const uint8_t c = eeprom_class(a);
        set_attribute(class_role(ATTR_MAP_EEPROM_CLASS, c));
        put_char(attribute_of(class_role(GLYPH_MAP_EEPROM_SAMPLE, c)));
        if (eeprom_image.occupancy[a % EEPROM_SIZE] & OCC_DOWNLOADED) {
            print_hex2(eeprom_image.image[a % EEPROM_SIZE]);
        } else {
            put_char('-');
            put_char('-');
        }
    }
    print_spaces(2);
    for (uint16_t a = row_address; a < row_address + 16; ++a) {
        const uint8_t attribute = attribute_of(class_role(ATTR_MAP_EEPROM_CLASS, eeprom_class(a)));
        screen.attribute = uint8_t(attribute << 4 | attribute >> 4);
        put_char(eeprom_image.image[a % EEPROM_SIZE]);
    }
}

void draw_detailed_rows() {
    for (uint8_t r = 0; r < MAP_ROWS; ++r)
        draw_detailed_row(r);
}

// What a key on the detailed view asks for.
enum DetailedAction : uint8_t { DETAILED_SCROLL, DETAILED_NEXT_PAGE, DETAILED_LEAVE };

DetailedAction detailed_action;

void scroll_up(uint16_t) {
    memory_map.view_top = memory_map.view_top >= 0x10 ? uint16_t(memory_map.view_top - 0x10) : 0;
}
void scroll_down(uint16_t) {
    memory_map.view_top = uint16_t(std::min(memory_map.view_top + 0x10, int(MAP_VIEW_TOP_LAST)));
}
void page_up(uint16_t) {
    memory_map.view_top = memory_map.view_top >= 0x100 ? uint16_t(memory_map.view_top - 0x100) : 0;
}
void page_down(uint16_t) {
    memory_map.view_top = uint16_t(std::min(memory_map.view_top + 0x100, int(MAP_VIEW_TOP_LAST)));
}
void view_home(uint16_t) {
    memory_map.view_top = 0x000;
}
void view_end(uint16_t) {
    memory_map.view_top = MAP_VIEW_TOP_LAST;
}
void detailed_next_page(uint16_t) {
    detailed_action = DETAILED_NEXT_PAGE;
}
void detailed_leave(uint16_t) {
    detailed_action = DETAILED_LEAVE;
}

const KeyEntry DETAILED_VIEW_ENTRIES[] = {
    {KEY_UP, scroll_up},
    {KEY_DOWN, scroll_down},
    {KEY_PGUP, page_up},
    {KEY_PGDN, page_down},
    {KEY_HOME, view_home},
    {KEY_END, view_end},
    {KEY_SPACE, detailed_next_page},
    {KEY_TABLE_END, nullptr},
};
const KeyTable DETAILED_VIEW_KEYS = {DETAILED_VIEW_ENTRIES, detailed_leave};

void draw_detailed_view() {
    move_to(3, LEGEND_ROW);
    draw_eeprom_legend();
    draw_detailed_rows();
}

// ---------------------------------------------------------------- the pages

// Pages 2 and 1 wait for one key: SPACE for the next page, anything else leaves.
bool wait_next_page() {
    return wait_key() == KEY_SPACE;
}

bool run_ram_map() {
    draw_ram_map();
    return wait_next_page();
}

bool run_eeprom_map() {
    draw_eeprom_map();
    return wait_next_page();
}

bool run_detailed_view() {
    draw_detailed_view();
    for (;;) {
        detailed_action = DETAILED_SCROLL;
        dispatch_key(wait_key(), DETAILED_VIEW_KEYS);
        if (detailed_action != DETAILED_SCROLL) return detailed_action == DETAILED_NEXT_PAGE;
        draw_detailed_rows();
    }
}

// Indexed by page number; each draws its page and says whether SPACE asked for the next one.
bool (*const MAP_PAGES[3])() = {run_detailed_view, run_eeprom_map, run_ram_map};

}  // namespace

void show_memory_map() {
    if (screen.columns < MAP_MIN_COLUMNS) raise_link_error("Map requires 80 columns");
    draw_window(MAP_WIDTH, MAP_HEIGHT, MAP_WINDOW_TITLE);
    for (;;) {
        const uint8_t page = memory_map.current_page % 3;
        draw_key_line(page);
        if (!MAP_PAGES[page]()) return;
        memory_map.current_page =
            page == MAP_PAGE_DETAILED ? uint8_t(MAP_PAGE_RAM) : uint8_t(page - 1);
    }
}

void reset_memory_map() {
    memory_map = {MAP_PAGE_RAM, 0x000};
}
