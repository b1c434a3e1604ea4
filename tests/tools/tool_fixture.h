// What the tests of the command-line tools share: a fresh directory the tool runs in, its files,
// and what a run of the real binary gave back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

struct ProgramRun {
    int exit_code;
    std::string out;
    std::string err;
};

class ToolDirectoryTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;

    void SetUp() override {
        char pattern[] = "/tmp/ft2-tool-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }

    std::string read_file(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// ft2run run as a user runs it, in the test's directory, with standard input from a file.
class Ft2run : public ToolDirectoryTest {
  protected:
    void copy_example(const std::string& name) {
        std::filesystem::copy_file(std::filesystem::path(FT2_SOURCE_DIR) / "examples" / name,
                                   dir / name);
    }

    // The dumps it writes are dated 1970-01-01, as SOURCE_DATE_EPOCH=0 asks.
    ProgramRun ft2run(const std::string& arguments, const std::string& input = "") {
        write_file("stdin.txt", input);
        std::string command = "cd '" + dir.string() +
                              "' && SOURCE_DATE_EPOCH=0 '" FT2_BINARY_DIR "/ft2run' " + arguments +
                              " <stdin.txt >stdout.txt 2>stderr.txt";
        int status = std::system(command.c_str());
        ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file("stdout.txt"),
                       read_file("stderr.txt")};
        std::filesystem::remove(dir / "stdout.txt");
        std::filesystem::remove(dir / "stderr.txt");
        return run;
    }

    // A shell command in the directory, with $R for ft2run and its standard error in err.txt;
    // the command's exit code is ft2run's.
    int shell(const std::string& command) {
        write_file("run.sh", "R='" FT2_BINARY_DIR "/ft2run'\n{ " + command +
                                 "; } 2>err.txt\nexit ${PIPESTATUS[0]}\n");
        int status = std::system(("cd '" + dir.string() + "' && bash run.sh").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};
