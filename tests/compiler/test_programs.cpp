// Whole programs: each source in programs/ comes with its stream written out by hand, field by
// field, and its DATA bytes; from those alone the test builds the image and the download list
// that "CODE.OBJ" must hold, and compares them byte for byte with the compiler's.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/stream_decoder.h"
#include "test_codegen_support.h"

namespace {

using namespace back;

std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(FT2_SOURCE_DIR) + "/tests/compiler/programs/" + name,
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Expectation {
    std::string stream;  // hand assembly
    std::vector<std::pair<uint16_t, uint8_t>> data;
};

// "data ADDR BYTE..." lines (hexadecimal) and assembly; "# " starts a comment.
Expectation read_expectation(const std::string& text) {
    Expectation e;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t comment = line.rfind("# ", 0) == 0 ? 0 : line.find(" # ");
        if (comment != std::string::npos) line.erase(comment);
        if (line.rfind("data ", 0) == 0) {
            std::istringstream fields(line.substr(5));
            std::string address, byte;
            fields >> address;
            uint16_t at = uint16_t(std::stoul(address, nullptr, 16));
            while (fields >> byte)
                e.data.push_back({at++, uint8_t(std::stoul(byte, nullptr, 16))});
        } else {
            e.stream += line + "\n";
        }
    }
    return e;
}

// The download list of an image: a record for each block with a DATA value or program byte.
std::vector<uint8_t> expected_download(const Expectation& e) {
    uint8_t image[EEPROM_SIZE] = {};
    bool used[EEPROM_SIZE] = {};
    for (auto [address, byte] : e.data) {
        image[address] = byte;
        used[address] = true;
    }
    std::string bits = assemble(e.stream);
    for (std::size_t p = 0; p < bits.size(); ++p) {
        uint16_t address = uint16_t(EEPROM_SIZE - 1 - p / 8);
        if (bits[p] == '1') image[address] |= uint8_t(0x80 >> (p % 8));
        used[address] = true;
    }
    std::vector<uint8_t> list;
    for (int block = 0; block < 128; ++block) {
        bool needed = false;
        for (int i = 0; i < 16; ++i)
            needed = needed || used[block * 16 + i];
        if (!needed) continue;
        uint8_t sum = uint8_t(0x80 + block);
        list.push_back(sum);
        for (int i = 0; i < 16; ++i) {
            list.push_back(image[block * 16 + i]);
            sum = uint8_t(sum + image[block * 16 + i]);
        }
        list.push_back(uint8_t(-sum));
    }
    list.push_back(0x00);
    return list;
}

class Programs : public BackTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Programs, GiveTheHandWorkedCodeObj) {
    std::string name = GetParam();
    std::string source = read_fixture(name + ".ft2");
    ASSERT_FALSE(source.empty()) << name;
    front::compile_ok(source);
    Expectation expectation = read_expectation(read_fixture(name + ".expect"));
    std::vector<uint8_t> expected = expected_download(expectation);
    EXPECT_EQ(whole_stream(), assemble(expectation.stream)) << name;
    std::vector<uint8_t> actual(eeprom_image.download_list,
                                eeprom_image.download_list + eeprom_image.download_length);
    EXPECT_EQ(actual, expected) << name;
    EXPECT_TRUE(stream_round_trips()) << name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Programs, ::testing::Values("blink", "serial", "io"));

}  // namespace
