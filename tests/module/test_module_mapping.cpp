// The machine's set-up of COM1..COM4 from FT2_COMn: the virtual module with and without its
// EEPROM file, an absent port, a device that is missing, and an unset variable without
// /dev/ttyUSBn. And the EEPROM file itself: loaded, refused, replaced whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/eeprom_image.h"
#include "machine/com_ports.h"
#include "machine/headless.h"
#include "machine/vpc.h"
#include "module/virtual_module.h"
#include "tests/compiler/front_fixture.h"

namespace headless = vpc::headless;

namespace {

// Fixture for the tests that read FT2_COM1..FT2_COM4. SetUp hands over attach_module_setting so
// that the value "module" can be attached to a port. TearDown removes all four variables because
// the environment belongs to the process, not to the test: a leftover value would change what the
// next test's setup_com_ports() maps.
struct Mapping : testing::Test {
    void SetUp() override { vpc::offer_virtual_module(vpc::attach_module_setting); }
    void TearDown() override {
        for (int n = 1; n <= 4; ++n)
            unsetenv(("FT2_COM" + std::to_string(n)).c_str());
    }
    // Reads the BIOS data area's table of COM base addresses at 40h:0, one word per port: COM1 at
    // offset 0, COM4 at offset 6. A word of 0 means that the port is absent.
    static uint16_t table_word(int n) { return vpc::peek16(0x40, uint16_t(2 * (n - 1))); }
};

// A file that can't be opened gives an empty vector, so comparing with the expected bytes then
// fails instead of crashing.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so the file is closed, with its bytes flushed, before this returns
// and the code under test opens it.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The bytes run 5, 18, 31 and so on. As 13 is odd, the 256 values within each block of 256 all
// differ, so a shifted or partly loaded image doesn't compare equal. The pattern repeats from one
// block to the next.
std::vector<uint8_t> eeprom_pattern() {
    std::vector<uint8_t> bytes(vpc::MODULE_EEPROM_SIZE);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + 5);
    return bytes;
}

// The cast is unchecked: call this only for a port whose variable has just attached a module.
vpc::VirtualModule* module_at(int n) {
    return static_cast<vpc::VirtualModule*>(vpc::virtual_module_line(n).peer);
}

TEST_F(Mapping, EachVariableMapsItsPort) {
    headless::reset();
    std::string eeprom = headless::directory() + "/module.eep";
    write_file(eeprom, eeprom_pattern());
    setenv("FT2_COM1", "/nonexistent/ttyS9", 1);
    setenv("FT2_COM2", ("module,eeprom=" + eeprom).c_str(), 1);
    setenv("FT2_COM3", "", 1);
    setenv("FT2_COM4", "module", 1);
    testing::internal::CaptureStderr();
    vpc::setup_com_ports();
    std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(table_word(1), 0);
    EXPECT_EQ(table_word(2), 0x2F8);
    EXPECT_EQ(table_word(3), 0);
    EXPECT_EQ(table_word(4), 0x2E8);
    EXPECT_NE(reported.find("COM1 (/nonexistent/ttyS9): No such file or directory"),
              std::string::npos)
        << reported;
    // One newline means one report, the one for COM1. The empty value of COM3 leaves its port
    // absent too, but silently.
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1);
    // COM2's module has the file's EEPROM; COM4's an empty one and no file.
    vpc::VirtualModule* module = module_at(2);
    EXPECT_TRUE(vpc::virtual_module_line(2).paced);
    EXPECT_EQ(module->eeprom_path, eeprom);
    EXPECT_EQ(std::vector<uint8_t>(module->cpu.eeprom, module->cpu.eeprom + 2048),
              eeprom_pattern());
    vpc::VirtualModule* other = module_at(4);
    EXPECT_TRUE(other->eeprom_path.empty());
    EXPECT_EQ(std::count(other->cpu.eeprom, other->cpu.eeprom + 2048, 0), 2048);
}

// A value with control characters is reported with them escaped, on one line.
TEST_F(Mapping, ControlCharactersOfAValueAreEscapedInItsReport) {
    headless::reset();
    setenv("FT2_COM1", "/dev/\x1b[2J\nx", 1);
    setenv("FT2_COM2", "module,eeprom=/no\x1b/m.eep", 1);
    testing::internal::CaptureStderr();
    vpc::setup_com_ports();
    // The whole text is compared, so this also fixes the order of the reports and that a path
    // repeated inside the reason is escaped as well.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "COM1 (/dev/\\033[2J\\nx): No such file or directory - the port is absent\n"
              "COM2 (module,eeprom=/no\\033/m.eep): EEPROM file: the folder /no\\033/ does not "
              "exist - the port is absent\n");
}

