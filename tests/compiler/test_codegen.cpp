// The program stream as a whole: the head with start address and GOSUB return slots, labels
// and their fix-ups, the appended END, and the image and download list around them.
#include <gtest/gtest.h>

#include <string>

#include "compiler/codegen.h"
#include "error_programs.h"
#include "test_codegen_support.h"

namespace {

using namespace back;
using front::compile_ok;
using front::compile_text;

TEST_F(BackTest, HighOneIsTheFirstExampleStreamAndImage) {
    compile_ok("HIGH 1");
    // The start address 14 is stored as 14 % 8 = 6 (110), then 14 / 8 = 1 in 11 bits. The argument
    // is flag 1, code 100000 and a closing 0 for an exact power of two. Token 05h and the END
    // follow: 14 + 8 + 7 + 7 = 36 bits.
    EXPECT_EQ(whole_stream(), bits("110 00000000001  1 100000 0 0000101  0000000"));
    EXPECT_EQ(eeprom_image.write_position, 36);
    // The stream runs downwards from 7FFh, eight bits to a byte, so 36 bits take five bytes, the
    // last one half used.
    for (uint16_t a = 0x7FB; a <= 0x7FF; ++a)
        EXPECT_EQ(eeprom_image.occupancy[a] & OCC_CLASS_MASK, OCC_PROGRAM) << a;
    EXPECT_EQ(eeprom_image.occupancy[0x7FA] & OCC_CLASS_MASK, OCC_FREE);
    EXPECT_EQ(eeprom_image.image[0x7FF], 0xC0);
    ASSERT_EQ(eeprom_image.download_length, 19);
    // A record begins with 80h plus the number of its 16-byte block: 7FFh / 16 = 127 gives FFh.
    // Its 18 bytes and the closing 00h make 19.
    EXPECT_EQ(eeprom_image.download_list[0], 0xFF);
    EXPECT_EQ(eeprom_image.download_list[18], 0x00);
}

TEST_F(BackTest, DataNextToTheProgramGivesTwoRecords) {
    compile_ok("DATA 1, 2, 3\nHIGH 1");
    ASSERT_EQ(eeprom_image.download_length, 2 * 18 + 1);
    const uint8_t* list = eeprom_image.download_list;
    // The last byte brings the sum of the record to zero in eight bits: 80h + 1 + 2 + 3 = 86h, and
    // 86h + 7Ah = 100h.
    const uint8_t first[18] = {0x80, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7A};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(list[i], first[i]) << i;
    EXPECT_EQ(list[18], 0xFF);
    EXPECT_EQ(list[18 + 16], 0xC0);  // image byte 7FFh: the start address 14 begins 110
    EXPECT_EQ(list[36], 0x00);
}

// Without a statement even the start address and the END are left out; the single record comes
// from the DATA line.
TEST_F(BackTest, AProgramWithoutStatementsWritesNoBit) {
    compile_ok("x VAR BYTE\nlab:\n' only a comment\nDATA 5");
    EXPECT_EQ(stream_end(), 0);
    for (uint16_t a = 0; a < EEPROM_SIZE; ++a)
        ASSERT_NE(eeprom_image.occupancy[a] & OCC_CLASS_MASK, OCC_PROGRAM) << a;
    EXPECT_EQ(eeprom_image.record_count, 1);
}

// GOTO takes 7 + 14 bits from bit 14, so fin is bit 35, where the END token stands.
TEST_F(BackTest, ALabelAtTheEndJumpsToTheAppendedEnd) {
    compile_ok("GOTO fin\nfin:");
    EXPECT_EQ(whole_stream(), assemble("@14 t09 @fin L:fin t00"));
}

TEST_F(BackTest, ForwardAndBackwardReferencesGiveTheSameField) {
    compile_ok("GOTO here\nhere: GOTO here");
    EXPECT_EQ(statement_bits(0), statement_bits(1));
    // The first GOTO fills bits 14 to 34, which puts the label at 35, stored as 35 % 8 = 3 and 35
    // / 8 = 4.
    EXPECT_EQ(statement_bits(0), tok(0x09) + address(35));
}

TEST_F(BackTest, TwoGosubsPutTheFirstStatementAtBit42) {
    compile_ok("GOSUB a\nGOSUB a\na: RETURN");
    // The start address and one 14-bit return slot per GOSUB make 3 x 14 = 42. A GOSUB is 7 + 8 +
    // 14 = 29 bits, so the slots hold 71 and 100, the bit after each call.
    EXPECT_EQ(stream_bits(0, 14), address(42));
    EXPECT_EQ(stream_bits(14, 28), address(42 + 29));
    EXPECT_EQ(stream_bits(28, 42), address(42 + 29 + 29));
    // Behind the 7-bit token at bit 42 stands the GOSUB number, which counts from 1.
    EXPECT_EQ(stream_bits(49, 57), field(1, 8));
}

// n statements s, one per line.
std::string repeated(const std::string& statement, int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += statement + "\n";
    return text;
}

TEST_F(BackTest, GosubLimitIs255) {
    compile_ok(repeated("GOSUB a", 255) + "a: RETURN");
    // One start address and 255 return slots come before the first statement.
    EXPECT_EQ(codegen.statements[0].bit_address, 14 * 256);
    front::Outcome outcome = front::compile_text(repeated("GOSUB a", 256) + "a: RETURN");
    EXPECT_EQ(outcome.message, "Limit of 255 GOSUBs exceeded");
    // A line "GOSUB a" with its line end is 8 characters, so this is the start of the 256th, the
    // first one over the limit.
    EXPECT_EQ(outcome.span.start, 255 * 8);
    EXPECT_EQ(outcome.span_text, "GOSUB");
}

// 14 bits of start address, 1077 x 15 bits of HIGH 1, 13 x 16 bits of PAUSE 3, 7 bits of END.
std::string full_program(const std::string& last) {
    // Only twelve PAUSE lines are repeated; the caller's text supplies the thirteenth. The sum is
    // 14 + 16155 + 208 + 7 = 16384.
    return repeated("HIGH 1", 1077) + repeated("PAUSE 3", 12) + last;
}

TEST_F(BackTest, TheWholeEepromHoldsExactly16384Bits) {
    compile_ok(full_program("PAUSE 3"));
    EXPECT_EQ(eeprom_image.write_position, EEPROM_BITS);
    EXPECT_EQ(eeprom_image.record_count, 128);
    // 128 records of 18 bytes and the closing 00h.
    EXPECT_EQ(eeprom_image.download_length, 2305);
    EXPECT_EQ(stream_bits(EEPROM_BITS - 7, EEPROM_BITS), tok(0x00));

    // One bit more: the appended END no longer fits, after the last element of the text.
    front::Outcome outcome = front::compile_text(full_program("PAUSE 5"));
    // The value 5 needs three bits where 3 needs two, so the statements end at bit 16378 and leave
    // six bits for the seven of END.
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "EEPROM full");
    EXPECT_EQ(outcome.span_text, "");
    // A statement that does not fit selects the element being compiled.
    outcome = front::compile_text(full_program("PAUSE 3\nPAUSE 3"));
    // Seven bits are left for the fourteenth PAUSE, and its argument alone needs nine, so the
    // error comes at the number.
    EXPECT_EQ(outcome.message, "EEPROM full");
    EXPECT_EQ(outcome.span_text, "3");
    EXPECT_EQ(outcome.span.start, full_program("PAUSE 3\nPAUSE 3").size() - 1);
}

