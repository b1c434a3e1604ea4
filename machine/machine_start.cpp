// Switching the virtual PC on for a program: its host, its COM ports, and the signals that must
// never leave the terminal in the program's modes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/printable.h"
#include "host/process.h"
#include "machine/com_ports.h"
#include "machine/dos_files.h"
#include "machine/machine.h"
#include "machine/machine_core.h"
#include "machine/vpc.h"

namespace vpc {

namespace {

using core::machine;
using core::MachineKind;

constexpr uint16_t DOS_VERSION_3_30 = 0x1E03;
constexpr uint16_t CODE_PAGE_437 = 437;

// Exits that bypass dos_exit (an escaped exception, exit from a library) still give it back.
void restore_at_exit() {
    core::give_terminal_back();
}

// Arguments come in the encoding of the locale (which the hosts have taken); a DOS program
// reads its command tail in the code page, as it reads its keys. A character without a glyph
// becomes '?', which names no file.
std::string in_code_page(const std::string& text) {
    const bool utf8 = locale_is_utf8();
    std::string converted;
    for (const char* c = text.c_str(); *c;) {
        if (uint8_t(*c) < 0x80) {
            converted += *c++;
            continue;
        }
        // Outside UTF-8 each byte is a character of its own, taken as Latin-1.
        const int byte = utf8 ? cp437_from_utf8(c) : cp437_from_unicode(uint8_t(*c++));
        converted += byte > 0 ? char(byte) : '?';
    }
    return converted;
}

// The directory that a path on the command line made the current one ("" for none).
std::string entered_directory;

// The options that may end a Linux path argument: PROG/M is the name PROG and the option /M.
bool is_option_letter(char letter) {
    return letter != '\0' && std::strchr("1234Mm", letter) != nullptr;
}

// "/" and one character, repeated (/M, /m/2, /h): options, valid or not, never a path.
bool is_option_group(const std::string& argument) {
    if (argument.empty() || argument.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < argument.size(); i += 2) {
        if (argument[i] != '/' || argument[i + 1] == '/') return false;
    }
    return true;
}

// The arguments as the program reads them: a Linux path becomes its last component (with the
// options that followed it), after the first such path has made its directory the current one,
// as a DOS user would change to the file's directory first. A directory that cannot be entered
// ends the program here, before anything else is touched.
std::vector<std::string> arguments_in_their_directory(int argc, char** argv) {
    std::vector<std::string> arguments;
    bool entered = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.find('/') == std::string::npos || is_option_group(argument)) {
            arguments.push_back(argument);
            continue;
        }
        std::size_t path_end = argument.size();
        while (path_end >= 2 && argument[path_end - 2] == '/' &&
               is_option_letter(argument[path_end - 1])) {
            path_end -= 2;
        }
        const std::string path = argument.substr(0, path_end);
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            arguments.push_back(argument);  // a name followed by options
            continue;
        }
        const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
        if (const int error = entered ? 0 : change_directory(directory)) {
            std::fprintf(stderr, "%s: cannot work in %s: %s\n", printable(program_name()).c_str(),
                         printable(directory).c_str(), std::strerror(error));
            std::exit(1);
        }
        if (!entered) entered_directory = directory;
        entered = true;
        arguments.push_back(argument.substr(slash + 1));
    }
    return arguments;
}

void start_machine(MachineKind kind, int argc, char** argv, int columns, int rows, bool mono) {
    std::string tail = core::command_tail_from_arguments(argc, argv);
    const bool dos_program = kind == MachineKind::TERMINAL || kind == MachineKind::CONSOLE;
    if (dos_program) tail = in_code_page(tail);
    core::reset_machine({kind, columns, rows, mono, DOS_VERSION_3_30, CODE_PAGE_437, tail});
    // Its names come from its command tail and its dialogs: DOS names in the current directory.
    core::set_dos_names_only(dos_program);
}

// A program that cannot run on what it was given says why in one line and ends before it has
// touched anything.
void refuse_if(const std::string& refusal, int argc, char** argv) {
    if (refusal.empty()) return;
    std::string program = argc > 0 && argv[0] ? argv[0] : "ft2";
    const std::size_t slash = program.rfind('/');
    if (slash != std::string::npos) program.erase(0, slash + 1);
    const std::string line = printable(program) + ": " + refusal + "\n";
    write_descriptor(STANDARD_ERROR, line.data(), line.size());
    std::exit(1);
}

}  // namespace

void start_terminal_machine(int argc, char** argv, TerminalHostMaker<DisplayHost> host) {
    keep_standard_descriptors_open();
    refuse_if(host.refusal(), argc, argv);
    std::vector<std::string> arguments = arguments_in_their_directory(argc, argv);
    std::vector<char*> program_argv{argv[0]};
    for (std::string& argument : arguments)
        program_argv.push_back(argument.data());
    argc = int(program_argv.size());
    program_argv.push_back(nullptr);
    argv = program_argv.data();
    DisplayHost* display = host.make().release();  // lives for the whole run
    int columns = 80;
    int rows = 25;
    display->size(columns, rows);
    start_machine(MachineKind::TERMINAL, argc, argv, columns, rows, !display->has_colours());
    machine.display = display;
    install_program_signals(restore_at_exit);
    setup_com_ports();
}

void start_console_machine(int argc, char** argv, TerminalHostMaker<ConsoleHost> host) {
    keep_standard_descriptors_open();
    refuse_if(host.refusal(), argc, argv);
    ConsoleHost* console = host.make().release();
    start_machine(MachineKind::CONSOLE, argc, argv, 80, 25, false);
    machine.console = console;
    install_program_signals(restore_at_exit);
    setup_com_ports();
    console->start();
    machine.console_started = true;
}

void start_batch_machine(int argc, char** argv) {
    keep_standard_descriptors_open();
    start_machine(MachineKind::BATCH, argc, argv, 80, 25, false);
    ignore_broken_pipe();
}

std::string name_for_user(const char* name) {
    if (entered_directory.empty() || name[0] == '/') return name;
    return entered_directory + (entered_directory.back() == '/' ? "" : "/") + name;
}

void answer_help_or_version(int argc, char** argv, const char* name, const char* help) {
    if (argc != 2) return;
    const std::string argument = argv[1];
    const bool asks_help = argument == "--help" || argument == "-h";
    if (!asks_help && argument != "--version") return;
    start_batch_machine(1, argv);
    const std::string text =
        asks_help ? std::string(help) : std::string(name) + " " FT2_VERSION "\n";
    for (char c : text)
        core::write_standard_output(uint8_t(c));
    dos_exit(0);
}

}  // namespace vpc