TEST_F(Mapping, EepromFileThatCannotBeTheModulesLeavesThePortAbsent) {
    struct Case {
        const char* name;
        const char* value;  // FT2_COM1, with DIR for the run's directory
        // Written to DIR/m.eep before the set-up; when empty, no file is created.
        std::vector<uint8_t> file;
        bool present;
        const char* reported;
    };
    const Case cases[] = {
        {"missing file: empty EEPROM", "module,eeprom=DIR/new.eep", {}, true, ""},
        {"too short", "module,eeprom=DIR/m.eep", std::vector<uint8_t>(2047), false,
         "COM1 (module,eeprom=DIR/m.eep): EEPROM file: 2047 bytes, not 2048 - the port is "
         "absent\n"},
        {"too long", "module,eeprom=DIR/m.eep", std::vector<uint8_t>(4096), false,
         "COM1 (module,eeprom=DIR/m.eep): EEPROM file: 4096 bytes, not 2048 - the port is "
         "absent\n"},
        {"no such folder",
         "module,eeprom=DIR/none/m.eep",
         {},
         false,
         "COM1 (module,eeprom=DIR/none/m.eep): EEPROM file: the folder DIR/none/ does not exist "
         "- the port is absent\n"},
        {"a directory",
         "module,eeprom=DIR",
         {},
         false,
         "COM1 (module,eeprom=DIR): EEPROM file: not a regular file - the port is absent\n"},
        {"unknown option",
         "module,output=x",
         {},
         false,
         "COM1 (module,output=x): the module takes only eeprom=PATH - the port is absent\n"},
        {"empty path",
         "module,eeprom=",
         {},
         false,
         "COM1 (module,eeprom=): the module takes only eeprom=PATH - the port is absent\n"},
    };
    for (const Case& c : cases) {
        headless::reset();
        std::string dir = headless::directory();
        auto with_dir = [&](std::string text) {
            // Each search starts again at the front, so the loop ends only if the directory's own
            // path doesn't contain "DIR".
            for (size_t at; (at = text.find("DIR")) != std::string::npos;)
                text.replace(at, 3, dir);
            return text;
        };
        if (!c.file.empty()) write_file(dir + "/m.eep", c.file);
        // The final 1 overwrites the value that the previous case left behind.
        setenv("FT2_COM1", with_dir(c.value).c_str(), 1);
        testing::internal::CaptureStderr();
        vpc::setup_com_ports();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), with_dir(c.reported)) << c.name;
        EXPECT_EQ(table_word(1), c.present ? 0x3F8 : 0) << c.name;
        if (!c.file.empty()) {
            // A refused file must stay as it was, neither padded nor cut to 2048 bytes.
            EXPECT_EQ(file_bytes(dir + "/m.eep"), c.file) << c.name;
        }
    }
}

TEST_F(Mapping, StoreReplacesTheFileWholeAndKeepsItsMode) {
    headless::reset();
    std::string dir = headless::directory();
    std::string path = dir + "/module.eep";
    // The old content differs from the pattern, so a store that did nothing would be noticed.
    write_file(path, std::vector<uint8_t>(2048, 0xEE));
    // A mode other than the usual 0644 of a new file shows whether the replacement took over the
    // old file's mode.
    chmod(path.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(vpc::store_eeprom_file(path, eeprom_pattern().data(), error)) << error;
    EXPECT_EQ(file_bytes(path), eeprom_pattern());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing but the file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    uint8_t loaded[2048];
    ASSERT_TRUE(vpc::load_eeprom_file(path, loaded, error)) << error;
    EXPECT_EQ(std::vector<uint8_t>(loaded, loaded + 2048), eeprom_pattern());
    // A folder that does not exist: refused with the reason, nothing created.
    EXPECT_FALSE(vpc::store_eeprom_file(dir + "/none/module.eep", loaded, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST_F(Mapping, ProgramStoredInTheEepromFileRunsAtAttach) {
    front::use_code_page(437);
    front::compile_ok("Loop: W1 = W1 + 1\nPAUSE 10\nGOTO Loop\n");
    headless::reset();
    std::string path = headless::directory() + "/module.eep";
    // compile_ok() leaves its result in the global eeprom_image, which is still read here after
    // the headless reset.
    write_file(path, std::vector<uint8_t>(eeprom_image.image, eeprom_image.image + 2048));
    setenv("FT2_COM1", ("module,eeprom=" + path).c_str(), 1);
    vpc::setup_com_ports();
    vpc::VirtualModule* module = module_at(1);
    // Nothing has touched the port yet: attaching alone starts the program.
    EXPECT_EQ(module->cpu.state, vpc::RunState::Running);
    // A second later, with nobody using the port: passes of 10.75 ms (three statements and the
    // PAUSE) have started at 0, 10750, ..., 999750 us.
    headless::advance_ns(1'000'000'000);
    // Reads the line status register of COM1, the only port access between the set-up and the
    // check below.
    vpc::in8(0x3F8 + 5);
    // ram holds words, with INS, OUTS and DIRS before W0, so W1 is ram[4]. The last pass starts at
    // 93 * 10750 = 999750 us; counting the one at 0, that makes 94 increments.
    EXPECT_EQ(module->cpu.ram[4], 94);
}

TEST_F(Mapping, UnsetVariableWithoutUsbDeviceLeavesThePortAbsent) {
    headless::reset();
    for (int n = 1; n <= 4; ++n) {
        std::string usb = "/dev/ttyUSB" + std::to_string(n - 1);
        // An unset variable falls back to the USB device numbered one lower, COM1 to ttyUSB0, so a
        // real device would make the zeros expected below wrong. GTEST_SKIP returns from the test
        // before any port is opened.
        if (std::filesystem::exists(usb)) GTEST_SKIP() << usb << " exists on this machine";
    }
    vpc::setup_com_ports();
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(table_word(n), 0) << n;
}

}  // namespace