TEST_F(BackTest, ProgramReachingDataSelectsTheDataItem) {
    front::Outcome outcome = front::compile_text("DATA @$7FD, 1\nHIGH 1");
    // HIGH 1 needs the five bytes 7FBh to 7FFh, and the DATA value already holds 7FDh. The error
    // points at that value, not at the statement that ran into it.
    EXPECT_EQ(outcome.message, "Data occupies same location as program");
    EXPECT_EQ(outcome.span_text, "1");
    EXPECT_EQ(outcome.span.start, 12);
}

// BRANCH B2, [a, a, ...] with every label defined after it.
std::string forward_branch(int labels) {
    std::string text = "BRANCH B2, [a";
    for (int i = 1; i < labels; ++i)
        text += ", a";
    return text + "]\na: END";
}

TEST_F(BackTest, MoreForwardReferencesThanAThousandAreAllResolved) {
    compile_ok(forward_branch(1050));
    uint16_t target = codegen.statements[1].bit_address;
    // V(B2) and the token come first; then each field and its list flag.
    uint16_t at = 14 + 12 + 7;
    // The first field is at 14 + 12 + 7 = 33 and each one takes 14 + 1 bits, so 1050 of them end
    // at bit 15783, still inside the EEPROM.
    for (int i = 0; i < 1050; ++i, at = uint16_t(at + 15))
        ASSERT_EQ(stream_bits(at, uint16_t(at + 14)), address(target)) << i;
}

TEST_F(BackTest, ReferencesBeyondTheEepromAreEepromFull) {
    // Here the list would end at 33 + 1200 x 15 = 18033, beyond bit 16384.
    front::Outcome outcome = front::compile_text(forward_branch(1200));
    EXPECT_EQ(outcome.message, "EEPROM full");
}

// A label name of 32 characters, the i-th.
std::string long_label(int i) {
    // Starting at 1000 keeps the number four digits wide, so names differ within their first five
    // characters and 27 X fill the rest.
    std::string name = "L" + std::to_string(1000 + i);
    return name + std::string(32 - name.size(), 'X');
}

TEST_F(BackTest, LabelsFillTheSymbolTable) {
    std::string text;
    for (int i = 0; i < 107; ++i)
        text += long_label(i) + ":\n";
    compile_ok(text + "END");
    // The same 107 labels fitted above; one more name of full length is refused, and the error
    // selects that name.
    front::Outcome outcome = front::compile_text(text + long_label(107) + ":\nEND");
    EXPECT_EQ(outcome.message, "Symbol table full");
    EXPECT_EQ(outcome.span_text, long_label(107));
}

TEST_P(ErrorTable, SelectsTheOffendingElement) {
    expect_error(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Statements, ErrorTable,
                         ::testing::ValuesIn(error_programs::STATEMENT_ERRORS));

}  // namespace
