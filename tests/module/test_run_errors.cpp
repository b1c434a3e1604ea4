// Streams the module cannot read stop it in the failed state with the bit address of the fault.
#include "tests/module/module_fixture.h"

using namespace module_test;

namespace {

// The start address 14 (110 00000000001), then the statement.
const std::string START = "110 00000000001 ";
const std::string K1 = "1 100000 0 ";         // flag and the constant 1
const std::string K84 = "1 100110 1010100 ";  // flag and the constant 84
const std::string K16 = "1 100100 0 ";

struct ErrorCase {
    const char* what;
    std::string bits;
    const char* message;
    uint16_t address;
};

const ErrorCase ERROR_CASES[] = {
    {"token 1Bh", START + "0 011011", "Unknown token", 14},
    {"token 3Fh after a value", START + K1 + "0 111111", "Unknown token", 22},
    {"nine values", START + K1 + K1 + K1 + K1 + K1 + K1 + K1 + K1 + K1 + "0 011010",
     "Too many values on the stack", 14 + 8 * 8 + 1},
    {"+ on an empty stack", START + "1 001111 0 011010", "Too few values on the stack", 15},
    {"indexed read without an index", START + "1 110111 0000 0 011010",
     "Too few values on the stack", 15},
    {"write without a value", START + "1 111011 0011 0 011010", "Too few values on the stack", 15},
    {"HIGH without a pin", START + "0 000101", "Too few values on the stack", 14},
    {"BUTTON with five values", START + K1 + K1 + K1 + K1 + K1 + "0 101010",
     "Too few values on the stack", 14},
    {"SEROUT with one value", START + K1 + "0 100000", "Too few values on the stack", 14},
    // DEBUG with an item of four values.
    {"four-value item", START + K84 + K16 + "0 100000 " + "100000 0 " + K1 + K1 + K1 + "0 0",
     "Item of no known shape", 14 + 14 + 8 + 7},
    // A number item whose base code is 5.
    {"number of no base", START + K84 + K16 + "0 100000 " + "101000 100000101 " + K1 + "0 0",
     "Item of no known shape", 43},
    // SERIN 16, 84 with a two-value item 300h, 1.
    {"input item 300h", START + K1 + K84 + K16 + "0 100010 1 101001 1000000000 " + K1 + "0 0",
     "Item of no known shape", 14 + 8 + 14 + 8 + 7},
};

class RunErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RunErrorTest, FailsAtTheBitAddress) {
    const ErrorCase& c = GetParam();
    Module m;
    m.load_bits(c.bits);
    EXPECT_EQ(m.run(), vpc::MODULE_NEVER);
    ASSERT_EQ(m.cpu.state, vpc::RunState::Failed) << c.what;
    EXPECT_STREQ(vpc::run_error(m.cpu), c.message) << c.what;
    EXPECT_EQ(vpc::run_error_address(m.cpu), c.address) << c.what;
    // Failed stays failed.
    EXPECT_EQ(m.run(), vpc::MODULE_NEVER);
}

INSTANTIATE_TEST_SUITE_P(Streams, RunErrorTest, ::testing::ValuesIn(ERROR_CASES));

TEST(ModuleRunError, EveryUnusedTokenIsUnknown) {
    // 1Bh to 1Fh and 2Ch to 3Fh name no instruction.
    for (int token = 0; token < 64; ++token) {
        bool unused = (token >= 0x1B && token <= 0x1F) || token >= 0x2C;
        std::string bits = START + "0 ";
        for (int b = 5; b >= 0; --b)
            bits += char('0' + (token >> b & 1));
        Module m;
        m.load_bits(bits);
        m.run(vpc::MODULE_NEVER - 1, 1);
        const char* error = vpc::run_error(m.cpu);
        EXPECT_EQ(error != nullptr && std::string(error) == "Unknown token", unused) << token;
    }
}

TEST(ModuleRunError, FieldsEndAtTheLastBit) {
    // The start address 16380 (100 11111111111); bits 16380 to 16383 are the low nibble of
    // byte 0: "1" and the first three bits of an element code, which needs six.
    Module m;
    m.load_bits("100 11111111111");
    m.cpu.eeprom[0] = 0x0F;
    vpc::start_program(m.cpu, 0);
    m.run();
    ASSERT_EQ(m.cpu.state, vpc::RunState::Failed);
    EXPECT_STREQ(vpc::run_error(m.cpu), "Stream runs past the end of the EEPROM");
    EXPECT_EQ(vpc::run_error_address(m.cpu), 16381);
    EXPECT_STREQ(vpc::run_error_text(m.cpu),
                 "Stream runs past the end of the EEPROM at bit address 3FFDh");
}

TEST(ModuleRunError, ProgramThatOverwritesItself) {
    // WRITE is 15 + 18 + 7 + 14 bits from bit 14, so HIGH 1 starts at bit 68, in the low half
    // of byte 2039. With that byte FFh it reads 1, then the code 111000 (a bit write) with an
    // empty stack at bit 69.
    Module m;
    m.load("WRITE 2039, $FF\nHIGH 1\nEND\n");
    m.run();
    EXPECT_EQ(m.cpu.eeprom[2039], 0xFF);
    ASSERT_EQ(m.cpu.state, vpc::RunState::Failed);
    EXPECT_STREQ(vpc::run_error(m.cpu), "Too few values on the stack");
    EXPECT_EQ(vpc::run_error_address(m.cpu), 69);
}

TEST(ModuleRunError, NoProgramNoRun) {
    vpc::ModuleCpu cpu{};
    vpc::power_up(cpu, 0);
    EXPECT_EQ(cpu.state, vpc::RunState::Stopped);
    std::memset(cpu.eeprom, 0xFF, sizeof cpu.eeprom);
    vpc::power_up(cpu, 0);  // start address 16383 is not a whole number of address fields
    EXPECT_EQ(cpu.state, vpc::RunState::Stopped);
    EXPECT_EQ(vpc::run_error(cpu), nullptr);
}

TEST(ModuleRunError, PowerUpRunsAStoredProgram) {
    Module m;
    m.load("DEBUG \"up\"\n");
    vpc::power_up(m.cpu, 0);
    EXPECT_EQ(m.cpu.state, vpc::RunState::Running);
    m.run();
    EXPECT_EQ(m.debug(), "up");
}

}  // namespace
