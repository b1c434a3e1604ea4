// Switching the virtual PC on for a program: its host, its COM ports, and the signals that must
// never leave the terminal in the program's modes.
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "platform/com_ports.h"
#include "platform/machine.h"
#include "platform/machine_core.h"
#include "platform/terminal_host.h"

namespace vpc {

namespace {

using core::machine;
using core::MachineKind;

constexpr uint16_t DOS_VERSION_3_30 = 0x1E03;
constexpr uint16_t CODE_PAGE_437 = 437;

const int TERMINATION_SIGNALS[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
const int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void on_termination(int signal_number) {
    core::note_signal(signal_number);
}

// The terminal comes back even when the program dies; then the signal does what it would have.
void on_fatal(int signal_number) {
    terminal_emergency_restore();
    ::raise(signal_number);
}

// Exits that bypass dos_exit (an escaped exception, exit from a library) still give it back.
void restore_at_exit() {
    core::give_terminal_back();
}

void install_signal(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

void install_signals() {
    core::signal_pipe_read_fd();
    for (int signal_number : TERMINATION_SIGNALS) {
        install_signal(signal_number, on_termination, SA_RESTART);
    }
    install_signal(SIGWINCH, on_termination, SA_RESTART);
    for (int signal_number : FATAL_SIGNALS) {
        install_signal(signal_number, on_fatal, SA_RESETHAND | SA_NODEFER);
    }
    install_signal(SIGPIPE, SIG_IGN, 0);
    std::atexit(restore_at_exit);
}

void start_machine(MachineKind kind, int argc, char** argv, int columns, int rows, bool mono) {
    core::reset_machine({kind, columns, rows, mono, DOS_VERSION_3_30, CODE_PAGE_437,
                         core::command_tail_from_arguments(argc, argv)});
}

}  // namespace

void start_terminal_machine(int argc, char** argv) {
    DisplayHost* display = make_terminal_host().release();  // lives for the whole run
    int columns = 80;
    int rows = 25;
    display->size(columns, rows);
    start_machine(MachineKind::TERMINAL, argc, argv, columns, rows, !display->has_16_colours());
    machine.display = display;
    install_signals();
    setup_com_ports();
}

void start_console_machine(int argc, char** argv) {
    ConsoleHost* console = make_console_host().release();
    start_machine(MachineKind::CONSOLE, argc, argv, 80, 25, false);
    machine.console = console;
    install_signals();
    setup_com_ports();
    console->start();
    machine.console_started = true;
}

void start_batch_machine(int argc, char** argv) {
    start_machine(MachineKind::BATCH, argc, argv, 80, 25, false);
    install_signal(SIGPIPE, SIG_IGN, 0);
}

}  // namespace vpc
