// The bit writer, the image's occupancy and the download records.
#include <string>
#include <vector>

#include "compiler/eeprom_image.h"
#include "front_fixture.h"

namespace {

using front::FrontTest;
using Bytes = std::vector<uint8_t>;
using front::image_bytes;

Bytes download_list() {
    // The two pointers do not convert to uint8_t, so the braces pick the vector's range
    // constructor. Bytes past download_length are left out of the comparison.
    return {eeprom_image.download_list, eeprom_image.download_list + eeprom_image.download_length};
}

uint8_t occupancy_class(uint16_t address) {
    // The same occupancy byte also carries the OCC_DOWNLOADED flag; masking it off lets the class
    // be compared before and after the records are built.
    return eeprom_image.occupancy[address] & OCC_CLASS_MASK;
}

class ImageTest : public FrontTest {
  protected:
    // The image is global and outlives a test. Tests that call the emit functions directly rely on
    // this clearing to start at bit 0 with free bytes.
    void SetUp() override {
        FrontTest::SetUp();
        clear_image();
    }
};

struct EmitCase {
    // This becomes the suffix of the gtest name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*emit)();
    // Counted in bits from the top of the EEPROM, so it grows while the byte addresses fall.
    uint16_t write_position;
    Bytes top;  // image bytes 7FCh to 7FFh
};

class BitWriter : public ImageTest, public ::testing::WithParamInterface<EmitCase> {};

// Stream bit p lies in byte 7FFh - p / 8, at bit 7 - p % 8 of that byte. The three bits 101
// therefore make 7FFh equal to A0h, and the 17th bit of word_across_bytes is the top bit of 7FDh.
TEST_P(BitWriter, WritesFieldsMostSignificantBitFirstDownFromTheTop) {
    const EmitCase& c = GetParam();
    c.emit();
    EXPECT_EQ(eeprom_image.write_position, c.write_position);
    EXPECT_EQ(image_bytes(0x7FC, 4), c.top);
}

// An address field is 14 bits: the low three bits of the bit address, then the upper eleven. 14 is
// 8 + 6 and gives 110 and 1; 28 is 3 * 8 + 4 and gives 100 and 3.
INSTANTIATE_TEST_SUITE_P(
    Table, BitWriter,
    ::testing::Values(EmitCase{"three_bits", [] { emit_bits(0b101, 3); }, 3, {0, 0, 0, 0xA0}},
                      EmitCase{"low_bits_only", [] { emit_bits(0xFFF2, 2); }, 2, {0, 0, 0, 0x80}},
                      EmitCase{"word_across_bytes",
                               [] {
                                   emit_flag(true);
                                   emit_bits(0x8001, 16);
                               },
                               17,
                               {0, 0x80, 0, 0xC0}},
                      // The start address 14 is the field 110 00000000001.
                      EmitCase{"address_14", [] { emit_address(14); }, 14, {0, 0, 0x04, 0xC0}},
                      EmitCase{"token", [] { emit_token(0x10); }, 7, {0, 0, 0, 0x20}},
                      EmitCase{
                          "next_address",
                          [] {
                              // Reserving moves the position on by the 14 bits of a field, so the
                              // next field starts at 14 and the position after it is 28.
                              reserve_address();
                              emit_next_address();  // field at 14 pointing to 28: 100 00000000011
                          },
                          28,
                          {0x30, 0, 0x02, 0}},
                      EmitCase{"filled_in_later",
                               [] {
                                   // A forward reference is completed by moving the position back.
                                   // The late field ends in byte 7FEh, where the token's first two
                                   // bits already stand, and the expected 07h shows that both
                                   // survive.
                                   reserve_address();
                                   emit_token(0x7F);
                                   uint16_t saved = eeprom_image.write_position;
                                   eeprom_image.write_position = 0;
                                   emit_address(14);
                                   // Without this the position would stay at 14, and later output
                                   // would run over the token.
                                   eeprom_image.write_position = saved;
                               },
                               21,
                               {0, 0xF8, 0x07, 0xC0}}),
    [](const ::testing::TestParamInfo<EmitCase>& info) { return std::string(info.param.name); });

// Occupancy cannot be read from the image, since a zero program bit looks like an unused one. 14 +
// 16 + 6 = 36 bits take four and a half bytes, and the half-filled 7FBh counts as program.
TEST_F(ImageTest, EveryByteWithAProgramBitIsProgramEvenForZeroBits) {
    emit_address(14);
    emit_bits(0, 16);
    emit_bits(0, 6);  // 36 bits: bytes 7FBh to 7FFh
    for (uint16_t a = 0x7FB; a <= 0x7FF; ++a)
        EXPECT_EQ(occupancy_class(a), OCC_PROGRAM) << a;
    EXPECT_EQ(occupancy_class(0x7FA), OCC_FREE);
    EXPECT_EQ(eeprom_image.image[0x7FF], 0xC0);
    build_records();
    Bytes list = download_list();
    // One record is an address byte, 16 data bytes and a check byte; the end byte makes 19.
    ASSERT_EQ(list.size(), 19u);
    // The address byte is 80h plus the block number, here 7F0h / 16 = 7Fh.
    EXPECT_EQ(list[0], 0xFF);
    EXPECT_EQ(Bytes(list.begin() + 1, list.begin() + 17), image_bytes(0x7F0, 16));
    EXPECT_EQ(list[18], END_OF_DOWNLOAD);
    EXPECT_EQ(eeprom_image.record_count, 1);
}

// A position equal to EEPROM_BITS is a legal final state, so the capacity check must refuse just
// what goes beyond it.
TEST_F(ImageTest, AStreamMayEndExactlyAtTheLastBit) {
    for (int i = 0; i < EEPROM_BITS / 16; ++i)
        emit_bits(0xA5C3, 16);
    EXPECT_EQ(eeprom_image.write_position, EEPROM_BITS);
    // The high byte of a word is written first, at the higher address, so address 0 ends up with
    // the low byte C3h.
    EXPECT_EQ(eeprom_image.image[0], 0xC3);
    build_records();
    EXPECT_EQ(eeprom_image.record_count, 128);
    // 128 records of 18 bytes and the end byte: 2304 + 1.
    EXPECT_EQ(eeprom_image.download_length, 2305);
    Bytes list = download_list();
    for (int r = 0; r < 128; ++r) {
        EXPECT_EQ(list[r * 18], 0x80 + r);
        // The check byte brings the sum of a record's 18 bytes, address byte included, to 0 modulo
        // 256.
        uint8_t sum = 0;
        for (int i = 0; i < 18; ++i)
            sum = uint8_t(sum + list[r * 18 + i]);
        EXPECT_EQ(sum, 0) << "record " << r;
    }
    EXPECT_EQ(list.back(), END_OF_DOWNLOAD);
}

TEST_F(ImageTest, EepromFullIsRaisedBeforeAnyBitOfTheField) {
    // Three bits are left for a field of four. The capacity is checked for the whole field first,
    // so neither the position, the image nor the occupancy may change.
    eeprom_image.write_position = EEPROM_BITS - 3;
    // The emit functions take no position in the source; the error gets its span from this global.
    source_span = {5, 9};  // the element being compiled
    try {
        emit_bits(0xF, 4);
        FAIL() << "no error";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.message, "EEPROM full");
        EXPECT_EQ(error.span.start, 5);
        EXPECT_EQ(error.span.end, 9);
    }
    EXPECT_EQ(eeprom_image.write_position, EEPROM_BITS - 3);
    EXPECT_EQ(eeprom_image.image[0], 0);
    EXPECT_EQ(occupancy_class(0), OCC_FREE);
    // The failed call must leave the last three bits usable. After they are filled, even a single
    // zero bit has to throw.
    emit_bits(0x7, 3);
    EXPECT_THROW(emit_flag(false), CompileError);
}

