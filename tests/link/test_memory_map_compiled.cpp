// Alt-M on small programs: compile_and_map compiles the text buffer and opens the map on what
// the compiler produced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/eeprom_image.h"
#include "link/memory_map.h"
#include "startup/compile_commands.h"
#include "startup/startup.h"
#include "tests/compiler/front_fixture.h"
#include "tests/screen/video_cells.h"

using namespace test_screen;
namespace headless = vpc::headless;

namespace {

constexpr int MAP_LEFT = 5;  // text area of the 70 x 19 window on 80 x 25
constexpr int MAP_TOP = 4;

Cell map_cell(int column, int row) {
    return cell(MAP_LEFT + column, MAP_TOP + row);
}
std::string map_chars(int column, int row, int n) {
    return chars_at(MAP_LEFT + column, MAP_TOP + row, n);
}

void alt_m(const std::string& source, const std::vector<KeyCode>& keys,
           uint8_t page = MAP_PAGE_RAM) {
    start_direct_screen();
    reset_frame();
    reset_memory_map();
    memory_map.current_page = page;
    front::load_text(source);
    for (KeyCode key : keys)
        headless::push_keycode(key);
    compile_and_map();
    EXPECT_EQ(headless::keys_left(), 0u);
}

// The attribute of RAM bit b of row r: bit b's character sits at column 6 + 4 b.
uint8_t ram_bit_attr(int r, int b) {
    return map_cell(6 + 4 * b, r).attr;
}

TEST(MemoryMapCompiled, TwoBytesAndABit) {
    alt_m("a VAR BYTE\nb VAR BYTE\nc VAR BIT\nEND\n", {KEY_ESC});
    const uint8_t BYTE = 0x27, BIT = 0x57, UNUSED = 0x78, PINS = 0x47;
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(ram_bit_attr(r, 0), PINS);
    for (int b = 0; b < 16; ++b)
        EXPECT_EQ(ram_bit_attr(3, b), BYTE) << b;
    EXPECT_EQ(map_cell(36, 3).attr, 0x78);  // the gap between the two bands
    EXPECT_EQ(ram_bit_attr(4, 0), BIT);
    for (int b = 1; b < 16; ++b)
        EXPECT_EQ(ram_bit_attr(4, b), UNUSED) << b;
    for (int r = 5; r < 16; ++r)
        EXPECT_EQ(ram_bit_attr(r, 15), UNUSED) << r;
}

TEST(MemoryMapCompiled, NoVariables) {
    alt_m("END\n", {KEY_ESC});
    for (int r = 3; r < 16; ++r) {
        for (int b = 0; b < 16; ++b)
            EXPECT_EQ(ram_bit_attr(r, b), 0x78) << r << " " << b;
    }
}

TEST(MemoryMapCompiled, DataByteAt40hIsTheLowerHalfOfCellZero) {
    alt_m("DATA @$40, 7\nEND\n", {KEY_SPACE, KEY_ESC});
    EXPECT_EQ(map_cell(5, 0).ch, 0xDC);
    EXPECT_EQ(map_cell(5, 0).attr, 0x8B);  // empty above, DATA below
    EXPECT_EQ(map_cell(6, 0).attr, 0x88);
    // The program ends at the top of the EEPROM: the lower half of the last cell.
    EXPECT_EQ(map_cell(68, 15).attr & 0x0F, 0x04);
}

TEST(MemoryMapCompiled, DetailedViewShowsDownloadedBlocksOnly) {
    alt_m("DATA @$40, 7, (2)\nEND\n",
          {KEY_SPACE, KEY_SPACE, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ESC});
    // View at 040h: the DATA value and the reserved bytes after it in a downloaded block.
    EXPECT_EQ(map_chars(0, 0, 13), "040  07 00 00");
    EXPECT_EQ(map_cell(4, 0).attr, 0x7B);
    EXPECT_EQ(map_cell(7, 0).attr, 0x73);
    EXPECT_EQ(map_chars(0, 1, 7), "050  --");

    alt_m("END\n", {KEY_END, KEY_ESC}, MAP_PAGE_DETAILED);
    EXPECT_EQ(map_chars(0, 15, 4), "7F0 ");
    // The block holding the program's last bytes goes down whole: hexadecimal throughout.
    const std::string block = map_chars(4, 15, 48);
    EXPECT_EQ(block.find('-'), std::string::npos) << block;
    EXPECT_EQ(map_cell(49, 15).attr, 0x74);  // 7FFh is program

    // Reserved DATA alone is never downloaded.
    alt_m("DATA (3)\nEND\n", {KEY_ESC}, MAP_PAGE_DETAILED);
    EXPECT_EQ(map_chars(0, 0, 13), "000  -- -- --");
    EXPECT_EQ(map_cell(4, 0).attr, 0x73);
    EXPECT_EQ(map_cell(13, 0).attr, 0x78);
}

}  // namespace
