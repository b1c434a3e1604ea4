// The machine's set-up of COM1..COM4 from FT2_COMn: the virtual module with its DEBUG output
// file, an absent port, a device that is missing, and an unset variable without /dev/ttyUSBn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com_ports.h"
#include "platform/headless.h"
#include "platform/module/virtual_module.h"
#include "platform/vpc.h"

namespace headless = vpc::headless;

namespace {

// TearDown also runs after a failed or skipped test. The variables belong to the process, so a
// value left behind would still be set when a later test counts on unset ones.
struct Mapping : testing::Test {
    void TearDown() override {
        for (int n = 1; n <= 4; ++n)
            unsetenv(("FT2_COM" + std::to_string(n)).c_str());
    }
    // Reads the port table in the BIOS data area at segment 40h, one word per port: COM4's word is
    // at offset 2 * 3 = 6. A word of 0 means no port.
    static uint16_t table_word(int n) { return vpc::peek16(0x40, uint16_t(2 * (n - 1))); }
};

TEST_F(Mapping, EachVariableMapsItsPort) {
    headless::reset();
    std::string output = headless::directory() + "/debug.bin";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before setup_com_ports runs.
    std::ofstream(output, std::ios::binary) << "Hi\r";
    setenv("FT2_COM1", "/nonexistent/ttyS9", 1);
    setenv("FT2_COM2", ("module,output=" + output).c_str(), 1);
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
    // COM1's failure is the one line reported: the empty COM3 is left absent without a message.
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1);
    // COM2's module sends the file after a download; COM4's sends nothing.
    vpc::InProcessLine& line = vpc::virtual_module_line(2);
    auto* module = static_cast<vpc::VirtualModule*>(line.peer);
    EXPECT_EQ(std::string(module->debug_output.begin(), module->debug_output.end()), "Hi\r");
    EXPECT_TRUE(line.paced);
    auto* other = static_cast<vpc::VirtualModule*>(vpc::virtual_module_line(4).peer);
    EXPECT_TRUE(other->debug_output.empty());
}

TEST_F(Mapping, UnsetVariableWithoutUsbDeviceLeavesThePortAbsent) {
    headless::reset();
    for (int n = 1; n <= 4; ++n) {
        // COM1 goes with ttyUSB0, COM4 with ttyUSB3. Where such a device exists the port need not
        // come out absent, so the test is skipped.
        std::string usb = "/dev/ttyUSB" + std::to_string(n - 1);
        if (std::filesystem::exists(usb)) GTEST_SKIP() << usb << " exists on this machine";
    }
    vpc::setup_com_ports();
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(table_word(n), 0) << n;
}

}  // namespace