TEST_F(ImageTest, DataRecordsAndProgramRecordsWithCheckBytes) {
    front::compile_ok("DATA 1, 2, 3");
    // The compile leaves its data in the image, and resetting the position lets the program be
    // written by hand from the top. build_records then makes the list anew.
    eeprom_image.write_position = 0;
    emit_address(14);
    emit_bits(0, 16);
    emit_bits(0, 6);
    build_records();
    // The check byte follows from 80h + 1 + 2 + 3 = 86h and 100h - 86h = 7Ah.
    Bytes expected = {0x80, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7A, 0xFF};
    Bytes top = image_bytes(0x7F0, 16);
    expected.insert(expected.end(), top.begin(), top.end());
    // The sum starts with the record's address byte FFh, which the check byte covers as well.
    uint8_t sum = 0xFF;
    for (uint8_t b : top)
        sum = uint8_t(sum + b);
    expected.push_back(uint8_t(-sum));
    expected.push_back(END_OF_DOWNLOAD);
    EXPECT_EQ(download_list(), expected);
    EXPECT_EQ(eeprom_image.record_count, 2);
}

TEST_F(ImageTest, OnlyBlocksWithValuesOrProgramGetARecord) {
    // Block 0 holds only reserved bytes; block 1 a value; block 2 reserved; block 3 nothing.
    front::compile_ok("DATA (16), 5, (20)");
    // Once a block has one value it is sent whole, so the reserved bytes 17 to 31 go out as zeros.
    Bytes expected = {
        0x81,           5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(-(0x81 + 5)),
        END_OF_DOWNLOAD};
    EXPECT_EQ(download_list(), expected);
    // The flag covers the 16 bytes of the sent block, not just the one value; 64 addresses are
    // blocks 0 to 3.
    for (uint16_t a = 0; a < 64; ++a) {
        bool in_record = a >= 16 && a < 32;
        EXPECT_EQ((eeprom_image.occupancy[a] & OCC_DOWNLOADED) != 0, in_record) << a;
    }
    EXPECT_EQ(occupancy_class(16), OCC_DATA_VALUE);
    EXPECT_EQ(occupancy_class(17), OCC_DATA_RESERVED);
    EXPECT_EQ(occupancy_class(37), OCC_FREE);
}

