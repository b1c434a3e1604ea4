// ft2run: runs a program from the command line. A source is compiled as ft2c compiles it, a
// download list is taken as it is; the program then runs in the virtual module on its own
// clock (or paced to the wall clock), or is downloaded to a module on a serial port through the
// link code of ft2edit. What it sends on pin 16 goes to standard output, standard input to its
// SERIN 16; the exit code says how the run ended.
#include <algorithm>
#include <cerrno>
#include <cstdio>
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
#include "tools/program_file.h"
#include "tools/trace.h"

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
    "Runs a program: SOURCE is compiled as ft2c compiles it (\".FT2\" appended when its name\n"
    "has no dot), a download list (CODE.OBJ) is taken as it is. It runs in the virtual module\n"
    "as fast as the machine allows, on the module's own clock. What it sends on pin 16 (DEBUG,\n"
    "SEROUT 16) goes to standard output; standard input feeds SERIN 16.\n"
    "  --realtime          pace the module clock to the wall clock\n"
    "  --port DEV          download to the module on serial device DEV (or \"module\": the\n"
    "                      virtual module on a serial line) and relay what it sends, in real time\n"
    "  --raw               pass the bytes exactly (default: CR and CR LF out become a newline,\n"
    "                      a newline in becomes CR)\n"
    "  --time SECONDS      end the run after this much module time (real time with --port or\n"
    "                      --realtime); default 10, 0 for no limit\n"
    "  --pin N=LEVEL[@MS]  input pin N (0-15) at LEVEL (0 or 1) from module time MS (default 0);\n"
    "                      repeatable\n"
    "  --vcd FILE          the pins 0-15 as a value change dump (timescale 1 us; 0, 1, or z for\n"
    "                      an input that nothing drives); - for standard output\n"
    "  --trace             one line per statement on standard error: module time, bit address,\n"
    "                      source line, the statement as ft2c --list shows it\n"
    "  --                  the next argument is the program, even when it starts with -\n"
    "  --help, --version   show this text, the version\n"
    "Exit codes: 0 END or STOP, 1 compile error, 2 unusable program file, command line or\n"
    "output (or EEPROM file not saved), 3 unusable device or download error, 4 run error,\n"
    "124 time ran out, 130 Ctrl-C, 141 output reader gone.\n"
    "See ft2run(1).\n";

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
    std::string program;
    std::string port;
    std::string vcd;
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
    {"--vcd", true,
     [](const char* argument) {
         if (*argument == '\0') usage_error("option --vcd needs a file name, not an empty one");
         options.vcd = argument;
     }},
    {"--trace", false, [](const char*) { options.run.trace = true; }},
    {"--help", false, [](const char*) { exit_with_text(USAGE); }},
    {"--version", false, [](const char*) { exit_with_text(VERSION); }},
};

void parse_arguments(int argc, char** argv) {
    std::string problem = parse_command_line(argc, argv, OPTIONS, std::size(OPTIONS),
                                             options.program, "program file");
    if (!problem.empty()) usage_error(problem);
    if (options.port.empty()) return;
    // On a module behind a cable the pins are out of reach.
    if (!options.run.pins.changes.empty())
        usage_error("--pin needs the virtual module, not --port");
    if (!options.vcd.empty()) usage_error("--vcd needs the virtual module, not --port");
    if (options.run.trace) usage_error("--trace needs the virtual module, not --port");
}

// ---------------------------------------------------------------- the program

// The download list of the program and, compiled from source, its statement records.
struct LoadedProgram {
    std::vector<uint8_t> download_list;
    bool from_source;
};

// The file's first 64 KB, read as a DOS program reads it: enough to tell a download list (at
// most 2305 bytes) from a source, and to refuse a download list that goes on too long. A source
// is then loaded by the editor's own loader, which knows its limit.
std::vector<uint8_t> read_program_file(const std::string& name) {
    vpc::DosResult opened = vpc::dos_open(name.c_str(), vpc::DOS_ACCESS_READ);
    if (!opened.ok()) fail(name + ": " + file_error_message(uint8_t(opened.ax)), EXIT_BAD_PROGRAM);
    std::vector<uint8_t> bytes(0x10000);
    std::size_t size = 0;
    while (size < bytes.size()) {
        uint16_t piece = uint16_t(std::min<std::size_t>(bytes.size() - size, 0x8000));
        vpc::DosResult got = vpc::dos_read(opened.ax, bytes.data() + size, piece);
        if (!got.ok()) fail(name + ": " + file_error_message(uint8_t(got.ax)), EXIT_BAD_PROGRAM);
        if (got.ax == 0) break;
        size += got.ax;
    }
    vpc::dos_close(opened.ax);
    bytes.resize(size);
    return bytes;
}

LoadedProgram load_program() {
    std::string& name = options.program;
    add_source_extension(name);
    std::vector<uint8_t> bytes = read_program_file(name);
    if (program_form(name, bytes.data(), bytes.size()) == ProgramForm::DownloadList) {
        std::string problem = check_download_list(bytes.data(), bytes.size());
        if (!problem.empty()) fail(name + ": not a download list: " + problem, EXIT_BAD_PROGRAM);
        return {bytes, false};
    }
    uint8_t loaded = load_source_from(name.c_str());
    if (loaded != FILE_OK) fail(name + ": " + file_error_message(loaded), EXIT_BAD_PROGRAM);
    try {
        compile_source();
    } catch (const CompileError& error) {
        // As ft2c gives it: the name on the disk, colours when standard error is a terminal.
        write_error(compile_diagnostic(vpc::dos_name_on_disk(name.c_str()), error, false,
                                       vpc::standard_error_takes_colour()));
        vpc::dos_exit(EXIT_COMPILE_ERROR);
    }
    const EepromImage& e = eeprom_image;
    return {{e.download_list, e.download_list + e.download_length}, true};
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
    // Also a signal that came while the last output waited for its reader.
    if (vpc::run_signal_seen()) {
        vpc::dos_exit(uint8_t(vpc::run_signal_exit_code(vpc::run_signal_seen())));
    }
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
    char address[48];
    std::snprintf(address, sizeof address, " (bit address %04Xh)", result.error_address);
    std::string where = vpc::printable(vpc::dos_name_on_disk(options.program.c_str()));
    if (program.from_source) {
        int line = source_line_at(result.error_address, true);
        if (line > 0) where += ":" + std::to_string(line);
    }
    write_err(where + ": run error: " + (result.error ? result.error : "?") + address + "\n");
    vpc::dos_exit(EXIT_RUN_ERROR);
}

[[noreturn]] void run_in_module(const LoadedProgram& program) {
    static uint8_t eeprom[vpc::MODULE_EEPROM_BYTES];
    write_download_list(program.download_list.data(), program.download_list.size(), eeprom);
    RunSetup& setup = options.run;
    setup.source_lines = program.from_source;
    setup.write_trace = write_err;
    if (!options.vcd.empty()) {
        std::string error;
        dump_file = vpc::open_run_file(options.vcd.c_str(), error);
        if (!dump_file) fail(options.vcd + ": " + error, EXIT_BAD_PROGRAM);
        setup.dump = true;
        setup.write_dump = write_dump;
    }
    exit_for(run_in_virtual_module(eeprom, setup), program);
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
    LoadedProgram program = load_program();
    options.run.write_output = write_out;
    if (!options.port.empty()) run_on_port(program);
    run_in_module(program);
}
