// The stream decoder: every stream the compiler writes decodes into statements at the recorded
// bit addresses and encodes back into the same bits; and the listing built on it.
#include <gtest/gtest.h>

#include <string>

#include "compiler/listing.h"
#include "compiler/stream_decoder.h"
#include "test_codegen_support.h"

namespace {

using namespace back;
using front::compile_ok;

class RoundTrip : public BackTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoundTrip, DecodesAtTheRecordedAddressesAndEncodesTheSameBits) {
    compile_ok(GetParam());
    ASSERT_TRUE(stream_round_trips()) << GetParam();
    // One decoded statement per compiled one, plus the appended END.
    ASSERT_EQ(decoded_stream.statement_count, codegen.statement_count + 1);
    for (uint16_t i = 0; i < codegen.statement_count; ++i)
        EXPECT_EQ(decoded_stream.statements[i].bit_address, codegen.statements[i].bit_address);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RoundTrip,
    ::testing::Values(
        "HIGH 1", "top: END\nSTOP\nRETURN\nPAUSE 1\nINPUT 2\nOUTPUT 3\nLOW 4\nTOGGLE 5\nREVERSE 6",
        "top: NAP 3\nSLEEP 10\nGOTO top\nBRANCH B2, [top, later, top]\nlater: RANDOM W1",
        "READ 5, B2\nWRITE 5, B2\nPULSOUT 3, 100\nPULSIN 3, 1, W1\nCOUNT 3, 100, W1",
        "RCTIME 3, 0, W1\nPWM 3, 128, 10\nFREQOUT 3, 100, 2000\nFREQOUT 3, 100, 2000, 3000",
        "LOOKUP B2, [1, 2, 3], W1\nLOOKDOWN B2, <= [10, 20], W1\nLOOKDOWN B2, [1], B3",
        "DTMFOUT 1, [1, 2]\nDTMFOUT 1, 100, 20, [3]\nXOUT 1, 2, [5\\UNITON, 3\\4\\5]",
        "SHIFTOUT 1, 2, MSBFIRST, [B2\\4, 7]\nSHIFTIN 1, 2, MSBPRE, [B2\\4, W1, B3(1)\\2]",
        "top: BUTTON 5, 0, 255, 10, B2, 1, top\nB2 = B3(W0 + 1) * 2 - ABS W1",
        "FOR B2 = 1 TO 10\nFOR W1 = B2 TO 100 STEP 2\nNEXT\nNEXT",
        "top: IF B2 > 3 AND B3 < 2 OR NOT W0 = 1 THEN top\nIF B2 THEN top",
        "top: SEROUT 1\\2, 84, 100, top, [B2]\nSEROUT 1, 84, 10, [STR B2\\3, REP 65\\2]",
        "DEBUG ? B2, HEX ? W1, STR ? B2\\2, ASC ? B3, STR B2, SBIN16 W1, \"AB\", CR",
        "top: SERIN 3\\4, 84, top, 1000, top, [DEC B2, WAIT(\"AB\", 13), STR B2\\4\\13]",
        "top: SERIN 3, 84, top, [SKIP 3, WAITSTR B2, WAITSTR B2\\5, SNUM W1, NUM B3, B2]",
        "SERIN 3, 84, 100, top, [ISHEX4 W1, STR B2\\2]\ntop: GOSUB s\nGOSUB s\ns: RETURN",
        "x VAR BYTE\nDATA 1, 2, 3\nx = 300\nDEBUG x"));

TEST_F(BackTest, DecodesTheFieldsOfHighOne) {
    compile_ok("HIGH 1");
    ASSERT_TRUE(decode_stream(eeprom_image.image, stream_end()));
    EXPECT_EQ(decoded_stream.start_address, 14);
    EXPECT_EQ(decoded_stream.gosub_count, 0);
    ASSERT_EQ(decoded_stream.statement_count, 2);
    const DecodedField* f = decoded_stream.fields;
    EXPECT_EQ(f[0].kind, FieldKind::Flag);
    EXPECT_EQ(f[1].kind, FieldKind::Element);
    EXPECT_EQ(f[1].code, 0x20);
    EXPECT_EQ(f[1].value, 1);
    EXPECT_EQ(f[2].kind, FieldKind::Token);
    EXPECT_EQ(f[2].code, 0x05);
    EXPECT_EQ(f[3].kind, FieldKind::Token);
    EXPECT_EQ(f[3].code, 0x00);
}

TEST_F(BackTest, RejectsWhatNoStatementCanBe) {
    compile_ok("HIGH 1");
    // Token 05h becomes 1Bh, which no instruction uses.
    uint8_t image[EEPROM_SIZE];
    std::copy(eeprom_image.image, eeprom_image.image + EEPROM_SIZE, image);
    for (uint16_t p : {25, 27})
        image[EEPROM_SIZE - 1 - p / 8] ^= uint8_t(0x80 >> (p % 8));
    EXPECT_FALSE(decode_stream(image, stream_end()));
    // A stream cut inside a statement.
    EXPECT_FALSE(decode_stream(eeprom_image.image, 20));
    // A start address that is not behind whole return slots.
    EXPECT_FALSE(decode_stream(eeprom_image.image, 13));
}

TEST_F(BackTest, ReencodingUsesTheDecodedValues) {
    compile_ok("PAUSE 5");
    ASSERT_TRUE(decode_stream(eeprom_image.image, stream_end()));
    decoded_stream.fields[1].value = 6;  // same width: 110 instead of 101
    uint8_t image[EEPROM_SIZE];
    EXPECT_EQ(encode_stream(image), stream_end());
    // The operand is bit addresses 21 to 23, the low three bits of byte 7FDh.
    EXPECT_EQ(image[0x7FD] ^ eeprom_image.image[0x7FD], 0x03);
}

TEST_F(BackTest, ListingShowsOneLinePerStatement) {
    compile_ok("x VAR BYTE\nGOSUB s\n\nx = x + 1 ' count\ns: LOOKDOWN x, < [2], x\nRETURN");
    // GOSUB 29 bits, the assignment 46, LOOKDOWN 43, RETURN 7, from the start address 28.
    EXPECT_EQ(program_listing(),
              "0000    start @1C @39\n"
              "001C   2 tok GOSUB g1 @67\n"
              "0039   4 1 byte6 #1 + =byte6 tok LET\n"
              "0067   5 1 byte6 tok LOOKDOWN cmp< #2 0 0 =byte6 0\n"
              "0092   6 tok RETURN\n"
              "0099   0 tok END\n");
}

TEST_F(BackTest, ListingOfNoProgramIsEmpty) {
    compile_ok("x VAR BYTE");
    EXPECT_EQ(program_listing(), "");
}

}  // namespace
