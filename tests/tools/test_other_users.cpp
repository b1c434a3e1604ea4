// ft2c and ft2run run by a user whose output name another user has planted as a link in a shared
// directory: the download list and the module's EEPROM file go only where an ordinary write
// through that link would go.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/two_users.h"

namespace {

class ToolsBesideOtherUsers : public TwoUsers {
  protected:
    std::string source;  // a program every user may read

    void SetUp() override {
        TwoUsers::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        source = at("PROG.FT2");
        std::ofstream(source) << "DEBUG \"p\"\r\n";
        ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
        if (shell_as(VICTIM, "'" FT2_BINARY_DIR "/ft2c' --version >/dev/null") != 0)
            GTEST_SKIP() << "the second user cannot run the programs in " FT2_BINARY_DIR;
    }
    int tool_as(uid_t uid, const std::string& arguments) {
        return shell_as(uid, "'" FT2_BINARY_DIR "/" + arguments + " >/dev/null");
    }
};

TEST_F(ToolsBesideOtherUsers, Ft2cWritesItsOutputOnlyWhereAnOrdinaryWriteGoes) {
    expect_saves_only_where_an_ordinary_write_goes("CODE.OBJ", [&](const PlantedLink& link) {
        return tool_as(link.victim, "ft2c' -o " + shared + "/CODE.OBJ " + source) == 0;
    });
}

// The EEPROM file is read when the port is attached and written after the download: through
// another user's link neither happens, through the user's own both do.
TEST_F(ToolsBesideOtherUsers, Ft2runStoresTheEepromOnlyWhereAnOrdinaryWriteGoes) {
    lay_out_files_holding(std::string(2048, '\0'));
    expect_saves_only_where_an_ordinary_write_goes("module.eep", [&](const PlantedLink& link) {
        return tool_as(link.victim, "ft2run' --time 0.2 --port module,eeprom=" + shared +
                                        "/module.eep " + source) == 124;
    });
}

}  // namespace