// Declarations and reserved data need no record. The free top byte shows that not even a start
// address is written without a statement.
TEST_F(ImageTest, AProgramWithoutStatementsDownloadsOnlyTheEndByte) {
    for (const char* source : {"", "' nothing\n\n", "X CON 1\nY VAR BYTE", "DATA (5)"}) {
        front::compile_ok(source);
        EXPECT_EQ(download_list(), Bytes{END_OF_DOWNLOAD}) << source;
        EXPECT_EQ(eeprom_image.record_count, 0) << source;
        EXPECT_EQ(occupancy_class(0x7FF), OCC_FREE) << source;
    }
}

TEST_F(ImageTest, ProgramReachingDataSelectsTheDataItem) {
    front::compile_ok("DATA @$7FD, 1");
    eeprom_image.write_position = 0;
    emit_address(14);
    try {
        // Bits 14 and 15 still fit into byte 7FEh and are written before the collision. That is
        // why the position ends at 16, whereas a full EEPROM leaves it untouched.
        emit_bits(0, 16);  // bits 16 to 23 lie in byte 7FDh
        FAIL() << "no error";
    } catch (const CompileError& error) {
        // The error selects the DATA item and not the program element that ran into it.
        EXPECT_STREQ(error.message, "Data occupies same location as program");
        EXPECT_EQ(front::text_between(error.span.start, error.span.end), "1");
    }
    EXPECT_EQ(eeprom_image.write_position, 16);
}

TEST_F(ImageTest, ProgramReachingReservedDataFailsToo) {
    front::compile_ok("DATA @$7FF, (1)");
    eeprom_image.write_position = 0;
    EXPECT_THROW(emit_flag(false), CompileError);
}

// Whole programs through the compiler: the stream's head, DATA beside it, and a collision.
TEST_F(ImageTest, HighOneIsA36BitStreamInOneRecord) {
    front::compile_ok("HIGH 1");
    // 14 bits of start address, 1 + 7 for the value 1, 7 for the token and 7 for the closing END
    // token.
    EXPECT_EQ(eeprom_image.write_position, 36);
    EXPECT_EQ(eeprom_image.image[0x7FF], 0xC0);
    // The lowest two bits are masked off because they already belong to the HIGH statement.
    EXPECT_EQ(eeprom_image.image[0x7FE] & 0xFC, 0x04);  // the rest of the start address 14
    for (uint16_t a = 0x7FB; a <= 0x7FF; ++a)
        EXPECT_EQ(occupancy_class(a), OCC_PROGRAM) << a;
    EXPECT_EQ(occupancy_class(0x7FA), OCC_FREE);
    Bytes list = download_list();
    ASSERT_EQ(list.size(), 19u);
    EXPECT_EQ(list[0], 0xFF);
    EXPECT_EQ(Bytes(list.begin() + 1, list.begin() + 17), image_bytes(0x7F0, 16));
    for (uint16_t a = 0x7F0; a <= 0x7FF; ++a)
        EXPECT_TRUE(eeprom_image.occupancy[a] & OCC_DOWNLOADED) << a;
}

TEST_F(ImageTest, DataAndProgramGiveTwoRecords) {
    front::compile_ok("DATA 1, 2, 3\nHIGH 1");
    Bytes list = download_list();
    ASSERT_EQ(list.size(), 37u);
    EXPECT_EQ(Bytes(list.begin(), list.begin() + 18),
              (Bytes{0x80, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7A}));
    EXPECT_EQ(list[18], 0xFF);
    EXPECT_EQ(list[36], END_OF_DOWNLOAD);
}

TEST_F(ImageTest, ProgramReachingDataPlacedAtTheTopSelectsTheValue) {
    const char* source = "DATA @$7FD, 1\nHIGH 1";
    // The 12 is the index of the selected text in the source; it is needed because HIGH 1 contains
    // a "1" too.
    front::expect_error(front::compile_text(source),
                        {source, "Data occupies same location as program", "1", 12});
}

// The second program places nothing at address 0, so the 1 of the first would still be there if
// the image were not cleared.
TEST_F(ImageTest, EveryCompileStartsWithAnEmptyImage) {
    front::compile_ok("DATA 1 (100)");
    front::compile_ok("DATA @50, 2");
    EXPECT_EQ(eeprom_image.image[0], 0);
    EXPECT_EQ(occupancy_class(0), OCC_FREE);
    EXPECT_EQ(eeprom_image.image[50], 2);
}

}  // namespace
