// ft2c --list: the listing on standard output, the object file only when -o names it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the built ft2c program through a shell in a temporary directory and checks its exit status,
// its standard output and the object files it leaves. Each test writes a source file first, then
// runs the command and compares the result.
struct Ft2cRun {
    int status;
    std::string out;
};

class Ft2cList : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's directories.
        dir = fs::temp_directory_path() /
              ("ft2c-list-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void write_source(const std::string& name, const std::string& text) {
        // Binary mode keeps the CR LF pairs as given, and the temporary stream closes at the end
        // of the statement, so the file is complete before ft2c reads it.
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    Ft2cRun ft2c(const std::string& arguments) {
        std::string command =
            "cd '" + dir.string() + "' && '" FT2_BINARY_DIR "/ft2c' " + arguments + " 2>/dev/null";
        Ft2cRun run{-1, {}};
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return run;
        char buffer[256];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            run.out.append(buffer, got);
        // Closing the pipe waits for the shell and returns a wait status, which holds an exit code
        // only after a normal exit; otherwise the result is -1.
        int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
};

TEST_F(Ft2cList, PrintsEveryStatementAndWritesNoObjectFile) {
    write_source("PROG.FT2", "' blink\r\nloop: HIGH 1\r\nGOTO loop\r\n");
    Ft2cRun run = ft2c("--list PROG");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "0000    start @E\n"
              "000E   2 1 #1 tok HIGH\n"
              "001D   3 tok GOTO @E\n"
              "0032   0 tok END\n");
    EXPECT_FALSE(fs::exists(dir / "CODE.OBJ"));
}

TEST_F(Ft2cList, WritesOutWhenNamed) {
    write_source("PROG.FT2", "HIGH 1\r\n");
    Ft2cRun run = ft2c("--list -o OUT.OBJ PROG.FT2");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(0, 5), "0000 ");
    // Asserted, because asking for the size of a missing file would throw.
    ASSERT_TRUE(fs::exists(dir / "OUT.OBJ"));
    EXPECT_EQ(fs::file_size(dir / "OUT.OBJ"), 19u);
}

TEST_F(Ft2cList, CompileErrorPrintsNoListing) {
    write_source("BAD.FT2", "HIGH 1 2\r\n");
    Ft2cRun run = ft2c("--list BAD.FT2");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

}  // namespace
