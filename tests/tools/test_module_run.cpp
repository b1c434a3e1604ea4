// ft2run's run in the virtual module with standard input open and nothing coming, as in a shell
// or a Makefile: the run goes on as without it, and what it writes goes out by size or by the
// wall clock, in pieces no larger than the run's buffer, never at every stop of the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "compiler/eeprom_image.h"
#include "host/run_host.h"
#include "tests/compiler/front_fixture.h"
#include "tools/module_run.h"

namespace {

std::vector<std::size_t> pieces;

void take_piece(const std::string& text) {
    pieces.push_back(text.size());
}

// Standard input a pipe that nobody writes to, for the life of the object.
struct OpenStandardInput {
    int saved = dup(STDIN_FILENO);
    int ends[2] = {-1, -1};
    OpenStandardInput() {
        if (pipe(ends) == 0) dup2(ends[0], STDIN_FILENO);
    }
    ~OpenStandardInput() {
        dup2(saved, STDIN_FILENO);
        for (int fd : {saved, ends[0], ends[1]})
            close(fd);
    }
};

TEST(ModuleRun, WithStandardInputOpenTheOutputGoesOutBySizeOrByTheClock) {
    front::use_code_page(437);
    front::compile_ok("N VAR WORD\nAgain:\n  N = N + 1\n  DEBUG DEC N, CR\n  GOTO Again\n");
    OpenStandardInput input;
    ASSERT_FALSE(vpc::standard_input_ended());
    RunSetup setup;
    setup.limit_us = 1000'000'000;  // 1000 s of module time: about a megabyte of lines
    setup.write_output = take_piece;
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = run_in_virtual_module(eeprom_image.image, setup);
    const double wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.end, RunEnd::TimeUp);
    EXPECT_EQ(run.module_us, setup.limit_us);
    std::size_t total = 0;
    for (std::size_t piece : pieces)
        total += piece;
    EXPECT_GT(total, 800'000u);
    // Pieces of at most the buffer's 64 KB, each full or 20 ms of wall time after the one before
    // (and the last): not one for each of the hundred thousand stops of a run that looked at its
    // input every 10 ms of module time.
    EXPECT_LE(*std::max_element(pieces.begin(), pieces.end()), 65'536u);
    EXPECT_LE(double(pieces.size()), double(total) / 65'536 + wall_ms / 20 + 2) << wall_ms;
}

}  // namespace
