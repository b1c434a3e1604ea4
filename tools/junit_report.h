// The checks of a run as a JUnit XML report, as CI systems and their report viewers read it: a
// test suite per scenario, a test case per program in it, the failure with its message and
// details, the program's output. Times are module time, so the report is the same on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReportCase {
    std::string program;   // the program's name as the command line gave it
    std::string scenario;  // the scenario's name ("" without one)
    bool passed;
    std::string kind;     // what failed: a step's name, "compile error", "run error", ...
    std::string message;  // the failure's line
    std::string details;  // more lines (a diagnostic, a diff)
    uint64_t module_us;
    std::string output;  // what the program sent, in the module's character set
};

// The report of the cases, in their order; cases of one scenario go into one suite.
std::string junit_report(const std::vector<ReportCase>& cases);
