// The program stream as a whole: the head with start address and GOSUB return slots, labels
// and their fix-ups, the appended END, and the image and download list around them.
#include <gtest/gtest.h>

#include "compiler/codegen.h"
#include "test_codegen_support.h"

namespace {

using namespace back;
using front::compile_ok;
using front::compile_text;

TEST_F(BackTest, HighOneIsTheFirstExampleStreamAndImage) {
    compile_ok("HIGH 1");
    EXPECT_EQ(whole_stream(), bits("110 00000000001  1 100000 0 0000101  0000000"));
    EXPECT_EQ(eeprom_image.write_position, 36);
    for (uint16_t a = 0x7FB; a <= 0x7FF; ++a)
        EXPECT_EQ(eeprom_image.occupancy[a] & OCC_CLASS_MASK, OCC_PROGRAM) << a;
    EXPECT_EQ(eeprom_image.occupancy[0x7FA] & OCC_CLASS_MASK, OCC_FREE);
    EXPECT_EQ(eeprom_image.image[0x7FF], 0xC0);
    ASSERT_EQ(eeprom_image.download_length, 19);
    EXPECT_EQ(eeprom_image.download_list[0], 0xFF);
    EXPECT_EQ(eeprom_image.download_list[18], 0x00);
}

}  // namespace
