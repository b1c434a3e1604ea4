/*
 * Turns the command line's names into programs, loads them one after another on the calling
 * thread, then runs the program and scenario pairs on several threads and reports the results.
 * read_check_files has to run before check_programs, which takes the scenarios and the expected
 * text from the options it fills. The entries and tasks are complete before any thread starts;
 * workers claim tasks through an atomic counter and write only their own task's result, so no lock
 * is needed. Output is put together after the join, in task order, whichever check finished first.
 */
#include "tools/program_batch.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "host/printable.h"
#include "host/run_host.h"
#include "machine/vpc.h"
#include "tools/check_run.h"
#include "tools/junit_report.h"
#include "tools/program_file.h"

namespace {

struct ProgramEntry {
    std::string name;  // as the command line gave it, ".FT2" added as for a run
    ProgramLoad load;
    // Blocks that no record of the download list names stay zero.
    uint8_t eeprom[vpc::MODULE_EEPROM_BYTES] = {};
};

// One check: a program against a scenario (or the expectations alone).
struct CheckTask {
    // Index into the entries of check_programs.
    std::size_t program;
    // Null when there are no scenarios; otherwise points into options.scenarios, which must stay
    // unchanged while the tasks exist.
    const Scenario* scenario;
    // Keeps its initial value when the program did not load, because the worker skips the task.
    CheckResult result;
};

// hardware_concurrency may give 0 when the count is unknown, hence the lower bound of 1. With jobs
// 0, 8 cores and 3 tasks the result is 3; with jobs 2 and 10 tasks it is 2; with no tasks it is
// still 1.
unsigned worker_count(unsigned jobs, std::size_t tasks) {
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return unsigned(std::max<std::size_t>(1, std::min<std::size_t>(jobs ? jobs : cores, tasks)));
}

// The one line of a check that did not pass: what failed, where, and when.
std::string failure_line(const ProgramEntry& entry, const CheckResult& result) {
    // A compiler diagnostic already carries the file name, so its first line stands alone. Without
    // a line break, find gives npos and substr takes the whole message.
    if (entry.load.problem == LoadProblem::Compile)
        return entry.load.message.substr(0, entry.load.message.find('\n'));
    // The other load messages come without the name, so it is put in front here.
    if (entry.load.problem != LoadProblem::None)
        return vpc::printable(entry.name) + ": " + entry.load.message;
    if (!result.run_error) return result.failure;
    return run_error_line(entry.name, entry.load.program, result.run_error, result.error_address) +
           " (at " + module_time_text(result.end_us) + ")";
}

}  // namespace

// Looks at the file names, not at the scenarios read from them, so it answers correctly before
// read_check_files has run.
bool checks_asked(const CheckOptions& options) {
    const OutputExpectations& e = options.expectations;
    return !e.expect.empty() || !e.fail_texts.empty() || !e.file.empty() ||
           !options.scenario_files.empty();
}

// Stops at the first problem; scenarios read before it stay in the options.
std::string read_check_files(CheckOptions& options) {
    const char* error = nullptr;
    OutputExpectations& e = options.expectations;
    if (!e.file.empty() && !vpc::read_run_file(e.file.c_str(), e.file_text, error))
        return "ft2run: " + e.file + ": " + error;
    // Cleared so that a second call does not add the same scenarios again.
    options.scenarios.clear();
    for (const std::string& file : options.scenario_files) {
        std::string text;
        if (!vpc::read_run_file(file.c_str(), text, error)) return "ft2run: " + file + ": " + error;
        Scenario scenario;
        std::string problem;
        if (!read_scenario(file, text, scenario, problem)) return problem;
        options.scenarios.push_back(scenario);
    }
    return "";
}

std::string collect_programs(const std::vector<std::string>& arguments,
                             std::vector<std::string>& programs) {
    namespace fs = std::filesystem;
    for (const std::string& argument : arguments) {
        std::error_code error;
        // The error_code form gives false for a missing path instead of throwing, so such a name
        // goes on as a program and fails when it is loaded.
        if (!fs::is_directory(argument, error)) {
            programs.push_back(argument);
            continue;
        }
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(argument, error)) {
            // One that cannot be looked at (a link to nothing) is a program that fails its
            // checks, not a directory that cannot be read.
            std::error_code unknown;
            bool regular = entry.is_regular_file(unknown);
            if (has_extension(entry.path().filename().string(), ".FT2") && (regular || unknown))
                found.push_back(entry.path().filename().string());
        }
        // A directory that cannot be opened gives an end iterator and sets error, so this test
        // must come before the one for an empty result.
        if (error) return argument + ": " + error.message();
        if (found.empty()) return argument + ": no .FT2 files in this directory";
        // Directory iteration has no defined order; sorting keeps the order of the checks the same
        // from run to run.
        std::sort(found.begin(), found.end());
        // Both "progs" and "progs/" give "progs/A.FT2".
        std::string prefix = argument.back() == '/' ? argument : argument + "/";
        for (const std::string& name : found)
            programs.push_back(prefix + name);
    }
    return "";
}

