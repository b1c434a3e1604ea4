// ft2run: runs a program from the command line. A source is compiled as ft2c compiles it, a
// download list is taken as it is; the program then runs in the virtual module on its own
// clock (or paced to the wall clock), or is downloaded to a module on a serial port through the
// link code of ft2edit. What it sends on pin 16 goes to standard output, standard input to its
// SERIN 16; the exit code says how the run ended.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "editor/files.h"
#include "host/printable.h"
#include "host/run_host.h"
#include "link/download.h"
#include "machine/com_ports.h"
#include "machine/machine.h"
#include "machine/vpc.h"
#include "module/virtual_module.h"
#include "screen/case_tables.h"
#include "screen/screen.h"
#include "serial/serial_link.h"
#include "tools/command_line.h"
#include "tools/diagnostic.h"
#include "tools/module_run.h"
#include "tools/port_relay.h"
#include "tools/program_batch.h"
#include "tools/program_file.h"
#include "tools/stimulus.h"

namespace {

constexpr uint8_t EXIT_STOPPED = 0;
constexpr uint8_t EXIT_COMPILE_ERROR = 1;
constexpr uint8_t EXIT_BAD_PROGRAM = 2;  // also a command line that cannot be followed
constexpr uint8_t EXIT_LINK_ERROR = 3;
constexpr uint8_t EXIT_RUN_ERROR = 4;
constexpr uint8_t EXIT_TIME_UP = 124;      // as timeout(1)
constexpr uint8_t EXIT_BROKEN_PIPE = 141;  // as a program ended by SIGPIPE

constexpr int RUN_PORT = 1;  // the port named by --port is COM1 of the virtual PC

const char VERSION[] = "ft2run " FT2_VERSION "\n";

const char USAGE[] =
    "usage: ft2run [options] SOURCE|CODE.OBJ\n"
    "       ft2run --expect TEXT|--expect-file FILE|--fail-text TEXT|--scenario FILE [options]\n"
    "              PROGRAM|DIRECTORY...\n"
    "Runs a program: SOURCE is compiled as ft2c compiles it (\".FT2\" appended when its name\n"
    "has no dot), a download list (CODE.OBJ) is taken as it is. It runs in the virtual module\n"
    "as fast as the machine allows, on the module's own clock. What it sends on pin 16 (DEBUG,\n"
    "SEROUT 16) goes to standard output; standard input feeds SERIN 16.\n"
    "With expectations or a scenario it checks programs (a directory: its .FT2 files), each in\n"
    "a virtual module of its own, and prints a line per check and a summary.\n"
    "  --realtime          pace the module clock to the wall clock\n"
    "  --port DEV          download to the module on serial device DEV (or \"module\": the\n"
    "                      virtual module on a serial line) and relay what it sends, in real time\n"
    "  --raw               pass the bytes exactly (default: CR and CR LF out become a newline,\n"
    "                      a newline in becomes CR)\n"
    "  --time SECONDS      end the run after this much module time (real time with --port or\n"
    "                      --realtime); default 10, 0 for no limit\n"
    "  --pin N=LEVEL[@MS]  input pin N (0-15) at LEVEL (0 or 1) from module time MS (default 0);\n"
    "                      repeatable\n"
    "  --stimulus FILE     input pins from a value change dump: its wires P0 to P15\n"
    "  --stimulus-map NAME=PIN  the dump's wire NAME drives PIN instead; repeatable\n"
    "  --vcd FILE          the pins 0-15 as a value change dump (timescale 1 us; 0, 1, or z for\n"
    "                      an input that nothing drives); - for standard output\n"
    "  --trace             one line per statement on standard error: module time, bit address,\n"
    "                      source line, the statement as ft2c --list shows it\n"
    "Checks (the run stops as soon as every one is met or one fails):\n"
    "  --expect TEXT       the output must hold TEXT, after the one before; repeatable\n"
    "  --expect-file FILE  the whole output must be FILE's bytes (a unified diff if not)\n"
    "  --fail-text TEXT    the check fails as soon as the output holds TEXT; repeatable\n"
    "  --scenario FILE     the steps of a YAML scenario, on the module clock; repeatable\n"
    "  --junit FILE        a JUnit XML report of the checks\n"
    "  --jobs N            checks at once (default: one per core)\n"
    "  --                  the next arguments are programs, even when they start with -\n"
    "  --help, --version   show this text, the version\n"
    "Every option with a value also takes the form --name=value.\n"
    "Exit codes: 0 END or STOP, 1 compile error, 2 unusable program file, command line or\n"
    "output (or EEPROM file not saved), 3 unusable device or download error, 4 run error,\n"
    "124 time ran out, 130 Ctrl-C, 141 output reader gone.\n"
    "With checks: 0 every check passed, 1 one failed, 2 unusable command line, scenario or\n"
    "stimulus. See ft2run(1).\n";

void write_out(const std::string& text) {
    vpc::write_standard_output(text.data(), text.size());
}

void write_err(const std::string& text) {
    vpc::write_standard_error(text.data(), text.size());
}

// One line; the names in it (files, devices, options) show their control characters escaped.
[[noreturn]] void fail(const std::string& line, uint8_t code) {
    write_err("ft2run: " + vpc::printable(line) + "\n");
    vpc::dos_exit(code);
}

// Standard output checked to its end, the close included: a reader that has gone ends the
// program as it would end any program that writes to it (SIGPIPE's code), any other failure is
// said.
void check_standard_output() {
    const int error = vpc::close_standard_output();
    if (error == EPIPE) vpc::dos_exit(EXIT_BROKEN_PIPE);
    if (error != 0)
        fail(std::string("cannot write standard output: ") + std::strerror(error),
             EXIT_BAD_PROGRAM);
}

// --help and --version: a text that never reached standard output is a failure too.
[[noreturn]] void exit_with_text(const char* text) {
    write_out(text);
    check_standard_output();
    vpc::dos_exit(0);
}

[[noreturn]] void usage_error(const std::string& line) {
    fail(line + " (ft2run --help shows the usage)", EXIT_BAD_PROGRAM);
}

struct Ft2runOptions {
    std::vector<std::string> arguments;  // the programs, files or directories
    std::string program;
    std::string port;
    std::string vcd;
    std::string stimulus;
    std::vector<StimulusWire> stimulus_map;
    CheckOptions checks;
    RunSetup run;
};

Ft2runOptions options;

// SECONDS as a decimal number with up to six decimals, in microseconds.
uint64_t parse_seconds(const char* text) {
    uint64_t whole = 0;
    uint64_t fraction = 0;
    int digits = 0;
    int fraction_digits = 0;
    const char* c = text;
    for (; *c >= '0' && *c <= '9'; ++c, ++digits) {
        if (digits >= 9) usage_error(std::string("--time ") + text + ": too long");
        whole = whole * 10 + uint64_t(*c - '0');
    }
    if (*c == '.') {
        for (++c; *c >= '0' && *c <= '9' && fraction_digits < 6; ++c, ++fraction_digits)
            fraction = fraction * 10 + uint64_t(*c - '0');
    }
    if (*c != 0 || (digits == 0 && fraction_digits == 0))
        usage_error(std::string("--time ") + text + ": not a number of seconds");
    while (fraction_digits++ < 6)
        fraction *= 10;
    return whole * 1'000'000 + fraction;
}

// A file's name: an empty one (an unset variable in a script) would drop the file in silence,
// or turn a check into a plain run.
const char* file_name(const char* option, const char* argument) {
    if (*argument == '\0')
        usage_error(std::string("option ") + option + " needs a file name, not an empty one");
    return argument;
}

const OptionEntry OPTIONS[] = {
    {"--realtime", false, [](const char*) { options.run.realtime = true; }},
    {"--port", true,
     [](const char* argument) {
         if (*argument == '\0') usage_error("option --port needs a device, not an empty name");
         options.port = argument;
     }},
    {"--raw", false, [](const char*) { options.run.raw = true; }},
    {"--time", true,
     [](const char* argument) {
         uint64_t limit_us = parse_seconds(argument);
         options.run.limit_us = limit_us == 0 ? RUN_UNLIMITED : limit_us;
     }},
    {"--pin", true,
     [](const char* argument) {
         vpc::PinLevelChange change;
         std::string error;
         if (!vpc::parse_pin_option(argument, change, error)) usage_error(error);
         vpc::add_pin_change(options.run.pins, change);
     }},
    {"--vcd", true, [](const char* argument) { options.vcd = file_name("--vcd", argument); }},
    {"--trace", false, [](const char*) { options.run.trace = true; }},
    {"--expect", true,
     [](const char* argument) {
         if (*argument == 0) usage_error("--expect needs a text, not an empty one");
         options.checks.expectations.expect.push_back(argument);
     }},
    {"--expect-file", true,
     [](const char* argument) {
         options.checks.expectations.file = file_name("--expect-file", argument);
     }},
    {"--fail-text", true,
     [](const char* argument) {
         if (*argument == 0) usage_error("--fail-text needs a text, not an empty one");
         options.checks.expectations.fail_texts.push_back(argument);
     }},
    {"--scenario", true,
     [](const char* argument) {
         options.checks.scenario_files.push_back(file_name("--scenario", argument));
     }},
    {"--stimulus", true,
     [](const char* argument) { options.stimulus = file_name("--stimulus", argument); }},
    {"--stimulus-map", true,
     [](const char* argument) {
         StimulusWire wire;
         std::string error;
         if (!parse_stimulus_map(argument, wire, error)) usage_error(error);
         options.stimulus_map.push_back(wire);
     }},
    {"--junit", true,
     [](const char* argument) { options.checks.junit = file_name("--junit", argument); }},
    {"--jobs", true,
     [](const char* argument) {
         char* end = nullptr;
         unsigned long jobs = std::strtoul(argument, &end, 10);
         if (*argument < '1' || *argument > '9' || *end != 0 || jobs > 1024)
             usage_error(std::string("--jobs ") + argument + ": a number of checks from 1 to 1024");
         options.checks.jobs = unsigned(jobs);
     }},
    {"--help", false, [](const char*) { exit_with_text(USAGE); }},
    {"--version", false, [](const char*) { exit_with_text(VERSION); }},
};

void parse_arguments(int argc, char** argv) {
    std::string problem = parse_command_line(argc, argv, OPTIONS, std::size(OPTIONS),
                                             options.arguments, "program file");
    if (!problem.empty()) usage_error(problem);
    options.program = options.arguments[0];
    bool checks = checks_asked(options.checks);
    if (!checks && options.arguments.size() > 1)
        usage_error(
            "more than one program file (several are checked with --expect, "
            "--expect-file, --fail-text or --scenario)");
    if (!checks && (!options.checks.junit.empty() || options.checks.jobs != 0))
        usage_error("--junit and --jobs need --expect, --expect-file, --fail-text or --scenario");
    if (!options.stimulus_map.empty() && options.stimulus.empty())
        usage_error("--stimulus-map needs --stimulus");
    if (checks && (!options.port.empty() || options.run.realtime))
        usage_error(
            "checks run in the virtual module on its own clock, not with --port or "
            "--realtime");
    if (options.port.empty()) return;
    // On a module behind a cable the pins are out of reach.
    if (vpc::schedule_given(options.run.pins))
        usage_error("--pin needs the virtual module, not --port");
    if (!options.stimulus.empty()) usage_error("--stimulus needs the virtual module, not --port");
    if (!options.vcd.empty()) usage_error("--vcd needs the virtual module, not --port");
    if (options.run.trace) usage_error("--trace needs the virtual module, not --port");
}

// A signal that came while a file was read or an output waited ends the program with the
// signal's code.
void exit_if_signalled() {
    if (vpc::run_signal_seen()) {
        vpc::dos_exit(uint8_t(vpc::run_signal_exit_code(vpc::run_signal_seen())));
    }
}

// A malformed stimulus or scenario is one line naming its line and column.
[[noreturn]] void file_problem(const std::string& line) {
    write_err(vpc::printable(line) + "\n");
    vpc::dos_exit(EXIT_BAD_PROGRAM);
}

void read_stimulus_file() {
    if (options.stimulus.empty()) return;
    std::string text;
    const char* error = nullptr;
    if (!vpc::read_run_file(options.stimulus.c_str(), text, error)) {
        exit_if_signalled();
        fail(options.stimulus + ": " + error, EXIT_BAD_PROGRAM);
    }
    std::string problem;
    if (!read_stimulus(options.stimulus, text, options.stimulus_map, options.run.pins, problem))
        file_problem(problem);
}

// ---------------------------------------------------------------- the program

LoadedProgram load_program() {
    std::string& name = options.program;
    ProgramLoad load = ::load_program(name, vpc::standard_error_takes_colour());
    switch (load.problem) {
        case LoadProblem::None:
            break;
        case LoadProblem::Compile:
            // As ft2c gives it: the name on the disk, colours when standard error is a terminal.
            write_error(load.message);
            vpc::dos_exit(EXIT_COMPILE_ERROR);
        case LoadProblem::File:
        case LoadProblem::NotADownloadList:
            fail(name + ": " + load.message, EXIT_BAD_PROGRAM);
    }
    return load.program;
}

// ---------------------------------------------------------------- the runs

vpc::RunFile* dump_file = nullptr;

void write_dump(const std::string& text) {
    vpc::write_run_file(dump_file, text.data(), text.size());
}

// The dump checked to its end; on standard output it is checked with it.
void check_dump() {
    if (!dump_file) return;
    const int error = vpc::close_run_file(dump_file);
    dump_file = nullptr;
    if (options.vcd == "-" || error == 0) return;
    if (error == EPIPE) vpc::dos_exit(EXIT_BROKEN_PIPE);
    fail(options.vcd + ": " + std::strerror(error), EXIT_BAD_PROGRAM);
}

// The exit code of the run's end. A signal's code comes first; otherwise every output is checked
// to its end: a failed output ends the program with 141 or 2 whatever the run did, and an EEPROM
// file that does not hold the module's EEPROM turns a run that ended well into exit code 2.
[[noreturn]] void exit_for(const RunResult& result, const LoadedProgram& program) {
    exit_if_signalled();  // also one that came while the last output waited for its reader
    // Stored first: once standard output is closed, a file opened could take its number.
    const bool eeprom_stored = vpc::store_module_eeprom(RUN_PORT);
    check_dump();
    check_standard_output();
    switch (result.end) {
        case RunEnd::Stopped:
        case RunEnd::TimeUp:
            if (!eeprom_stored) vpc::dos_exit(EXIT_BAD_PROGRAM);  // the module said why
            vpc::dos_exit(result.end == RunEnd::Stopped ? EXIT_STOPPED : EXIT_TIME_UP);
        case RunEnd::LinkFailed:
            fail(options.port + ": " + result.error, EXIT_LINK_ERROR);
        case RunEnd::Signal:
        case RunEnd::OutputLost:  // said by the checks above
        case RunEnd::Failed:
            break;
    }
    write_err(run_error_line(options.program, program, result.error ? result.error : "?",
                             result.error_address) +
              "\n");
    vpc::dos_exit(EXIT_RUN_ERROR);
}

// --vcd and --trace as the run makes them.
void open_run_outputs() {
    RunSetup& setup = options.run;
    setup.write_trace = write_err;
    if (options.vcd.empty()) return;
    std::string error;
    dump_file = vpc::open_run_file(options.vcd.c_str(), error);
    if (!dump_file) fail(options.vcd + ": " + error, EXIT_BAD_PROGRAM);
    setup.dump = true;
    setup.write_dump = write_dump;
}

[[noreturn]] void run_in_module(const LoadedProgram& program) {
    static uint8_t eeprom[vpc::MODULE_EEPROM_BYTES];
    write_download_list(program.download_list.data(), program.download_list.size(), eeprom);
    options.run.source_lines = program.from_source;
    open_run_outputs();
    exit_for(run_in_virtual_module(eeprom, options.run), program);
}

// With expectations or a scenario: a line per check and the summary; 0 when every check
// passed, 1 when any failed.
[[noreturn]] void check_in_module() {
    std::string problem = read_check_files(options.checks);
    exit_if_signalled();
    if (!problem.empty()) file_problem(problem);
    std::vector<std::string> programs;
    problem = collect_programs(options.arguments, programs);
    if (!problem.empty()) fail(problem, EXIT_BAD_PROGRAM);
    // One dump and one trace: of a single check, one program against at most one scenario.
    const std::size_t checks =
        programs.size() * std::max<std::size_t>(1, options.checks.scenarios.size());
    if (checks > 1 && (!options.vcd.empty() || options.run.trace))
        usage_error("--vcd and --trace take one program and at most one scenario");
    open_run_outputs();
    int code = check_programs(programs, options.checks, options.run);
    exit_if_signalled();
    check_dump();
    check_standard_output();
    vpc::dos_exit(uint8_t(code));
}

// The download of ft2edit's Alt-R, then the relay; the link and the device are released on
// every way out (dos_exit releases the ports).
[[noreturn]] void run_on_port(const LoadedProgram& program) {
    EepromImage& e = eeprom_image;
    std::copy(program.download_list.begin(), program.download_list.end(), e.download_list);
    e.download_length = uint16_t(program.download_list.size());
    e.record_count = uint8_t(program.download_list.size() / DOWNLOAD_RECORD_SIZE);
    // The download draws ft2edit's Run window; here it goes into video memory that nothing
    // shows, so that standard output carries only what the module sends.
    reset_screen();
    screen.columns = 80;
    screen.rows = 25;
    screen.video_segment = vpc::VIDEO_COLOUR_SEGMENT;
    build_row_offsets();
    set_route(OutputRoute::Direct);
    const std::string problem = vpc::map_named_port(RUN_PORT, options.port);
    if (!problem.empty()) fail(options.port + ": " + problem, EXIT_LINK_ERROR);
    set_forced_port(RUN_PORT);
    install_irq_hooks();
    try {
        download_image();
    } catch (const CompileError& error) {
        remove_irq_hooks();
        fail(options.port + ": " + error.message, EXIT_LINK_ERROR);
    }
    RunResult result = relay_serial_link(options.run);
    remove_irq_hooks();
    exit_for(result, program);
}

}  // namespace

int main(int argc, char** argv) {
    vpc::offer_virtual_module(vpc::attach_module_setting);
    vpc::start_batch_machine(argc, argv);
    vpc::start_run_host();
    build_case_tables();
    parse_arguments(argc, argv);
    read_stimulus_file();
    if (checks_asked(options.checks)) check_in_module();
    LoadedProgram program = load_program();
    options.run.write_output = write_out;
    if (!options.port.empty()) run_on_port(program);
    run_in_module(program);
}
