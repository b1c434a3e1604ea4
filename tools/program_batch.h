// ft2run's checks of programs: the programs of the command line (files, or the .FT2 files of a
// directory), compiled one after another (the compiler's tables are one), then each checked in
// a virtual module of its own against each scenario, side by side over the cores. A line per
// check in the programs' order, a summary line, and a JUnit report when asked for.
#pragma once

#include <string>
#include <vector>

#include "tools/expectations.h"
#include "tools/run_setup.h"
#include "tools/scenario.h"

struct CheckOptions {
    OutputExpectations expectations;
    std::vector<std::string> scenario_files;
    std::vector<Scenario> scenarios;  // as read from them
    std::string junit;                // the report's file ("" for none)
    unsigned jobs = 0;                // checks at once; 0: one per core
};

// Something to check is asked for: an expectation or a scenario.
bool checks_asked(const CheckOptions& options);

// The programs the arguments name: a file as it is, a directory as its .FT2 files by name. ""
// or the problem in one line.
std::string collect_programs(const std::vector<std::string>& arguments,
                             std::vector<std::string>& programs);

// Reads the scenarios and the --expect-file; "" or the problem in one line (a scenario's as
// FILE:LINE:COL: MESSAGE).
std::string read_check_files(CheckOptions& options);

// Checks the programs with the run's --time, --raw, --pin and stimulus levels (--vcd and
// --trace when there is one check). Returns the exit code: 0 when every check passed, 1 when
// any failed, 2 when the report cannot be written, and the signal's code when one ended the
// checks.
int check_programs(const std::vector<std::string>& programs, const CheckOptions& options,
                   const RunSetup& run);
