// ft2c --map: the text summary from the RamMap and the EepromImage, and the program's handling
// of the option (summary on standard output, OUT written only with -o).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "compiler/declarations.h"
#include "compiler/eeprom_image.h"
#include "compiler/map_summary.h"
#include "compiler/symbols.h"

namespace fs = std::filesystem;

namespace {

TEST(MapSummary, CountsBitsBySizeAndBytesByClass) {
    struct Case {
        // These are variables per size, not bits. The largest count used, 208, still fits in a
        // uint8_t.
        uint8_t bits, nibs, bytes, words;
        std::string ram_line;
    };
    // Each row adds up to 208 bits. In the third, 12 words take 192, one byte 8, one nib 4 and
    // four bits 4, which leaves 0 free.
    const Case cases[] = {
        {0, 0, 0, 0, "RAM bits: words 0, bytes 0, nibs 0, bits 0, free 208 of 208\n"},
        {1, 0, 2, 0, "RAM bits: words 0, bytes 16, nibs 0, bits 1, free 191 of 208\n"},
        {4, 1, 1, 12, "RAM bits: words 192, bytes 8, nibs 4, bits 4, free 0 of 208\n"},
        {208, 0, 0, 0, "RAM bits: words 0, bytes 0, nibs 0, bits 208, free 0 of 208\n"},
    };
    for (const Case& c : cases) {
        // map_summary() takes no arguments and reads these globals, so both are reset or one
        // case's counts would carry over into the next.
        clear_image();
        ram_map = RamMap{};
        ram_map.count[SIZE_BIT] = c.bits;
        ram_map.count[SIZE_NIB] = c.nibs;
        ram_map.count[SIZE_BYTE] = c.bytes;
        ram_map.count[SIZE_WORD] = c.words;
        const std::string summary = map_summary();
        EXPECT_EQ(summary.substr(0, summary.find('\n') + 1), c.ram_line);
    }

    clear_image();
    ram_map = RamMap{};
    for (int a = 0; a < 3; ++a)
        eeprom_image.occupancy[a] = OCC_DATA_VALUE | OCC_DOWNLOADED;
    // Reserved bytes count as reserved with or without OCC_DOWNLOADED, so addresses 3 and 4 give
    // 2. With 3 data bytes and 16 program bytes, 2048 - 21 = 2027 stay free.
    eeprom_image.occupancy[3] = OCC_DATA_RESERVED;
    eeprom_image.occupancy[4] = OCC_DATA_RESERVED | OCC_DOWNLOADED;
    for (int a = 0x7F0; a < 0x800; ++a)
        eeprom_image.occupancy[a] = OCC_PROGRAM | OCC_DOWNLOADED;
    eeprom_image.record_count = 2;
    EXPECT_EQ(map_summary(),
              "RAM bits: words 0, bytes 0, nibs 0, bits 0, free 208 of 208\n"
              "EEPROM bytes: program 16, data 3, reserved 2, free 2027 of 2048\n"
              "Download records: 2\n");
}

// ------------------------------------------------------------------ the program

struct Ft2cRun {
    // The exit code of the command, or -1 if the pipe could not be opened or the shell did not
    // exit normally.
    int status;
    std::string out;
};

struct Ft2cMap : testing::Test {
    fs::path dir;

    void SetUp() override {
        // The process id and test name keep tests that run in parallel out of each other's
        // directories.
        dir = fs::temp_directory_path() /
              ("ft2c-map-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void write_source(const std::string& name, const std::string& text) {
        // Binary mode keeps CR LF as written. The temporary stream closes at the end of this
        // statement, so the file is complete before ft2c reads it.
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    Ft2cRun ft2c(const std::string& arguments) {
        // The cd happens in the child shell, so the test's own working directory stays put.
        // Standard error is dropped, which leaves only standard output in the result.
        const std::string command =
            "cd '" + dir.string() + "' && '" FT2_BINARY_DIR "/ft2c' " + arguments + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        Ft2cRun run{-1, {}};
        if (pipe == nullptr) return run;
        char buffer[256];
        std::size_t got;
        // Read to end of file before pclose, so that the child can't block on a full pipe or lose
        // its reader.
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            run.out.append(buffer, got);
        const int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
};

// The variables take 8 + 3 + 16 = 27 bits, leaving 181 of 208. The DATA line gives two bytes with
// values and reserves five.
const char PROGRAM[] =
    "x VAR BYTE\r\n"
    "flags VAR BIT(3)\r\n"
    "w VAR WORD\r\n"
    "table DATA 1, 2, (5)\r\n"
    "loop:\r\n"
    "x = x + 1\r\n"
    "GOTO loop\r\n";

TEST_F(Ft2cMap, PrintsTheSummaryAndWritesNoObjectFile) {
    write_source("PROG.FT2", PROGRAM);
    const Ft2cRun run = ft2c("--map PROG");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(dir / "CODE.OBJ"));

    // Program size, free bytes and record count are captured rather than fixed, so the test
    // doesn't depend on the exact encoding of the statements.
    const std::regex form(
        "RAM bits: words 16, bytes 8, nibs 0, bits 3, free 181 of 208\n"
        "EEPROM bytes: program ([0-9]+), data 2, reserved 5, free ([0-9]+) of 2048\n"
        "Download records: ([0-9]+)\n");
    std::smatch m;
    // This must be an ASSERT: without a match the groups are empty and std::stoi would throw.
    ASSERT_TRUE(std::regex_match(run.out, m, form)) << run.out;
    const int program = std::stoi(m[1]);
    EXPECT_GT(program, 0);
    EXPECT_EQ(program + 2 + 5 + std::stoi(m[2]), 2048);
    EXPECT_GE(std::stoi(m[3]), 2);  // the DATA block and the program's top block
}

TEST_F(Ft2cMap, WritesOutOnlyWhenNamedAndTheRecordCountMatchesIt) {
    write_source("PROG.FT2", PROGRAM);
    const Ft2cRun run = ft2c("--map -o OUT.OBJ PROG.FT2");
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(fs::exists(dir / "OUT.OBJ"));
    EXPECT_FALSE(fs::exists(dir / "CODE.OBJ"));
    const auto size = fs::file_size(dir / "OUT.OBJ");
    // 18 is the length of the label; the rest of the output, newline included, must be the count.
    const auto records = run.out.substr(run.out.find("Download records: ") + 18);
    // The file is 18 bytes a record plus one end byte: 37 bytes would mean 2 records.
    EXPECT_EQ(std::to_string((size - 1) / 18) + "\n", records);
}

TEST_F(Ft2cMap, CompileErrorPrintsNoSummary) {
    write_source("BAD.FT2", "x VAR BYTE(0)\r\n");
    const Ft2cRun run = ft2c("--map BAD.FT2");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

TEST_F(Ft2cMap, WithoutTheOptionNothingIsPrinted) {
    write_source("PROG.FT2", PROGRAM);
    const Ft2cRun run = ft2c("PROG.FT2");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(fs::exists(dir / "CODE.OBJ"));
}

}  // namespace
