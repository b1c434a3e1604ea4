// What the tests of the command-line tools share: a fresh directory the tool runs in, its files,
// and what a run of the real binary gave back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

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