int check_programs(const std::vector<std::string>& programs, const CheckOptions& options,
                   const RunSetup& run) {
    vpc::RunFile* report = nullptr;
    if (!options.junit.empty()) {
        std::string error;
        // Opened before anything is compiled, so a report path that cannot be opened ends the call
        // before any check is run.
        report = vpc::open_run_file(options.junit.c_str(), error);
        if (!report) {
            std::string line = "ft2run: " + vpc::printable(options.junit) + ": " + error + "\n";
            vpc::write_standard_error(line.data(), line.size());
            return 2;
        }
    }
    // The compiler's tables are one: the programs are compiled one after another.
    std::vector<std::unique_ptr<ProgramEntry>> entries;
    for (const std::string& name : programs) {
        auto entry = std::make_unique<ProgramEntry>();
        entry->name = name;
        // May add the extension to entry->name, so later messages show the completed name.
        entry->load = load_program(entry->name, false);
        const std::vector<uint8_t>& list = entry->load.program.download_list;
        // The problem is what counts here, not an empty list: a rejected download list is still
        // present in the entry.
        if (entry->load.problem == LoadProblem::None)
            write_download_list(list.data(), list.size(), entry->eeprom);
        entries.push_back(std::move(entry));
    }
    std::vector<CheckTask> tasks;
    for (std::size_t p = 0; p < entries.size(); ++p) {
        // Three programs and two scenarios give six tasks, grouped by program; without scenarios
        // there is one task per program, judged by the expectations alone.
        if (options.scenarios.empty()) tasks.push_back({p, nullptr, {}});
        for (const Scenario& scenario : options.scenarios)
            tasks.push_back({p, &scenario, {}});
    }
    // Each check has its own module and world; nothing they change is shared.
    const bool single = tasks.size() == 1;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The increment hands each index to exactly one thread; a thread leaves once its index is
        // past the last task.
        for (std::size_t i; (i = next++) < tasks.size();) {
            CheckTask& task = tasks[i];
            const ProgramEntry& entry = *entries[task.program];
            if (entry.load.problem != LoadProblem::None) continue;
            CheckSetup setup;
            setup.eeprom = entry.eeprom;
            setup.scenario = task.scenario;
            setup.expectations = &options.expectations;
            setup.pins = &run.pins;
            // A scenario's own timeout replaces the run's limit, whether it is shorter or longer.
            setup.limit_us = task.scenario && task.scenario->timeout_us != NO_TIMEOUT
                                 ? task.scenario->timeout_us
                                 : run.limit_us;
            setup.raw = run.raw;
            // The dump and trace writers belong to the whole run; with several checks, different
            // threads would call them at once and mix their output.
            if (single) {
                setup.dump = run.dump;
                setup.write_dump = run.write_dump;
                setup.trace = run.trace;
                setup.source_lines = entry.load.program.from_source;
                setup.write_trace = run.write_trace;
            }
            task.result = run_check(setup);
        }
    };
    std::vector<std::thread> workers;
    // Counts from 1 because the calling thread works too: a count of 4 starts three threads.
    for (unsigned k = 1; k < worker_count(options.jobs, tasks.size()); ++k)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    // A signal discards the results: no check lines are printed, and the report is closed with
    // nothing written to it.
    if (int signal = vpc::run_signal_seen(); signal != 0) {
        if (report) vpc::close_run_file(report);
        return vpc::run_signal_exit_code(signal);
    }

    std::string lines;
    std::vector<ReportCase> cases;
    std::size_t passed = 0;
    for (const CheckTask& task : tasks) {
        const ProgramEntry& entry = *entries[task.program];
        const CheckResult& r = task.result;
        // The load is tested as well, since a skipped task holds no result of a run.
        bool ok = entry.load.problem == LoadProblem::None && r.passed;
        passed += ok;
        std::string name = vpc::printable(entry.name);
        std::string scenario = task.scenario ? task.scenario->name : "";
        std::string head = name + (scenario.empty() ? "" : ": " + vpc::printable(scenario));
        std::string failure = ok ? "" : failure_line(entry, r);
        std::string details =
            entry.load.problem == LoadProblem::Compile ? entry.load.message : r.details;
        if (ok) {
            lines += "PASS " + head + " (" + module_time_text(r.end_us) + ")\n";
        } else {
            // For a compile error the failure is already the diagnostic's first line; the full
            // text goes only to the report.
            lines += "FAIL " + head + ": " + failure + "\n" +
                     (entry.load.problem == LoadProblem::Compile ? "" : details);
        }
        std::string kind = entry.load.problem == LoadProblem::Compile ? "compile error"
                           : entry.load.problem != LoadProblem::None  ? "program file"
                                                                      : r.kind;
        // The report receives the names as they are; the printable form is for the console lines.
        cases.push_back({entry.name, scenario, ok, kind, failure, details, r.end_us, r.output});
    }
    std::size_t failed = tasks.size() - passed;
    lines += std::to_string(tasks.size()) + (tasks.size() == 1 ? " check: " : " checks: ") +
             std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n";
    vpc::write_standard_output(lines.data(), lines.size());
    if (report) {
        std::string xml = junit_report(cases);
        vpc::write_run_file(report, xml.data(), xml.size());
        // An error at the close gives 2 in place of 0 or 1, although the check lines have already
        // been printed.
        if (const int error = vpc::close_run_file(report)) {
            std::string line =
                "ft2run: " + vpc::printable(options.junit) + ": " + std::strerror(error) + "\n";
            vpc::write_standard_error(line.data(), line.size());
            return 2;
        }
    }
    return failed == 0 ? 0 : 1;
}
